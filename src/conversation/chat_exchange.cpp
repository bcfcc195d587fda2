// The chat-completions exchange: body building, the POST with its retries, reading the reply, the
// overflow rule and the history update.
#include "conversation/chat_exchange.h"

#include <algorithm>

#include "config/entry_lists.h"
#include "conversation/history.h"
#include "conversation/history_trim.h"
#include "formats/codec.h"
#include "formats/gbk_text.h"
#include "formats/json.h"
#include "system/system.h"
#include "web/header_text.h"
#include "web/transport.h"
#include "web/web_request.h"

namespace zevrin {

std::string FillTemplate(std::string_view templ, std::initializer_list<std::string_view> args) {
  std::size_t size = templ.size();
  for (std::string_view a : args) size += a.size();
  std::string out;
  out.reserve(size);
  auto arg = args.begin();
  std::size_t pos = 0;
  for (;;) {
    std::size_t mark = templ.find("%s", pos);
    if (mark == std::string_view::npos || arg == args.end()) break;
    out.append(templ.substr(pos, mark - pos));
    out.append(*arg++);
    pos = mark + 2;
  }
  out.append(templ.substr(pos));
  return out;
}

std::string UserMessage(std::string_view question) {
  return FillTemplate(kUserMessageTemplate, {EscapeJsonString(gbk::TrimLeadingBlanks(question))});
}

std::string AssistantMessage(std::string_view answer) {
  return FillTemplate(kAssistantMessageTemplate, {EscapeJsonString(answer)});
}

std::string BuildChatBody(std::string_view model, std::string_view persona,
                          std::string_view history_with_question) {
  const std::string head = FillTemplate(kRequestHeadTemplate, {EscapeJsonString(model)});
  const std::string system = FillTemplate(kSystemMessageTemplate, {EscapeJsonString(persona)});
  return FillTemplate(kBodyFrame, {head, system, history_with_question});
}

std::string MaskKey(std::string_view text, std::string_view key) {
  if (key.empty() || gbk::Find(text, key) == std::string_view::npos) return std::string(text);
  // A key of four characters or fewer is masked whole: showing "the last four" would show it all.
  const std::size_t shown = key.size() > 4 ? 4 : 0;
  std::string masked(key.size() - shown, '*');
  masked.append(key.substr(key.size() - shown));
  return gbk::ReplaceAll(text, key, masked);
}

namespace {

// What one question's requests came to, the last attempt's reply in particular.
struct PostResult {
  Bytes body;
  int status = 0;
  int error = kTransportOk;
  int requests = 0;
  bool out_of_time = false;  // the total limit ended the attempts
};

// Failures that a later attempt may not meet: the endpoint was slow, away or overloaded.
bool WorthRetrying(int error, int status) {
  if (error != kTransportOk) {
    return error == kTransportTimeout || error == kTransportCannotConnect ||
           error == kTransportConnectionError || error == kTransportNameNotResolved;
  }
  return status == 429 || (status >= 500 && status <= 599);
}

// A Retry-After in seconds, honoured up to this; a date or a longer wait keeps the usual back-off.
constexpr int kLongestRetryAfter = 30;

int RetryAfterSeconds(std::string_view header_lines) {
  for (const std::string& line : header_text::SplitLines(header_lines)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos ||
        !header_text::EqualsNoCase(header_text::TrimBlanks(line.substr(0, colon)), "Retry-After"))
      continue;
    const std::string value = header_text::TrimBlanks(line.substr(colon + 1));
    if (value.empty() || value.size() > 3) return -1;
    int seconds = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return -1;
      seconds = seconds * 10 + (c - '0');
    }
    return seconds <= kLongestRetryAfter ? seconds : -1;
  }
  return -1;
}

