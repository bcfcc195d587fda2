// Recording group talk and taking a question's context from it.
#include "messaging/group_context.h"

#include "config/settings.h"
#include "conversation/group_talk.h"
#include "messaging/readable_question.h"

namespace zevrin {

GroupRules ReadGroupRules(std::int64_t account, std::int64_t group) {
  const std::string a = QqText(account), g = QqText(group);
  GroupRules rules;
  rules.reply_all = ReadSwitch(kGroupConfigFile, a, GroupRuleKey(g, kSuffixReplyAll));
  if (rules.reply_all) return rules;
  rules.at_mode = ReadSwitch(kGroupConfigFile, a, GroupRuleKey(g, kSuffixAtMode));
  if (rules.at_mode) return rules;
  rules.prefix = ReadSetting(kGroupConfigFile, a, GroupRuleKey(g, kSuffixPrefix), "");
  return rules;
}

std::uint64_t HearGroupMessage(std::int64_t account, std::int64_t group, std::int64_t sender,
                               std::string_view text, const GroupRules& rules) {
  if (!rules.Any()) return 0;
  return RecentGroupTalk().Heard(group, sender, MemberNickname(sender), ReadableText(text, account), TalkNow());
}

std::string GroupContextFor(std::int64_t group, std::int64_t asker, std::uint64_t heard,
                            const AnswerSettings& settings) {
  if (heard == 0 || settings.group_context_count <= 0) return {};
  ContextRequest request;
  request.group = group;
  request.asker = asker;
  request.question = heard;
  request.count = settings.group_context_count;
  request.minutes = settings.group_context_minutes;
  return RecentGroupTalk().Context(request, TalkNow(), TalkUtcOffset());
}

void RecordSentToGroup(std::int64_t account, std::int64_t group, std::int64_t to_member, std::uint64_t heard,
                       std::string_view text) {
  if (heard == 0) return;
  RecentGroupTalk().Said(group, account, MemberNickname(account), ReadableText(text, account), to_member,
                         TalkNow());
}

void ForgetGroupTalk() {
  RecentGroupTalk().Clear();
  ForgetMemberNicknames();
}

}  // namespace zevrin
