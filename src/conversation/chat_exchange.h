// One question to the chat-completions endpoint and one answer back, with the pair's history sent
// along and, on a real answer, the question and answer appended to it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/answer_settings.h"
#include "conversation/reply_reader.h"

namespace zevrin {

// Request templates: each "%s" takes one argument, in order.
inline constexpr char kUserMessageTemplate[] = "{\"role\":\"user\",\"content\":\"%s\"}";
inline constexpr char kAssistantMessageTemplate[] = "{\"role\":\"assistant\",\"content\":\"%s\"}";
inline constexpr char kSystemMessageTemplate[] = "{\"role\":\"system\",\"content\":\"%s\"}";
inline constexpr char kRequestHeadTemplate[] =
    "\"model\":\"%s\",\"temperature\":0,\"frequency_penalty\":1,\"presence_penalty\":1,"
    "\"response_format\":{\"type\":\"text\"},\"messages\":";
inline constexpr char kBodyFrame[] = "{%s[%s,%s]}";
inline constexpr char kRequestHeaders[] = "Content-Type: application/json\r\nAuthorization: Bearer ";

// The entry names resolve in the endpoint, key and model lists (an unknown name gives empty text).
// Gives the model's answer, or empty text when none came (the endpoint's own error text is never an
// answer). The key is never part of what comes back.
std::string ChatExchange(std::string_view question, std::string_view group, std::string_view sender,
                         std::string_view endpoint_name, std::string_view key_name,
                         std::string_view model_name, std::string_view persona);

// The same with the values themselves (what the entry names stand for). Both read the time-outs,
// retries and history rounds of the [对话] settings.
struct ChatTarget {
  std::string url;
  std::string key;
  std::string model;
  std::string entry_name{};  // the endpoint entry ("接口2") the URL came from, for the usage counts
};
ChatTarget ResolveChatTarget(std::string_view endpoint_name, std::string_view key_name,
                             std::string_view model_name);
std::string ChatExchangeTo(std::string_view question, std::string_view group,
                           std::string_view sender, const ChatTarget& target,
                           std::string_view persona);

// What one endpoint entry and model did for a question: counted per entry and model by the ledger.
struct TargetUse {
  std::string entry_name;
  std::string model;
  int requests = 0;
  bool failed = false;
  ReplyUsage usage;           // summed over the requests that reported it
  std::int64_t elapsed_ms = 0;
};

// A streamed answer's text as it grows: each call carries the next part of the answer (GBK, reasoning
// removed, the key masked), in order, on the asking thread, so a caller may send from inside it. Once
// a part has gone out the question is not asked again (no retry, no fallback): what members have
// read stays the start of the answer, and a later failure ends it.
using AnswerTextSink = std::function<void(std::string_view more)>;

// What a caller adds to one exchange beyond the question.
struct ExchangeExtras {
  // Set: every answer's text goes through it, a stream's parts as they come and a whole reply at
  // once; the outcome's answer is still the whole. Empty: the answer comes whole, streamed or not.
  AnswerTextSink on_text;
  // The text of one user message sent just before the question (the group's recent talk); never
  // stored in the history. Empty: none.
  std::string context;
  // What the history keeps of an answer, asked once before it is stored: the text may be rewritten
  // in place, and false stores nothing of the exchange. ChatOutcome::answer stays as it came.
  // Empty: the answer as it came.
  std::function<bool(std::string* answer)> before_storing{};
};

struct ChatOutcome {
  std::string answer;  // the model's answer as stored (reasoning removed); empty: none came
  std::string cause;   // with no answer: why, in one line for the host's log (never the key)
  bool turned_away = false;  // the pair's queue was full: nothing was asked
  ReplyFailure failure = ReplyFailure::kNone;  // with no answer: the category
  ReplyUsage usage{};                          // the whole question's tokens
  std::vector<TargetUse> uses{};               // one per entry asked, in order (a fallback second)
  int status = 0;                    // with no answer: the last HTTP status (0: no reply)
  std::string provider_message{};    // with no answer: the endpoint's own message, masked, one line
  bool cut_at_length = false;        // the answer stopped at the length limit
  std::string answered_by{};         // the endpoint entry that answered
  bool by_fallback = false;          // the fallback answered after the account's own entry failed
  std::string fallback_reason{};     // then: why the own entry failed, for the log
  // From the start of the exchange to the answer's first text (a whole reply: to the reply); -1: none.
  std::int64_t first_text_ms = -1;
  bool text_went_out = false;        // on_text was given part of an answer (even one that then failed)
};

// Sent after an answer that stopped at the length limit; the history keeps the answer without it.
inline constexpr char kCutAnswerMarker[] = "……（回答过长，已截断）";
// The answer as members see it: the marker after a cut one.
std::string ShownAnswer(const ChatOutcome& outcome);
// What a member gets instead of an answer: the failure hint and, unless 显示失败原因=关, the reason in
// full-width brackets. Empty when the hint is empty.
std::string FailureNotice(const AnswerSettings& settings, const ChatOutcome& outcome);

// The exchange under the given settings, ending by `deadline_ms` (sys::SteadyMs): transient
// failures are retried, history is cut to its rounds, a conversation the endpoint finds too long
// loses its oldest half and is asked once more, a model that refuses an optional member is asked
// without them, and when the target fails in a way another endpoint may not, the settings' fallback
// entries are asked once.
ChatOutcome RunChatExchange(std::string_view question, std::string_view group, std::string_view sender,
                            const ChatTarget& target, std::string_view persona,
                            const AnswerSettings& settings, std::int64_t deadline_ms,
                            const ExchangeExtras& extras = {});

// Pieces of the exchange, also used by the benchmark.
std::string FillTemplate(std::string_view templ, std::initializer_list<std::string_view> args);
std::string UserMessage(std::string_view question);    // leading blanks trimmed, escaped
std::string AssistantMessage(std::string_view answer);  // escaped
std::string BuildChatBody(std::string_view model, std::string_view persona,
                          std::string_view history_with_question);
// Every occurrence of the key with all but its last four characters replaced by "*".
std::string MaskKey(std::string_view text, std::string_view key);
// Tests only: forgets which endpoints and models are asked without the optional members.
void ForgetPlainRequestTargetsForTest();

}  // namespace zevrin
