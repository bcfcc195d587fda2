// The chat-completions exchange: body building, the POST with its retries, reading the reply, the
// overflow rule, the plain request for models that refuse an optional member, the fallback endpoint
// and the history update.
#include "conversation/chat_exchange.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "config/model_parameters.h"
#include "hostapi/host_api.h"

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

// What one target's requests came to, the last attempt's reply in particular.
struct PostResult {
  ReplyReading reading;
  int status = 0;
  int error = kTransportOk;
  bool empty_body = false;
  int requests = 0;
  bool out_of_time = false;  // the total limit ended the attempts
};

// Transport failures that a later attempt may not meet: the endpoint was slow or away.
bool TransportWorthRetrying(int error) {
  return error == kTransportTimeout || error == kTransportCannotConnect || error == kTransportConnectionError ||
         error == kTransportNameNotResolved;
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

// Where one question's answer text goes as it becomes known, and when the first of it came.
struct TextRoute {
  const AnswerTextSink* on_text = nullptr;
  std::int64_t started_ms = 0;
  ChatOutcome* out = nullptr;

  void Give(std::string_view text) const {
    if (text.empty()) return;
    if (out->first_text_ms < 0) out->first_text_ms = sys::SteadyMs() - started_ms;
    if (on_text == nullptr || !*on_text) return;
    out->text_went_out = true;
    (*on_text)(text);
  }
  // Text went to the caller: the question is not asked again, anywhere.
  bool Committed() const { return out->text_went_out; }
};

// `options` carries the method, body and headers; the rest is set here for each attempt. Each reply
// is read as it arrives when `streamed` (its text goes to the route at once), else whole: only what
// the reader says a retry can help is tried again, and nothing once text went out. `usage` sums what
// the attempts' replies reported.
PostResult Attempts(const std::string& url, std::string_view key, WebRequestOptions& options,
                    const AnswerSettings& settings, std::int64_t deadline_ms, bool streamed, const TextRoute& route,
                    ReplyUsage* usage) {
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
    // Each phase gets its time-out, but no phase outlasts the question's limit. With a stream the
    // receive time-out bounds each silence, so a model that keeps writing is never cut by it.
    const std::int64_t left_s = (left + 999) / 1000;
    options.timeout = static_cast<int>(std::min<std::int64_t>(settings.phase_timeout_s, left_s));
    reply_headers.clear();
    StreamReader reader(key);
    std::size_t received = 0;
    options.body_sink = nullptr;
    if (streamed) {
      options.body_sink = [&](int status, std::string_view headers, std::string_view piece) {
        if (!reader.begun()) reader.Begin(status, headers);
        received += piece.size();
        route.Give(reader.Feed(piece));
        return true;
      };
    }
    const Bytes body = WebRequest(url, options);
    ++result.requests;
    bool retry = false;
    if (result.error != kTransportOk) {
      result.reading = ReplyReading{};
      result.reading.failure = ReplyFailure::kNetwork;
      retry = TransportWorthRetrying(result.error);
    } else {
      std::string rest;
      if (streamed) {
        // A transport that cannot stream gives the body whole: it is read the same way.
        if (!reader.begun()) {
          reader.Begin(result.status, reply_headers);
          received = body.size();
          if (!body.empty()) route.Give(reader.Feed(body));
        }
        result.empty_body = received == 0;
        result.reading = reader.Finish(&rest);
      } else {
        result.empty_body = body.empty();
        result.reading = ReadReply(result.status, reply_headers, body, key);
        if (result.reading.failure == ReplyFailure::kNone) rest = MaskKey(result.reading.answer, key);
      }
      route.Give(rest);
      retry = result.reading.retry_helps;
      if (result.reading.usage.present) {
        usage->present = true;
        usage->prompt_tokens += result.reading.usage.prompt_tokens;
        usage->completion_tokens += result.reading.usage.completion_tokens;
      }
    }
    if (!retry || attempt >= settings.retries || route.Committed()) return result;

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
PostResult PostWithRetries(const std::string& url, std::string_view key, WebRequestOptions& options,
                           const AnswerSettings& settings, std::int64_t deadline_ms, bool streamed,
                           const TextRoute& route, ReplyUsage* usage) {
  PostResult result = Attempts(url, key, options, settings, deadline_ms, streamed, route, usage);
  options.headers_out = nullptr;
  options.status_out = nullptr;
  options.error_out = nullptr;
  options.body_sink = nullptr;
  return result;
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

// One line for the host's log: how many requests the target had, what the last reply was, with the
// provider's message masked.
std::string FailureCause(const PostResult& r, int requests, const AnswerSettings& settings) {
  std::string cause = "请求 " + std::to_string(requests) + " 次";
  if (r.requests > 0) {
    cause += "，最后一次：";
    if (r.error != kTransportOk) {
      cause += TransportFailure(r.error);
    } else {
      cause += "HTTP " + std::to_string(r.status);
      if (r.empty_body) cause += "，回复为空";
      if (!r.reading.provider_message.empty()) cause += "：" + r.reading.provider_message;
    }
  }
  if (r.out_of_time) cause += "；总时限 " + std::to_string(settings.total_limit_s) + " 秒已到";
  return cause;
}

// The head's members as the templates give them, in their order.
std::vector<RequestMember> DefaultHeadMembers(std::string_view model) {
  return {{"model", "\"" + EscapeJsonString(model) + "\""},
          {"temperature", "0"},
          {"frequency_penalty", "1"},
          {"presence_penalty", "1"},
          {"response_format", "{\"type\":\"text\"}"}};
}

bool IsOptionalMember(std::string_view name) {
  return name == "temperature" || name == "frequency_penalty" || name == "presence_penalty" ||
         name == "response_format";
}

// Asking for a stream, with the usage in its last chunk.
constexpr std::string_view kStreamMembers = "\"stream\":true,\"stream_options\":{\"include_usage\":true},";
constexpr std::string_view kMessagesMember = "\"messages\":";

// The head of the body (every member before "messages"). Without parameters, a remembered rejection
// or a stream it is the template's, byte for byte.
std::string RequestHead(std::string_view model, bool without_optional, const std::vector<RequestMember>& extra,
                        bool stream) {
  // The stream's members follow the model, so that the members after them read as before.
  if (!without_optional && extra.empty()) {
    const std::string model_json = EscapeJsonString(model);
    std::string head = FillTemplate(kRequestHeadTemplate, {model_json});
    if (stream) head.insert(std::string_view(kRequestHeadTemplate).find("%s") + model_json.size() + 2, kStreamMembers);
    return head;
  }
  std::vector<RequestMember> members = DefaultHeadMembers(model);
  if (stream) {
    members.insert(members.begin() + 1, {{kStreamMember, "true"}, {kStreamOptionsMember, "{\"include_usage\":true}"}});
  }
  if (without_optional) {
    for (RequestMember& m : members)
      if (IsOptionalMember(m.name)) m.json.clear();
  }
  for (const RequestMember& e : extra) {
    auto at = std::find_if(members.begin(), members.end(), [&](const RequestMember& m) { return m.name == e.name; });
    if (at != members.end()) {
      at->json = e.json;
    } else {
      members.push_back(e);
    }
  }
  std::string head;
  for (const RequestMember& m : members) {
    if (m.json.empty()) continue;
    head += "\"" + m.name + "\":" + m.json + ",";  // the names are JSON as written
  }
  return head + std::string(kMessagesMember);
}

// BuildChatBody(model, persona, AppendHistoryObject(history, user)) in one pass, with the given head and,
// when there is one, the context message just before the question.
std::string BodyWithQuestion(const std::string& head, std::string_view persona, std::string_view history,
                             std::string_view context, std::string_view user) {
  const std::string_view frame = kBodyFrame;
  const std::size_t last = frame.rfind("%s");
  std::string body = FillTemplate(frame.substr(0, last),
                                  {head, FillTemplate(kSystemMessageTemplate, {EscapeJsonString(persona)})});
  const std::string_view tail = frame.substr(last + 2);
  body.reserve(body.size() + history.size() + context.size() + 2 + user.size() + tail.size());
  body.append(history);
  if (!history.empty()) body.push_back(',');
  if (!context.empty()) body.append(context).push_back(',');
  body.append(user);
  body.append(tail);
  return body;
}

// Endpoints and models that refused an optional member: asked without them while the process runs.
class PlainRequestTargets {
 public:
  bool Has(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_.count(id) != 0;
  }
  // True the first time.
  bool Add(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_.insert(id).second;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.clear();
  }

 private:
  std::mutex mutex_;
  std::set<std::string> ids_;
};

PlainRequestTargets& PlainTargets() {
  static PlainRequestTargets targets;
  return targets;
}

// Endpoints and models that refused to stream: asked for whole replies while the process runs.
PlainRequestTargets& UnstreamedTargets() {
  static PlainRequestTargets targets;
  return targets;
}

bool NamesStream(std::string_view parameter) { return parameter == kStreamMember || parameter == kStreamOptionsMember; }

// The pair's conversation as the exchange goes: what is sent, and whether it was halved.
struct Conversation {
  std::string_view history;
  std::string halved_history;
  bool halved = false;
  bool unreadable = false;  // the stored history could not be read: it is never rewritten
  const std::function<bool(std::string*)>* before_storing = nullptr;  // ExchangeExtras::before_storing
  std::string context;      // the message object sent before the question, never stored; empty: none
};

// One target asked until it answers or fails: retries inside, then the overflow rule and the plain
// request once each. On an answer the history is rewritten under the caller's lock.
bool AskTarget(const ChatTarget& target, std::string_view persona, const std::string& user,
               const std::string& path, Conversation& talk, const AnswerSettings& settings,
               std::int64_t deadline_ms, const TextRoute& route, ChatOutcome& out) {
  if (target.url.empty() || target.key.empty()) {
    // Nothing to ask: an entry with no address or no key is for 接口管理, not for the network.
    const std::string entry = target.entry_name.empty() ? std::string("（未选择）") : target.entry_name;
    out.failure = ReplyFailure::kNotConfigured;
    out.cause = "未配置接口：" + entry + (target.url.empty() ? " 没有接口地址" : " 没有密钥");
    return false;
  }
  TargetUse use;
  use.entry_name = target.entry_name;
  use.model = target.model;
  const std::int64_t started = sys::SteadyMs();
  const std::string headers = std::string(kRequestHeaders) + target.key;
  const std::string plain_id = target.url + "\n" + target.model;
  const std::vector<RequestMember> extra = ParseModelParameters(ReadModelParametersText(target.model));
  bool plain = PlainTargets().Has(plain_id);
  bool tried_plain = plain;
  bool streamed = settings.stream && !UnstreamedTargets().Has(plain_id);
  for (;;) {
    WebRequestOptions options;
    options.method = 1;
    options.headers = headers;
    options.body = BodyWithQuestion(RequestHead(target.model, plain, extra, streamed), persona, talk.history,
                                    talk.context, user);
    const PostResult reply =
        PostWithRetries(target.url, target.key, options, settings, deadline_ms, streamed, route, &use.usage);
    use.requests += reply.requests;
    const ReplyReading& r = reply.reading;
    if (reply.requests > 0 && r.failure == ReplyFailure::kNone) {
      const std::string answer = MaskKey(r.answer, target.key);
      std::string kept = answer;
      const bool keep = !talk.before_storing || (*talk.before_storing)(&kept);
      const std::string assistant = AssistantMessage(kept);
      // The history with the question, as sent, and the answer after it; the context stays out.
      std::string after;
      after.reserve(talk.history.size() + user.size() + 2 + assistant.size());
      after.append(talk.history);
      if (!talk.history.empty()) after.push_back(',');
      after.append(user);
      after.push_back(',');
      after.append(assistant);
      after.erase(0, KeepLastPairsStart(after, settings.history_rounds));
      // A failed write loses only this exchange from the history; the answer still goes out.
      if (!talk.unreadable && keep) WriteHistoryText(path, std::move(after));
      if (keep) talk.halved = false;  // written with the answer
      out.answer = answer;
      out.cut_at_length = r.cut_at_length;
      out.failure = ReplyFailure::kNone;
      out.answered_by = target.entry_name;
      use.elapsed_ms = sys::SteadyMs() - started;
      out.uses.push_back(std::move(use));
      return true;
    }
    if (r.failure == ReplyFailure::kTooLong && !talk.halved && !talk.history.empty() && !route.Committed()) {
      talk.halved_history = DropOldestHalf(talk.history);
      talk.history = talk.halved_history;
      talk.halved = true;
      continue;
    }
    if (r.failure == ReplyFailure::kParameterRejected && streamed && NamesStream(r.rejected_parameter) &&
        !route.Committed()) {
      streamed = false;
      if (UnstreamedTargets().Add(plain_id))
        Host().输出日志("接口 " + target.entry_name + " 的模型 " + target.model + " 不接受 " + r.rejected_parameter +
                        "：本次运行中请求不再带 stream、stream_options，回答整段读取");
      continue;
    }
    if (r.failure == ReplyFailure::kParameterRejected && !tried_plain && IsOptionalMember(r.rejected_parameter) &&
        !route.Committed()) {
      tried_plain = plain = true;
      if (PlainTargets().Add(plain_id))
        Host().输出日志("接口 " + target.entry_name + " 的模型 " + target.model + " 不接受 " + r.rejected_parameter +
                        "：本次运行中请求不再带 temperature、frequency_penalty、presence_penalty、response_format");
      continue;
    }
    out.failure = reply.requests == 0 ? ReplyFailure::kNetwork : r.failure;
    out.status = reply.error == kTransportOk ? reply.status : 0;
    out.provider_message = r.provider_message;
    out.cause = FailureCause(reply, use.requests, settings);
    use.failed = true;
    use.elapsed_ms = sys::SteadyMs() - started;
    out.uses.push_back(std::move(use));
    return false;
  }
}

// Failures another endpoint may not share; a refused conversation or content would be refused there too.
bool FallbackMayHelp(ReplyFailure f) {
  return f == ReplyFailure::kServerBusy || f == ReplyFailure::kNetwork || f == ReplyFailure::kRateLimited ||
         f == ReplyFailure::kModelUnavailable || f == ReplyFailure::kInvalidKey || f == ReplyFailure::kNoBalance ||
         f == ReplyFailure::kNotConfigured;
}

}  // namespace

void ForgetPlainRequestTargetsForTest() {
  PlainTargets().Clear();
  UnstreamedTargets().Clear();
}

std::string ShownAnswer(const ChatOutcome& outcome) {
  if (outcome.answer.empty() || !outcome.cut_at_length) return outcome.answer;
  return outcome.answer + kCutAnswerMarker;
}

std::string FailureNotice(const AnswerSettings& settings, const ChatOutcome& outcome) {
  if (settings.failure_hint.empty()) return "";
  if (!settings.show_failure_reason || outcome.failure == ReplyFailure::kNone) return settings.failure_hint;
  return settings.failure_hint + "（" + FailureReason(outcome.failure) + "）";
}

ChatOutcome RunChatExchange(std::string_view question, std::string_view group, std::string_view sender,
                            const ChatTarget& target, std::string_view persona,
                            const AnswerSettings& settings, std::int64_t deadline_ms,
                            const ExchangeExtras& extras) {
  const std::int64_t started = sys::SteadyMs();
  const std::string path = HistoryPath(group, sender);
  // Held across read, request and rewrite: a second question of the pair waits, so neither
  // exchange is lost from the history.
  HistoryLock lock(path);

  // Served from memory as it stands: the kept part is a view into it, copied only into the body.
  // A history that is there but cannot be read is asked without and never rewritten from nothing.
  bool unreadable = false;
  std::int64_t age_s = 0;
  const std::shared_ptr<const std::string> stored = ReadHistoryShared(path, &unreadable, &age_s);
  Conversation talk;
  talk.unreadable = unreadable;
  if (extras.before_storing) talk.before_storing = &extras.before_storing;
  // A conversation left longer than the expiry starts afresh: the answer's rewrite replaces it.
  const bool expired = settings.expiry_minutes > 0 && age_s > settings.expiry_minutes * 60LL;
  talk.history = stored && !expired ? std::string_view(*stored) : std::string_view();
  if (!extras.context.empty()) talk.context = UserMessage(extras.context);
  talk.history.remove_prefix(KeepLastPairsStart(talk.history, settings.history_rounds));
  const std::string user = UserMessage(question);
  ChatOutcome out;
  const TextRoute route{&extras.on_text, started, &out};
  bool answered = AskTarget(target, persona, user, path, talk, settings, deadline_ms, route, out);
  // What members have read stays the start of the answer: no other endpoint writes its end.
  if (!answered && !settings.fallback_endpoint.empty() && FallbackMayHelp(out.failure) && !route.Committed() &&
      sys::SteadyMs() < deadline_ms) {
    ChatTarget fallback =
        ResolveChatTarget(settings.fallback_endpoint, settings.fallback_key, settings.fallback_model);
    // Without its own key or model the fallback uses the account's.
    if (settings.fallback_key.empty()) fallback.key = target.key;
    if (settings.fallback_model.empty()) fallback.model = target.model;
    if (fallback.url.empty()) {
      out.cause += "；备用接口 " + settings.fallback_endpoint + " 没有对应的条目";
    } else {
      const std::string own_cause = out.cause;
      answered = AskTarget(fallback, persona, user, path, talk, settings, deadline_ms, route, out);
      out.by_fallback = answered;
      out.cause = answered ? std::string() : own_cause + "；备用 " + fallback.entry_name + "：" + out.cause;
      if (answered) out.fallback_reason = own_cause;
    }
  }
  if (answered) {
    out.cause.clear();
    out.provider_message.clear();
    out.status = 0;
  }
  for (const TargetUse& use : out.uses) {
    if (!use.usage.present) continue;
    out.usage.present = true;
    out.usage.prompt_tokens += use.usage.prompt_tokens;
    out.usage.completion_tokens += use.usage.completion_tokens;
  }
  // What was dropped stays out, or every later question would overflow again.
  if (talk.halved && !talk.unreadable) WriteHistoryText(path, std::move(talk.halved_history));
  return out;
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
