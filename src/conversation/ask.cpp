// Ask: one question with the account's chat profile, in its turn among the pair's questions.
#include "conversation/ask.h"

#include "config/chat_profile.h"
#include "config/persona.h"
#include "conversation/history.h"
#include "conversation/pair_queue.h"
#include "web/web_request.h"

namespace zevrin {

ChatOutcome Ask(std::string_view account, std::string_view question, std::string_view group,
                std::string_view sender, const AnswerSettings& settings, const ExchangeExtras& extras) {
  const std::int64_t deadline = DeadlineIn(settings.total_limit_s * 1000LL);
  PairTurn turn(HistoryPath(group, sender), deadline);
  ChatOutcome refused;
  if (turn.state() == PairTurn::State::kFull) {
    refused.turned_away = true;
    return refused;
  }
  if (!turn.granted()) {
    refused.failure = ReplyFailure::kNetwork;  // out of time before it was asked
    refused.cause = "总时限 " + std::to_string(settings.total_limit_s) + " 秒内没有轮到（排在同一成员的问题后面）";
    return refused;
  }
  const ChatProfile p = ReadChatProfile(account);
  // The group's own persona, when it has one, speaks for the account there.
  const std::string group_persona = ReadGroupPersona(account, group);
  return RunChatExchange(question, group, sender, ResolveChatTarget(p.endpoint_name, p.key_name, p.model_name),
                         group_persona.empty() ? p.persona : group_persona, settings, deadline, extras);
}

}  // namespace zevrin
