// Reading and checking [模型参数]. A value that does not pass the check is ignored as a whole, so a
// typo in the file never sends half an object.
#include "config/model_parameters.h"

#include "config/deployment.h"
#include "formats/json.h"
#include "formats/json_model.h"

#include <cstddef>

namespace zevrin {

std::string ReadModelParametersText(std::string_view model) {
  if (model.empty()) return "";
  return ReadDeploymentValue(kModelParametersSection, model, "");
}

std::string CheckModelParameters(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "";
  JsonDocument doc;
  if (!doc.Load(text)) return "模型参数不是有效的 JSON";
  const JsonValue* root = doc.Root().value();
  if (root == nullptr || root->kind != JsonKind::kObject) return "模型参数必须是一个 JSON 对象，例如 {\"temperature\":null}";
  const int n = doc.CountAt("");
  for (int i = 0; i < n; ++i) {
    const std::string name = doc.Root().ChildAt("", i).NameAt("");
    if (name == "messages" || name == "model") return "模型参数不能设置 " + name;
  }
  return "";
}

namespace {

// The end of the JSON value starting at `i` of a text already known to be valid JSON.
std::size_t ValueEnd(std::string_view text, std::size_t i) {
  int depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      return i;
    }
  }
  return i;
}

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  return i;
}

}  // namespace

// The members are cut out of the text as written: a round trip through the document would change
// what it holds (a "\n" in a string would come back as CR LF).
std::vector<RequestMember> ParseModelParameters(std::string_view text) {
  std::vector<RequestMember> members;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos || !CheckModelParameters(text).empty())
    return members;
  std::size_t i = SkipBlanks(text, 0) + 1;  // past "{"
  for (;;) {
    i = SkipBlanks(text, i);
    if (i >= text.size() || text[i] != '"') break;
    const std::size_t name_end = ValueEnd(text, i);
    RequestMember m;
    m.name = std::string(text.substr(i + 1, name_end - i - 2));
    i = SkipBlanks(text, name_end) + 1;  // past ":"
    i = SkipBlanks(text, i);
    const std::size_t value_end = ValueEnd(text, i);
    const std::string_view value = text.substr(i, value_end - i);
    if (value != "null") m.json = std::string(value);
    // A name given twice keeps its last value, as the document reads it.
    bool replaced = false;
    for (RequestMember& earlier : members) {
      if (earlier.name == m.name) {
        earlier.json = m.json;
        replaced = true;
      }
    }
    if (!replaced) members.push_back(std::move(m));
    i = SkipBlanks(text, value_end);
    if (i >= text.size() || text[i] != ',') break;
    ++i;
  }
  return members;
}

}  // namespace zevrin
