// A small JSON reader and string escaper for the peers, so that they parse what the plug-in sends
// without depending on the code under test. Texts are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevrin::peers {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // strings, and numbers as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // Member by name or element by index; a null value when absent.
  const JsonValue& operator[](std::string_view name) const;
  const JsonValue& operator[](std::size_t index) const;
  bool IsString() const { return type == Type::kString; }
  bool IsNull() const { return type == Type::kNull; }
};

// Parses a whole JSON text; false (and a null value) when it is not valid JSON.
bool ParseJson(std::string_view text, JsonValue* out);

// A JSON string literal, quotes included.
std::string JsonQuote(std::string_view utf8);

}  // namespace zevrin::peers
