// One question with a bot account's chat profile: the conversation side of the profile that config
// reads.
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

// Reads the account's 接口, 密钥, 对话模型 and 人设 (defaults "接口1", "密钥1", "对话模型1" and the
// built-in persona) and gives the chat exchange's answer unchanged.
std::string Ask(std::string_view account, std::string_view question, std::string_view group,
                std::string_view sender);

}  // namespace zevrin
