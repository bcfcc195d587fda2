// Request members per model: section [模型参数] of 部署配置.ini holds, per model name, a JSON object
// merged into the chat request (a member set to null is left out, others are added or replaced).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevrin {

inline constexpr char kModelParametersSection[] = "模型参数";

// One request member: its name as written between the quotes and its value as JSON text (GBK).
struct RequestMember {
  std::string name;
  std::string json;  // empty: the member is left out
};

// The object stored for the model, as text; empty when none.
std::string ReadModelParametersText(std::string_view model);

// Why the text cannot be stored as a model's parameters (GBK, for a message box), or empty when it
// can: it must be one JSON object and must not set "messages" or "model". Empty text is allowed.
std::string CheckModelParameters(std::string_view text);

// The members of a checked object in their order; nothing for text that does not pass the check.
std::vector<RequestMember> ParseModelParameters(std::string_view text);

}  // namespace zevrin
