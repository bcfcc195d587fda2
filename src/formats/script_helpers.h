// What the cloud-note fetch asks of a script engine, without one: a JSON value read by script paths
// (`ScriptJson`), the seq expression (`ScriptHost`) and ECMAScript regular expressions (`RegexMatcher`).
// Texts in and out are GBK.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

// A number as JavaScript's String(n) writes it: the shortest digits that read back as n, plain up
// to 21 integer digits, exponent form ("1.5e+21", "1e-7") beyond.
std::string JsNumberToString(double n);

struct ScriptValue;  // the parsed value; defined in script_json.cpp

class ScriptJson {
 public:
  ScriptJson();
  ~ScriptJson();
  ScriptJson(const ScriptJson&) = delete;
  ScriptJson& operator=(const ScriptJson&) = delete;

  // The variable that holds the value (the note fetch uses "da"); set before Init.
  void SetName(std::string_view name);
  // Starts an empty engine; false while no name is set.
  bool Init();
  // Strict JSON (what JSON.parse accepts) after every line feed is removed; true when it parsed to
  // something other than null. Each call starts from a fresh engine. `literal` changes nothing.
  bool Parse(std::string_view text, bool literal = false);
  // The value at a script path (name.a.b, name['a'], name["a"], name[0], or the same without the
  // leading name) in the script's text form, or JSON.stringify's with `stringify`; U+2400 comes out
  // as a backslash. Empty text when a step is missing or the value is null.
  std::string GetText(std::string_view path, bool stringify = false) const;
  void Destroy();

 private:
  std::string name_;
  bool started_ = false;
  std::unique_ptr<ScriptValue> value_;  // the variable's value; null kind after Init
};

class ScriptHost {
 public:
  bool Create();
  // Only the seq function definition is understood; anything else reports an error (false).
  bool ExecuteStatement(std::string_view statement);
  // "getseq()" once defined: 10000 x milliseconds since the epoch + a random 0..9998, as the script
  // writes that number. Empty text for anything else.
  std::string Eval(std::string_view expression);
  void Destroy();

 private:
  bool started_ = false;
  bool has_getseq_ = false;
};

class RegexMatcher {
 public:
  // ECMAScript syntax. With `quote_markers`, every "#引号" in the pattern stands for a double quote.
  // False, with no matches, when the pattern does not compile.
  bool Execute(std::string_view pattern, std::string_view subject, bool case_sensitive = false,
               bool multi_line = true, bool global = true, bool quote_markers = false);
  int Count() const { return static_cast<int>(matches_.size()); }
  // Match `index` (from 1); its position in the subject (in characters, from 0) when asked. Empty
  // text, position -1, outside 1 ... Count().
  std::string MatchText(int index, int* position = nullptr) const;
  void Destroy();

 private:
  struct Match {
    std::u16string text;
    int position;
  };
  std::vector<Match> matches_;
  std::u16string subject_;
};

}  // namespace zevrin
