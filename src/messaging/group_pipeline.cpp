// The group message pipeline. Settings are read from their INI files at each step, so a change made
// in the control panel applies to the next message.
#include "messaging/group_pipeline.h"

#include <cstdint>
#include <string>
#include <vector>

#include "announce/version_check.h"
#include "config/answer_settings.h"
#include "config/settings.h"
#include "conversation/ask.h"
#include "conversation/history.h"
#include "conversation/outcome_counts.h"
#include "customapi/command_names.h"
#include "customapi/custom_command.h"
#include "formats/gbk_text.h"
#include "hostapi/host_api.h"
#include "hostapi/message_codes.h"
#include "messaging/answer_filter.h"
#include "messaging/answer_splitter.h"
#include "messaging/markdown_text.h"
#include "messaging/question_rate.h"
#include "messaging/status_report.h"
#include "system/system.h"
#include "usage/ledger.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

constexpr char kStatusCommand[] = "运行状态";
constexpr char kClearCommand[] = "清除缓存";
constexpr std::int32_t kNoClearType = 83;

struct Message {
  std::int64_t sender;
  std::int64_t account;
  std::int64_t group;
  std::int32_t type;
  std::string content;
};

void Send(const Message& m, std::string_view text) { Host().发送群消息(m.account, m.group, text, 0); }

// The account spent its tokens of today: no request; the member hears so, the log once a day.
void RefuseForBudget(const Message& m, const std::string& account, const std::string& group) {
  usage::CountRefused(account, group, usage::Refusal::kBudget);
  if (usage::FirstBudgetRefusalToday(account)) {
    Host().输出日志("账号 " + account + " 今日令牌已达每日令牌上限 " + std::to_string(usage::ReadDailyTokenLimit(account)) +
                    "，今天不再提问");
  }
  const std::string hint = usage::ReadBudgetHint();
  if (!hint.empty()) Send(m, MentionCode(m.sender, true) + hint);
}

// The answer as it goes to the group: markdown cleaned when asked for, cut into pieces, the
// mention on the first. With no answer at all the failure hint goes instead and the cause to the log.
void Answer(const Message& m, const std::string& question) {
  const AnswerSettings settings = ReadAnswerSettings();
  const std::string account = QqText(m.account);
  const std::string group = QqText(m.group);
  const std::string sender = QqText(m.sender);
  // The member's rate first: a member it silences gets no budget hint either, so a flood of
  // questions after the budget is spent cannot turn into a flood of hints.
  if (!GroupQuestionRate().Admit(group + "_" + sender, settings.per_minute, sys::SteadyMs())) {
    usage::CountRefused(account, group, usage::Refusal::kRateLimit);
    return;
  }
  // The word filter: a question it stops gets no request; the answer goes out and is stored as it lets.
  AnswerFilter words;
  std::string refusal;
  if (words.StopsQuestion(question, account, group, sender, &refusal)) {
    if (!refusal.empty()) Send(m, MentionCode(m.sender, true) + refusal);
    return;
  }
  if (usage::BudgetReached(account)) {
    RefuseForBudget(m, account, group);
    return;
  }
  const std::int64_t asked = sys::SteadyMs();
  ExchangeExtras extras;
  extras.before_storing = words.StoreStep();
  const ChatOutcome outcome = Ask(account, question, group, sender, settings, extras);
  CountOutcome(account, group, outcome, sys::SteadyMs() - asked);
  if (outcome.turned_away) return;
  const std::string mention = MentionCode(m.sender, true);
  if (outcome.answer.empty()) {
    // The endpoint's own text goes to the log only (masked): members get the hint and the category.
    Host().输出日志("对话无回答（群 " + group + "，成员 " + sender + "）：" + FailureReason(outcome.failure) + "；" +
                    outcome.cause);
    const std::string notice = FailureNotice(settings, outcome);
    if (!notice.empty()) Send(m, mention + notice);
    return;
  }
  if (outcome.by_fallback)
    Host().输出日志("对话由备用接口 " + outcome.answered_by + " 回答（群 " + group + "，成员 " + sender + "）：" +
                    outcome.fallback_reason);
  std::string text = outcome.answer;
  if (settings.strip_markdown) {
    std::string plain = MarkdownToPlainText(text);
    // An answer that was nothing but markup is sent as it came rather than as nothing.
    if (plain.find_first_not_of(" \r\n") != std::string::npos) text = std::move(plain);
  }
  filter::AnswerVerdict verdict = words.Whole(text);
  if (verdict.blocked) {
    if (!verdict.text.empty()) Send(m, mention + verdict.text);
    return;
  }
  text = std::move(verdict.text);
  std::vector<std::string> pieces = SplitAnswer(text, static_cast<std::size_t>(settings.piece_chars));
  // The model stopped at its length limit: said after the last piece, even when the pieces ran out.
  if (outcome.cut_at_length && !pieces.empty()) {
    std::string& last = pieces.back();
    const std::string_view mark = kCutOffMark;  // the splitter's own, when the pieces ran out
    if (pieces.size() == kMostAnswerPieces && last.size() >= mark.size() &&
        last.compare(last.size() - mark.size(), mark.size(), mark) == 0)
      last.resize(last.size() - mark.size());
    last += kCutAnswerMarker;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) Send(m, i == 0 ? mention + pieces[i] : pieces[i]);
}

