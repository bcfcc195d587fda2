// The group pipeline's side of a group's recent talk: which groups keep it, what is recorded there,
// and the context a question takes from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/answer_settings.h"

namespace zevrin {

// The account's reply rules for a group in 群聊配置.ini, read once a message and in the rules' order:
// a rule that an earlier one overrides is not read (its field keeps its default).
struct GroupRules {
  bool reply_all = false;
  bool at_mode = false;
  std::string prefix;
  bool Any() const { return reply_all || at_mode || !prefix.empty(); }
};
GroupRules ReadGroupRules(std::int64_t account, std::int64_t group);

// Records a message a member sent to the group, made readable, when the account keeps the group's
// talk: one of the group's reply rules is set (a group the account never answers in has no question
// to give it to). Called only while group context is on (群聊上下文条数 above 0: the caller reads it).
// The line's id; 0 when not kept.
std::uint64_t HearGroupMessage(std::int64_t account, std::int64_t group, std::int64_t sender,
                               std::string_view text, const GroupRules& rules);

// The context message of a question whose message is line `heard` (0: the group's talk is not kept,
// no context); empty when there is nothing to tell.
std::string GroupContextFor(std::int64_t group, std::int64_t asker, std::uint64_t heard,
                            const AnswerSettings& settings);

// Records a message the bot sent to the group in answer to `to_member`; only where its question was
// recorded (`heard` not 0).
void RecordSentToGroup(std::int64_t account, std::int64_t group, std::int64_t to_member, std::uint64_t heard,
                       std::string_view text);

// The plug-in stops: every group's talk and every kept nickname go.
void ForgetGroupTalk();

}  // namespace zevrin