// `options` carries the method, body and headers; the rest is set here for each attempt. The body
// stays in it, for the caller to use afterwards.
PostResult Attempts(const std::string& url, WebRequestOptions& options, const AnswerSettings& settings,
                    std::int64_t deadline_ms) {
  PostResult result;
  options.deadline_ms = deadline_ms;
  std::string reply_headers;
  options.headers_out = &reply_headers;
  options.status_out = &result.status;
  options.error_out = &result.error;
  for (int attempt = 0;; ++attempt) {
    const std::int64_t left = deadline_ms - sys::SteadyMs();
    if (left <= 0) {
      result.out_of_time = true;
      return result;
    }
    // Each phase gets its time-out, but no phase outlasts the question's limit.
    const std::int64_t left_s = (left + 999) / 1000;
    options.timeout = static_cast<int>(std::min<std::int64_t>(settings.phase_timeout_s, left_s));
    result.body = WebRequest(url, options);
    ++result.requests;
    if (!WorthRetrying(result.error, result.status) || attempt >= settings.retries) return result;

    const int after = RetryAfterSeconds(reply_headers);
    const std::int64_t wait_ms = after >= 0 ? after * 1000LL : 1000LL << std::min(attempt, 20);
    if (sys::SteadyMs() + wait_ms >= deadline_ms) {
      result.out_of_time = true;
      return result;
    }
    sys::SleepMs(wait_ms);
  }
}

// The same, leaving no pointer into its own locals behind in `options`.
PostResult PostWithRetries(const std::string& url, WebRequestOptions& options, const AnswerSettings& settings,
                           std::int64_t deadline_ms) {
  PostResult result = Attempts(url, options, settings, deadline_ms);
  options.headers_out = nullptr;
  options.status_out = nullptr;
  options.error_out = nullptr;
  return result;
}

// The endpoint refused the conversation as longer than the model takes.
bool SaysTooLong(const JsonDocument& doc) {
  const std::string code = doc.TextAt("error.code");
  if (code == "context_length_exceeded" || doc.TextAt("error.type") == "context_length_exceeded") return true;
  const std::string message = header_text::AsciiLower(doc.TextAt("error.message"));
  return gbk::Find(message, "maximum context length") != std::string::npos ||
         gbk::Find(message, "context_length_exceeded") != std::string::npos;
}

std::string TransportFailure(int error) {
  switch (error) {
    case kTransportTimeout: return "超时";
    case kTransportCannotConnect: return "无法连接";
    case kTransportConnectionError: return "连接中断";
    case kTransportNameNotResolved: return "无法解析主机名";
    case kTransportInvalidUrl: return "接口地址无效";
    case kTransportSecureFailure: return "安全连接失败";
    case kTransportResponseTooLarge: return "回复过大";
    default: return "网络错误 " + std::to_string(error);
  }
}

// One line for the host's log: what the last reply was, never any of its text.
std::string FailureCause(const PostResult& r, bool json_reply, const AnswerSettings& settings) {
  std::string cause = "请求 " + std::to_string(r.requests) + " 次";
  if (r.requests > 0) {
    cause += "，最后一次：";
    if (r.error != kTransportOk) {
      cause += TransportFailure(r.error);
    } else {
      cause += "HTTP " + std::to_string(r.status) + "，";
      cause += r.body.empty() ? "回复为空" : json_reply ? "回复中没有回答" : "回复不是 JSON";
    }
  }
  if (r.out_of_time) cause += "；总时限 " + std::to_string(settings.total_limit_s) + " 秒已到";
  return cause;
}

// BuildChatBody(model, persona, AppendHistoryObject(history, user)) in one pass; *at and *size say
// where that joined text stands in the body, so that it need not be built on its own.
std::string BodyWithQuestion(std::string_view model, std::string_view persona, std::string_view history,
                             std::string_view user, std::size_t* at, std::size_t* size) {
  const std::string_view frame = kBodyFrame;
  const std::size_t last = frame.rfind("%s");
  std::string body = FillTemplate(frame.substr(0, last),
                                  {FillTemplate(kRequestHeadTemplate, {EscapeJsonString(model)}),
                                   FillTemplate(kSystemMessageTemplate, {EscapeJsonString(persona)})});
  const std::string_view tail = frame.substr(last + 2);
  body.reserve(body.size() + history.size() + 1 + user.size() + tail.size());
  *at = body.size();
  body.append(history);
  if (!history.empty()) body.push_back(',');
  body.append(user);
  *size = body.size() - *at;
  body.append(tail);
  return body;
}

}  // namespace

