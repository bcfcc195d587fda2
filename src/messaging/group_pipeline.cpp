// The group message pipeline. Settings are read from their INI files at each step, so a change made
// in the control panel applies to the next message.
#include "messaging/group_pipeline.h"

#include <algorithm>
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
#include "messaging/group_context.h"
#include "messaging/markdown_text.h"
#include "messaging/paced_sender.h"
#include "messaging/question_rate.h"
#include "messaging/readable_question.h"
#include "messaging/status_report.h"
#include "messaging/stream_pieces.h"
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
  std::string original{};  // the text as it came, blanks and all
  std::uint64_t heard = 0;  // its line in the group's recent talk; 0: the talk is not kept
  GroupRules rules{};       // the group's reply rules, read once
};

void Send(const Message& m, std::string_view text) { Host().发送群消息(m.account, m.group, text, 0); }

// One answer's way to the group: its messages in order through the paced sender, the mention on the
// first piece of the answer.
struct AnswerOut {
  AnswerOut(const Message& m, const AnswerSettings& settings, std::int64_t limit_ms)
      : paced(GroupSender(), m.account, m.group, limit_ms, {settings.piece_gap_ms, settings.account_per_minute},
              [&m](const std::string& text) {
                Send(m, text);
                // What the bot said is group talk too (kept only where the group's context is on).
                RecordSentToGroup(m.account, m.group, m.sender, m.heard, text);
              }),
        mention(MentionCode(m.sender, true)) {}
  PacedAnswer paced;
  std::string mention;
  bool mentioned = false;
};

// Every message of an answer leaves through here (its pieces, the cut mark, the failure and budget
// hints, the clear reply): in the group's turn, paced, under the account's cap. `lead` is the mention
// or nothing. While the answer is still being read nothing waits for another answer or for the cap.
void SendAnswerPiece(AnswerOut& out, std::string_view lead, std::string_view text, bool while_reading) {
  std::string message = std::string(lead) + std::string(text);
  if (while_reading) {
    out.paced.SendWhenFree(std::move(message));
  } else {
    out.paced.Send(std::move(message));
  }
}

void SendAnswerText(AnswerOut& out, std::string_view piece, bool while_reading) {
  const bool first = !out.mentioned;
  out.mentioned = true;
  SendAnswerPiece(out, first ? out.mention : std::string_view(), piece, while_reading);
}

// The account spent its tokens of today: no request; the member hears so, the log once a day.
void RefuseForBudget(AnswerOut& out, const std::string& account, const std::string& group) {
  usage::CountRefused(account, group, usage::Refusal::kBudget);
  if (usage::FirstBudgetRefusalToday(account)) {
    Host().输出日志("账号 " + account + " 今日令牌已达每日令牌上限 " + std::to_string(usage::ReadDailyTokenLimit(account)) +
                    "，今天不再提问");
  }
  const std::string hint = usage::ReadBudgetHint();
  if (!hint.empty()) SendAnswerPiece(out, out.mention, hint, false);
}

// A whole answer's text (markdown cleaned, filtered) in pieces, the cut mark after the last when the
// model stopped at its length limit.
std::vector<std::string> WholeAnswerPieces(const std::string& text, const AnswerSettings& settings,
                                           bool cut_at_length) {
  std::vector<PieceSpan> spans = SplitAnswerSpans(text, static_cast<std::size_t>(settings.piece_chars));
  std::vector<std::string> pieces;
  for (const PieceSpan& span : spans) {
    pieces.push_back(text.substr(span.begin, span.end - span.begin));
    // The length-limit mark says the same as the splitter's own and takes its place.
    if (span.cut_off && !cut_at_length) pieces.back() += kCutOffMark;
  }
  if (cut_at_length && !pieces.empty()) pieces.back() += kCutAnswerMarker;
  return pieces;
}

// One piece of an answer that goes out piece by piece: the word filter sees each; the first it blocks
// sends its hint (if any) and ends what goes out of the answer.
void SendFilteredPiece(AnswerOut& out, AnswerFilter& words, std::string_view piece, bool while_reading) {
  filter::AnswerVerdict verdict = words.Piece(piece);
  if (!verdict.blocked) {
    SendAnswerText(out, verdict.text, while_reading);
  } else if (!verdict.text.empty()) {
    SendAnswerPiece(out, out.mention, verdict.text, while_reading);
  }
}

