// Ask: one question with the account's chat profile.
#include "conversation/ask.h"

#include "config/chat_profile.h"
#include "conversation/chat_exchange.h"

namespace zevrin {

std::string Ask(std::string_view account, std::string_view question, std::string_view group,
                std::string_view sender) {
  const ChatProfile p = ReadChatProfile(account);
  return ChatExchange(question, group, sender, p.endpoint_name, p.key_name, p.model_name, p.persona);
}

}  // namespace zevrin
