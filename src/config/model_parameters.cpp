// Reading and checking [模型参数]. A value that does not pass the check is ignored as a whole, so a
// typo in the file never sends half an object.
#include "config/model_parameters.h"

#include "config/deployment.h"
#include "formats/json.h"
#include "formats/json_model.h"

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

std::vector<RequestMember> ParseModelParameters(std::string_view text) {
  std::vector<RequestMember> members;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos || !CheckModelParameters(text).empty())
    return members;
  JsonDocument doc;
  doc.Load(text);
  const int n = doc.CountAt("");
  for (int i = 0; i < n; ++i) {
    const JsonNode member = doc.Root().ChildAt("", i);
    RequestMember m;
    m.name = member.NameAt("");
    const JsonValue* v = member.value();
    if (v != nullptr && v->kind != JsonKind::kNull) m.json = member.ToText("");
    members.push_back(std::move(m));
  }
  return members;
}

}  // namespace zevrin
