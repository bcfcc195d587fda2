// The chat exchange as Ask calls it; the same declaration as conversation/chat_exchange.h, which
// this stands in for until that header is on the main line.
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

std::string ChatExchange(std::string_view question, std::string_view group, std::string_view sender,
                         std::string_view endpoint_name, std::string_view key_name,
                         std::string_view model_name, std::string_view persona);

}  // namespace zevrin