void RunCustomCommand(const Message& m) {
  const std::string& name = m.content;
  // The type is read afresh before each kind, as the panel may change it meanwhile.
  if (CommandSendType(name) == kSendText) {
    const filter::AnswerVerdict v = AnswerFilter().Whole(RunTextCommand(name));
    if (!v.blocked || !v.text.empty()) Send(m, v.text);
  }
  if (CommandSendType(name) == kSendPicture) {
    const Bytes picture = RunPictureCommand(name);
    Send(m, Host().上传群图片(m.account, m.group, false, picture));
  }
  if (CommandSendType(name) == kSendVideo) {
    const std::string video = RunVideoCommand(name);
    const Bytes cover = AccountAvatar(m.account);
    Send(m, Host().上传小视频(m.account, m.group, video, cover));
  }
}

bool MayTalk(const Message& m) {
  const std::string account = QqText(m.account);
  if (ReadSwitch(kAccountConfigFile, account, kKeyGroupSwitch)) return true;
  return ReadSetting(kUserAuthFile, account, QqText(m.sender), kUnauthorised) == kAuthorised;
}

// Answers the text after `lead` when the text begins with it; the spaces go again before the cut.
void AnswerAfter(const Message& m, const std::string& lead) {
  if (!gbk::StartsWith(m.content, lead)) return;
  Answer(m, gbk::CutPrefix(gbk::RemoveSpaces(m.content), lead.size()));
}

void ApplyReplyRules(const Message& m) {
  const std::string account = QqText(m.account);
  const std::string group = QqText(m.group);
  if (ReadSwitch(kGroupConfigFile, account, GroupRuleKey(group, kSuffixReplyAll))) {
    Answer(m, m.content);
    return;
  }
  if (ReadSwitch(kGroupConfigFile, account, GroupRuleKey(group, kSuffixAtMode))) {
    AnswerAfter(m, MentionCode(m.account, false));
    return;
  }
  const std::string prefix =
      ReadSetting(kGroupConfigFile, account, GroupRuleKey(group, kSuffixPrefix), "");
  if (prefix.empty()) return;
  AnswerAfter(m, prefix);
}

}  // namespace

int HandleGroupMessage(GroupMessageEvent& copy) {
  Message m{copy.Sender, copy.Account, copy.Group, copy.MessageType,
            std::string(TextOf(copy.Content))};
  if (m.sender == m.account || m.sender == copy.OtherQQ) return 0;
  if (!PassVersionGate()) return 0;
  if (m.content == kStatusCommand) {
    Send(m, StatusReport());
    return 0;
  }
  m.content = gbk::RemoveSpaces(m.content);
  if (IsCustomCommand(m.content)) {
    RunCustomCommand(m);
    return 0;
  }
  if (!MayTalk(m)) return 0;
  if (m.type != kNoClearType && m.content == kClearCommand) {
    // In the member's queue like a question: turned away (nothing sent) when it is full.
    const std::int64_t deadline = DeadlineIn(ReadAnswerSettings().total_limit_s * 1000LL);
    const std::string reply = ClearHistoryInTurn(QqText(m.group), QqText(m.sender), deadline);
    if (!reply.empty()) Send(m, reply);
    return 0;
  }
  ApplyReplyRules(m);
  return 0;
}

}  // namespace zevrin
