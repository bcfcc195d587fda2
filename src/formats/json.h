// Parsed JSON with path access ("choices[0].message.content"), string setting and compact output.
// Strings are UTF-16 inside; every text in or out is GBK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zevrin {

struct JsonValue;  // the tree; defined in json_model.h
struct JsonStore;

// A handle to one value inside a document, or to nothing. Valid while the document is unchanged.
class JsonNode {
 public:
  JsonNode() = default;
  explicit JsonNode(const JsonValue* v) : value_(v) {}
  // A member of an object: the node knows its name too.
  JsonNode(const JsonValue* v, bool is_member) : value_(v), member_(is_member) {}
  bool IsNone() const { return value_ == nullptr; }
  std::string TextAt(std::string_view path) const;
  int CountAt(std::string_view path) const;
  JsonNode ChildAt(std::string_view path, int index) const;
  std::string NameAt(std::string_view path) const;
  std::string ToText(std::string_view path = {}) const;
  const JsonValue* value() const { return value_; }

 private:
  const JsonValue* value_ = nullptr;
  bool member_ = false;
};

// Load error codes.
enum JsonError : int {
  kJsonOk = 0,
  kJsonEmptyInput = -2,
  kJsonNoMemory = -3,
  kJsonBadDelimiter = -4,
  kJsonUnclosedContainer = -5,
  kJsonBadToken = -6,
  kJsonUnclosedString = -7,
};

class JsonDocument {
 public:
  JsonDocument();
  ~JsonDocument();
  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // Paths: "a.b", "a[0]", "[1]" (an index on an object counts members in order); a backslash before
  // ".", "[", "]" or itself makes it part of the name (a\.b names "a.b"); empty segments give no
  // step; "[]" is -1 (for SetText and Reset: one past the end).
  // Reads give "", 0 or a node that refers to nothing where the path leads nowhere.

  // Compact JSON (GBK) of the value at the path; "" where there is none.
  std::string ToText(std::string_view path = {}) const;
  int CountAt(std::string_view path) const;
  // The value at the path, made if missing (other kinds on the way are replaced), becomes null.
  void Reset(std::string_view path);
  std::string NameAt(std::string_view path) const;
  JsonNode ChildAt(std::string_view path, int index) const;
  // As Reset, but the value becomes the string; false only when the document holds nothing (or an
  // index in the path would create more than a million elements).
  bool SetText(std::string_view path, std::string_view text);
  // A string's text, a number's source text (1.50 stays 1.50), "true"/"false"; "" otherwise.
  std::string TextAt(std::string_view path) const;
  void Create();   // an empty object
  void Release();  // holds nothing: reads give empty results and SetText fails until Create or Load
  // error: 0 or a JsonError; stop: the character position where parsing stopped. On failure the
  // document holds null, except for an empty text, which leaves it as it was.
  bool Load(std::string_view gbk, int* error = nullptr, std::size_t* stop = nullptr);

  JsonNode Root() const;
  bool HoldsNothing() const;

 private:
  std::unique_ptr<JsonStore> store_;
};

// The one complete JSON string escaper (quote, backslash, every control character; "/" and non-ASCII
// stay), GBK-aware so that a trail byte equal to '\\' is never taken for a backslash. A lead byte
// without a trail byte becomes '?', as code page 936 reads it. The result goes between quotes.
std::string EscapeJsonString(std::string_view gbk);

}  // namespace zevrin