ChatOutcome RunChatExchange(std::string_view question, std::string_view group, std::string_view sender,
                            const ChatTarget& target, std::string_view persona,
                            const AnswerSettings& settings, std::int64_t deadline_ms) {
  const std::string path = HistoryPath(group, sender);
  // Held across read, request and rewrite: a second question of the pair waits, so neither
  // exchange is lost from the history.
  HistoryLock lock(path);

  // Served from memory as it stands: the kept part is a view into it, copied only into the body.
  // A history that is there but cannot be read is asked without and never rewritten from nothing.
  bool unreadable = false;
  const std::shared_ptr<const std::string> stored = ReadHistoryShared(path, &unreadable);
  std::string_view history = stored ? std::string_view(*stored) : std::string_view();
  history.remove_prefix(KeepLastPairsStart(history, settings.history_rounds));
  std::string halved_history;
  const std::string user = UserMessage(question);
  const std::string headers = std::string(kRequestHeaders) + target.key;
  bool halved = false;
  for (;;) {
    WebRequestOptions options;
    options.method = 1;
    options.headers = headers;
    std::size_t at = 0, size = 0;
    options.body = BodyWithQuestion(target.model, persona, history, user, &at, &size);
    const PostResult reply = PostWithRetries(target.url, options, settings, deadline_ms);
    JsonDocument doc;
    const bool json_reply = !reply.body.empty() && doc.Load(RecodeBytes(reply.body));
    std::string answer = doc.TextAt("choices[0].message.content");
    if (!answer.empty()) {
      doc.Release();
      answer = MaskKey(answer, target.key);
      const std::string assistant = AssistantMessage(answer);
      // The history with the question, as it stands in the body, and the answer after it.
      std::string after;
      after.reserve(size + 1 + assistant.size());
      after.append(options.body, at, size);
      after.push_back(',');  // never empty: it holds the question
      after.append(assistant);
      after.erase(0, KeepLastPairsStart(after, settings.history_rounds));
      // A failed write loses only this exchange from the history; the answer still goes out.
      if (!unreadable) WriteHistoryText(path, std::move(after));
      ChatOutcome out;
      out.answer = std::move(answer);
      return out;
    }
    if (!halved && !history.empty() && SaysTooLong(doc)) {
      halved_history = DropOldestHalf(history);
      history = halved_history;
      halved = true;
      continue;
    }
    ChatOutcome out;
    out.answer = MaskKey(doc.TextAt("error.message"), target.key);
    doc.Release();
    if (out.answer.empty()) out.cause = FailureCause(reply, json_reply, settings);
    // What was dropped stays out, or every later question would overflow again.
    if (halved) WriteHistoryText(path, std::move(halved_history));
    return out;
  }
}

std::string ChatExchangeTo(std::string_view question, std::string_view group,
                           std::string_view sender, const ChatTarget& target,
                           std::string_view persona) {
  const AnswerSettings settings = ReadAnswerSettings();
  const std::int64_t deadline = DeadlineIn(settings.total_limit_s * 1000LL);
  return RunChatExchange(question, group, sender, target, persona, settings, deadline).answer;
}

ChatTarget ResolveChatTarget(std::string_view endpoint_name, std::string_view key_name,
                             std::string_view model_name) {
  // One snapshot for all three: a replacement in between cannot pair a new endpoint with an old key.
  const auto lists = EntryListsSnapshot();
  return ChatTarget{lists->Resolve(EntryListKind::kEndpoint, endpoint_name),
                    lists->Resolve(EntryListKind::kKey, key_name), lists->Resolve(EntryListKind::kModel, model_name),
                    std::string(endpoint_name)};
}

std::string ChatExchange(std::string_view question, std::string_view group, std::string_view sender,
                         std::string_view endpoint_name, std::string_view key_name,
                         std::string_view model_name, std::string_view persona) {
  return ChatExchangeTo(question, group, sender, ResolveChatTarget(endpoint_name, key_name, model_name),
                        persona);
}

}  // namespace zevrin
