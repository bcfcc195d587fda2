// From ChatOutcome to the ledger's record: the failure category, or where the exchange gave none,
// what its cause says (a transport failure is a network error, anything else no usable answer).
#include "conversation/outcome_counts.h"

#include <algorithm>

#include "formats/gbk_text.h"

namespace zevrin {
namespace {

static_assert(kReplyFailureCount - 1 == usage::kFailureKinds, "the ledger keeps one count per failure category");
static_assert(static_cast<int>(ReplyFailure::kNoAnswer) - 1 == usage::kNoAnswerKind, "the ledger's catch-all");

// Ledger kinds leave out kNone, so they start one lower: kInvalidKey (1) becomes 0 and kNoAnswer
// (10) becomes 9. kNone would give -1, so callers must rule it out first.
int KindOf(ReplyFailure f) { return static_cast<int>(f) - 1; }

int FailureKind(const ChatOutcome& o) {
  if (o.failure != ReplyFailure::kNone) return KindOf(o.failure);
  const std::string_view cause = o.cause;
  // The marker directly followed by "HTTP" means a status came back, so that cause falls through
  // to kNoAnswer.
  if (gbk::Find(cause, "最后一次：") != std::string_view::npos &&
      gbk::Find(cause, "最后一次：HTTP") == std::string_view::npos) {
    return KindOf(ReplyFailure::kNetwork);
  }
  return KindOf(ReplyFailure::kNoAnswer);
}

}  // namespace

usage::QuestionRecord QuestionRecordOf(std::string_view account, std::string_view group,
                                       const ChatOutcome& outcome, std::int64_t elapsed_ms) {
  usage::QuestionRecord r;
  r.account = std::string(account);
  r.group = std::string(group);
  r.answered = !outcome.answer.empty() && outcome.failure == ReplyFailure::kNone;
  if (!r.answered) r.failure_kind = FailureKind(outcome);
  r.usage_present = outcome.usage.present;
  r.prompt_tokens = outcome.usage.prompt_tokens;
  r.completion_tokens = outcome.usage.completion_tokens;
  r.elapsed_ms = elapsed_ms;
  // The exchange times from its own start, after any wait behind the pair's earlier questions.
  if (r.answered && outcome.first_text_ms >= 0) r.first_text_ms = std::min(outcome.first_text_ms, elapsed_ms);
  for (const TargetUse& use : outcome.uses) {
    usage::EndpointUse u;
    u.entry_name = use.entry_name;
    u.model = use.model;
    u.requests = use.requests;
    u.failed = use.failed;
    u.usage_present = use.usage.present;
    u.prompt_tokens = use.usage.prompt_tokens;
    u.completion_tokens = use.usage.completion_tokens;
    u.elapsed_ms = use.elapsed_ms;
    r.uses.push_back(std::move(u));
  }
  return r;
}

void CountOutcome(std::string_view account, std::string_view group, const ChatOutcome& outcome,
                  std::int64_t elapsed_ms) {
  if (outcome.turned_away) {
    usage::CountRefused(account, group, usage::Refusal::kQueueFull);
    // Returning here keeps a refusal from also being counted as a failed question.
    return;
  }
  usage::CountQuestion(QuestionRecordOf(account, group, outcome, elapsed_ms));
}

}  // namespace zevrin