// The answer as it goes to the group. With 逐段发送 a streamed answer's paragraphs go as they are
// complete; with no answer at all the failure hint follows whatever went, and the cause goes to the log.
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
  AnswerOut out(m, settings, settings.total_limit_s * 1000LL);
  // What the model is asked, and what the word filter looks at: host codes as short placeholders.
  const std::string readable = ReadableText(question, m.account);
  // The word filter: a question it stops gets no request; the answer goes out and is stored as it lets.
  AnswerFilter words;
  std::string refusal;
  if (words.StopsQuestion(readable, account, group, sender, &refusal)) {
    if (!refusal.empty()) SendAnswerPiece(out, out.mention, refusal, false);
    return;
  }
  if (usage::BudgetReached(account)) {
    RefuseForBudget(out, account, group);
    return;
  }
  StreamPieces stream(static_cast<std::size_t>(settings.piece_chars), settings.strip_markdown);
  ExchangeExtras extras;
  extras.context = GroupContextFor(m.group, m.sender, m.heard, settings);
  extras.before_storing = words.StoreStep();
  if (settings.piecewise && settings.stream) {  // a reply asked for whole goes as a whole one
    extras.on_text = [&](std::string_view more) {
      for (const std::string& piece : stream.Add(more)) SendFilteredPiece(out, words, piece, true);
    };
  }
  const std::int64_t asked = sys::SteadyMs();
  const ChatOutcome outcome = Ask(account, readable, group, sender, settings, extras);
  CountOutcome(account, group, outcome, sys::SteadyMs() - asked);
  if (outcome.turned_away) return;
  if (outcome.answer.empty()) {
    // The endpoint's own text goes to the log only (masked): members get the hint and the category.
    Host().输出日志("对话无回答（群 " + group + "，成员 " + sender + "）：" + FailureReason(outcome.failure) + "；" +
                    outcome.cause);
    // Pieces that went stay; their unfinished paragraph does not.
    const std::string notice = FailureNotice(settings, outcome);
    if (!notice.empty()) {
      SendAnswerPiece(out, out.mention, notice, false);
    } else {
      out.paced.Flush();
    }
    return;
  }
  if (outcome.by_fallback)
    Host().输出日志("对话由备用接口 " + outcome.answered_by + " 回答（群 " + group + "，成员 " + sender + "）：" +
                    outcome.fallback_reason);
  if (stream.Fed()) {
    for (const std::string& piece :
         stream.Finish(outcome.cut_at_length ? std::string_view(kCutAnswerMarker) : std::string_view()))
      SendFilteredPiece(out, words, piece, false);
  } else {
    const filter::AnswerVerdict verdict =
        words.Whole(settings.strip_markdown ? MarkdownToPlainTextOrSame(outcome.answer) : outcome.answer);
    if (verdict.blocked) {
      if (!verdict.text.empty()) SendAnswerPiece(out, out.mention, verdict.text, false);
      return;
    }
    for (const std::string& piece : WholeAnswerPieces(verdict.text, settings, outcome.cut_at_length))
      SendAnswerText(out, piece, false);
  }
  out.paced.Flush();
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

// Answers the text after `lead` when the text without blanks begins with it; the question is what
// follows the lead in the text as it came, its blanks kept.
void AnswerAfter(const Message& m, const std::string& lead) {
  if (!gbk::StartsWith(m.content, lead)) return;
  Answer(m, m.original.substr(gbk::PrefixEndSkippingSpaces(m.original, lead)));
}

void ApplyReplyRules(const Message& m) {
  if (m.rules.reply_all) {
    Answer(m, m.original);
    return;
  }
  if (m.rules.at_mode) {
    AnswerAfter(m, MentionCode(m.account, false));
    return;
  }
  if (m.rules.prefix.empty()) return;
  AnswerAfter(m, m.rules.prefix);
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
  m.original = m.content;
  m.content = gbk::RemoveSpaces(m.content);
  if (IsCustomCommand(m.content)) {
    RunCustomCommand(m);
    return 0;
  }
  // Talk in the group, whoever may ask: the context of later questions. With group context off the
  // rules wait until the member may ask at all.
  const bool keeps_talk = ReadGroupContextCount() > 0;
  if (keeps_talk) {
    m.rules = ReadGroupRules(m.account, m.group);
    m.heard = HearGroupMessage(m.account, m.group, m.sender, m.original, m.rules);
  }
  if (!MayTalk(m)) return 0;
  if (m.type != kNoClearType && m.content == kClearCommand) {
    // In the member's queue like a question: turned away (nothing sent) when it is full.
    const AnswerSettings settings = ReadAnswerSettings();
    const std::int64_t deadline = DeadlineIn(settings.total_limit_s * 1000LL);
    const std::string reply = ClearHistoryInTurn(QqText(m.group), QqText(m.sender), deadline);
    if (!reply.empty()) {
      AnswerOut out(m, settings, std::max<std::int64_t>(0, deadline - sys::SteadyMs()));
      SendAnswerPiece(out, {}, reply, false);
    }
    return 0;
  }
  if (!keeps_talk) m.rules = ReadGroupRules(m.account, m.group);
  ApplyReplyRules(m);
  return 0;
}

}  // namespace zevrin
