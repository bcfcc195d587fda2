// The debug chat window's presenter.
#include "panel/debug_chat.h"

#include <algorithm>
#include <vector>

#include "config/answer_settings.h"
#include "conversation/chat_exchange.h"
#include "conversation/outcome_counts.h"
#include "hostapi/host_api.h"
#include "system/system.h"
#include "usage/ledger.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

// Fills the window's three drop-downs with entry names, numbered from 1, and sends the typed
// question through the shared chat exchange with the entries picked there. Pressing Enter first
// reads the controls, then hands RunBlocking three steps: the exchange, showing the question, and
// appending the reply. The steps share local variables, the reply text being written by the first
// and read by the last. Successful and failed exchanges are both counted, and the transcript is
// built from the block functions here.
std::vector<std::string> EntryNames(const EntryListSet& lists, EntryListKind list) {
  std::vector<std::string> names;
  const int n = lists.Count(list);
  for (int i = 1; i <= n; ++i) names.push_back(EntryName(list, i));
  return names;
}

}  // namespace

// The gap goes before a question only when something stands above it; an answer follows its
// question, so AnswerBlock puts the gap in unconditionally.
std::string QuestionBlock(std::string_view question, bool transcript_empty) {
  return (transcript_empty ? std::string() : std::string("\r\n\r\n")) + "USER：\r\n" + std::string(question);
}

// The order decides what is shown: an answer wins, then the configured notice. A failure without a
// notice still shows its reason in brackets, so the transcript does not end in a blank reply.
std::string DebugAnswerText(const AnswerSettings& settings, const ChatOutcome& outcome) {
  if (!outcome.answer.empty()) return ShownAnswer(outcome);
  const std::string notice = FailureNotice(settings, outcome);
  if (!notice.empty() || outcome.failure == ReplyFailure::kNone) return notice;
  return std::string("（") + FailureReason(outcome.failure) + "）";
}

std::string AnswerBlock(std::string_view answer) { return "\r\n\r\nGPT：\r\n" + std::string(answer); }

DebugChatPresenter::DebugChatPresenter(DebugChatView& view) : view_(view) {}

void DebugChatPresenter::Open() {
  const auto lists = EntryListsSnapshot();
  for (EntryListKind list : kEntryListKinds) {
    const auto names = EntryNames(*lists, list);
    view_.SetEntryNames(list, names);
    view_.SelectEntry(list, names.empty() ? -1 : 0);
  }
}

void DebugChatPresenter::RefillLists() {
  const auto lists = EntryListsSnapshot();
  for (EntryListKind list : kEntryListKinds) {
    // The old selection must be read before the list is refilled. It is matched by name, which
    // comes from list and number: with "接口3" selected and two entries left, nothing matches and
    // row 0 is taken.
    const std::string was = view_.SelectedEntry(list);
    const auto names = EntryNames(*lists, list);
    view_.SetEntryNames(list, names);
    const auto at = std::find(names.begin(), names.end(), was);
    view_.SelectEntry(list, at != names.end() ? static_cast<int>(at - names.begin()) : names.empty() ? -1 : 0);
  }
}

void DebugChatPresenter::EnterPressed() {
  const std::string question = view_.QuestionText();
  const bool first = view_.TranscriptEmpty();
  const std::string endpoint = view_.SelectedEntry(EntryListKind::kEndpoint);
  const std::string key = view_.SelectedEntry(EntryListKind::kKey);
  const std::string model = view_.SelectedEntry(EntryListKind::kModel);
  const std::string persona = view_.PersonaText();
  // Testing costs tokens too: counted under group 0, like the window's history.
  std::string account = view_.CountingAccount();
  if (account.empty()) account = kDebugConversation;
  std::string answer;
  std::string so_far;  // a streamed answer as far as it came (the work's thread, then `then`)
  ExchangeExtras extras;
  extras.on_text = [&](std::string_view more) {
    view_.GrowTranscript(so_far.empty() ? AnswerBlock(more) : std::string(more));
    so_far.append(more);
  };
  // The question is shown while it is on its way, not before it leaves.
  view_.RunBlocking(
      [&] {
        AnswerSettings settings = ReadAnswerSettings();
        // The window tries the entries picked in it: a fallback answering would hide their failure.
        settings.fallback_endpoint.clear();
        const std::int64_t asked = sys::SteadyMs();
        const ChatOutcome outcome =
            RunChatExchange(question, kDebugConversation, kDebugConversation,
                            ResolveChatTarget(endpoint, key, model), persona, settings,
                            DeadlineIn(settings.total_limit_s * 1000LL), extras);
        CountOutcome(account, kDebugConversation, outcome, sys::SteadyMs() - asked);
        usage::FlushLedgerIfDue();
        answer = DebugAnswerText(settings, outcome);
        // A stream that broke off: what came stays readable, the failure after it.
        if (outcome.answer.empty() && !so_far.empty()) answer = so_far + "\r\n" + answer;
        if (outcome.answer.empty())
          Host().输出日志(std::string("调试窗口无回答：") + FailureReason(outcome.failure) + "；" + outcome.cause);
      },
      [&] {
        view_.SetQuestionText("");
        view_.AppendTranscript(QuestionBlock(question, first));
      },
      [&] { view_.EndGrowth(AnswerBlock(answer)); });
}

}  // namespace zevrin
