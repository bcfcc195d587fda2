// One question with a bot account's chat profile: the conversation side of the profile that config
// reads.
#pragma once

#include <string_view>

#include "config/answer_settings.h"
#include "conversation/chat_exchange.h"

namespace zevrin {

// Reads the account's 接口, 密钥, 对话模型 and 人设 (defaults "接口1", "密钥1", "对话模型1" and the
// built-in persona; the group's own 人设 in 群聊配置.ini in place of the account's when it has one)
// and runs the exchange under `settings`. The question queues behind the pair's
// earlier ones and is turned away when that queue is full; waiting counts towards its total limit.
ChatOutcome Ask(std::string_view account, std::string_view question, std::string_view group,
                std::string_view sender, const AnswerSettings& settings, const ExchangeExtras& extras = {});

}  // namespace zevrin
