// The reply reader: every answer and error shape that the usual endpoints send, read into one result.
// Pure: nothing here touches the network, files or settings, so one table test covers both targets.
#include "conversation/reply_reader.h"

#include <cstddef>
#include <initializer_list>
#include <string>

#include "conversation/chat_exchange.h"
#include "conversation/reply_rules.h"
#include "formats/gbk_text.h"
#include "formats/json.h"
#include "formats/json_model.h"
#include "web/header_text.h"

namespace zevrin {

const char* FailureReason(ReplyFailure failure) {
  switch (failure) {
    case ReplyFailure::kNone: return "";
    case ReplyFailure::kInvalidKey: return "密钥无效";
    case ReplyFailure::kNoBalance: return "余额不足";
    case ReplyFailure::kRateLimited: return "请求过于频繁";
    case ReplyFailure::kModelUnavailable: return "模型不可用";
    case ReplyFailure::kContentBlocked: return "内容被拦截";
    case ReplyFailure::kTooLong: return "对话过长";
    case ReplyFailure::kParameterRejected: return "参数不被接受";
    case ReplyFailure::kServerBusy: return "服务繁忙";
    case ReplyFailure::kNetwork: return "网络错误";
    case ReplyFailure::kNoAnswer: return "未生成回答";
    case ReplyFailure::kNotConfigured: return "未配置接口";
  }
  return "";
}

namespace {

using reply_rules::Choice;
using reply_rules::ErrorInfo;

constexpr std::size_t kMessageChars = 300;

bool IsTokenChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
         c == '.';
}

// A run of ASCII that reads as a secret: a provider's key prefix, or a long mix of letters and digits
// (GLM's "<id>.<secret>", bare hex keys). Dashes end a long run, so request ids (UUIDs) stay readable.
bool LooksLikeKey(std::string_view run) {
  for (std::string_view prefix : {"sk-", "sk_", "AIza", "gsk_", "xai-", "key-", "ak-", "pk-"}) {
    if (run.size() >= 12 && run.substr(0, prefix.size()) == prefix) return true;
  }
  if (run.size() < 32) return false;
  bool letter = false, digit = false;
  for (char c : run) {
    if (c == '-') return false;
    if (c >= '0' && c <= '9') digit = true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
  }
  return letter && digit;
}

std::string MaskRun(std::string_view run) {
  const std::size_t shown = run.size() > 4 ? 4 : 0;
  std::string out(run.size() - shown, '*');
  out.append(run.substr(run.size() - shown));
  return out;
}

std::string MaskKeyLikeTokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsTokenChar(c)) {
      const std::size_t w = gbk::CharWidthAt(text, i);
      out.append(text.substr(i, w));
      i += w;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && IsTokenChar(static_cast<unsigned char>(text[end]))) ++end;
    std::string_view run = text.substr(i, end - i);
    // A sentence's full stop after a key is not part of it.
    std::size_t trailing = 0;
    while (trailing < run.size() && run[run.size() - 1 - trailing] == '.') ++trailing;
    run.remove_suffix(trailing);
    out.append(LooksLikeKey(run) ? MaskRun(run) : std::string(run));
    out.append(trailing, '.');
    i = end;
  }
  return out;
}

// One line of at most kMessageChars characters, the configured key and key-like tokens masked.
std::string OneLine(std::string_view text, std::string_view key) {
  std::string masked = MaskKeyLikeTokens(MaskKey(text, key));
  std::string line;
  line.reserve(masked.size());
  std::size_t chars = 0;
  bool blank = false;
  for (std::size_t i = 0; i < masked.size() && chars < kMessageChars;) {
    const std::size_t w = gbk::CharWidthAt(masked, i);
    const char c = masked[i];
    if (w == 1 && (c == '\r' || c == '\n' || c == '\t' || c == ' ')) {
      blank = !line.empty();
      ++i;
      continue;
    }
    if (blank) {
      line.push_back(' ');
      ++chars;
      blank = false;
      if (chars >= kMessageChars) break;
    }
    line.append(masked, i, w);
    ++chars;
    i += w;
  }
  return line;
}

bool Has(std::string_view lower, std::string_view needle) {
  return gbk::Find(lower, header_text::AsciiLower(needle)) != std::string_view::npos;
}

bool HasAny(std::string_view lower, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles)
    if (Has(lower, n)) return true;
  return false;
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set)
    if (value == s) return true;
  return false;
}

ErrorInfo ErrorOf(const JsonNode& root) {
  ErrorInfo e;
  JsonNode base = root;
  // Gemini's OpenAI-compatible endpoint wraps its error in an array.
  if (root.value() != nullptr && root.value()->kind == JsonKind::kArray) base = root.ChildAt("", 0);
  const std::string error_text = base.TextAt("error");
  if (!error_text.empty()) {  // Ollama, vLLM's older replies: "error" as text
    e.present = true;
    e.message = error_text;
    e.code = base.TextAt("code");
    return e;
  }
  if (base.CountAt("error") > 0) {
    e.present = true;
    e.message = base.TextAt("error.message");
    if (e.message.empty()) e.message = base.TextAt("error.msg");
    e.code = base.TextAt("error.code");
    e.type = base.TextAt("error.type");
    if (e.type.empty()) e.type = base.TextAt("error.status");
    e.param = base.TextAt("error.param");
    if (e.code.empty()) e.code = base.TextAt("error.innererror.code");
    return e;
  }
  // DashScope {"code","message","request_id"}, SiliconFlow {"code":30011,"message"}, {"msg"},
  // vLLM {"object":"error","message"}, FastAPI-style {"detail"}.
  e.code = base.TextAt("code");
  e.message = base.TextAt("message");
  if (e.message.empty()) e.message = base.TextAt("msg");
  if (e.message.empty()) e.message = base.TextAt("detail");
  if (e.message.empty()) e.message = base.TextAt("error_msg");
  e.type = base.TextAt("type");
  e.present = !e.message.empty() || (!e.code.empty() && e.code != "0" && e.code != "200");
  return e;
}

// The title of an HTML page, else its text with the tags left out.
std::string HtmlText(std::string_view text) {
  const std::string lower = header_text::AsciiLower(text);
  const std::size_t open = lower.find("<title");
  if (open != std::string::npos) {
    const std::size_t start = lower.find('>', open);
    const std::size_t end = lower.find("</title", open);
    if (start != std::string::npos && end != std::string::npos && start < end)
      return std::string(text.substr(start + 1, end - start - 1));
  }
  std::string out;
  bool in_tag = false;
  for (std::size_t i = 0; i < text.size() && out.size() < 4 * kMessageChars;) {
    const std::size_t w = gbk::CharWidthAt(text, i);
    if (w == 1 && text[i] == '<') in_tag = true;
    if (!in_tag) out.append(text.substr(i, w));
    if (w == 1 && text[i] == '>') {
      in_tag = false;
      out.push_back(' ');
    }
    i += w;
  }
  return out;
}

// Optional members a 400 may name; the exchange can ask again without them.
constexpr std::string_view kOptionalMembers[] = {"temperature", "frequency_penalty", "presence_penalty",
                                                 "response_format"};

// `word` in the text with no letter, digit or '_' right before or after it: "upstream" or
// "streamline" do not name the stream member.
bool HasWord(std::string_view lower, std::string_view word) {
  for (std::size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const bool open_before = at == 0 || !IsTokenChar(static_cast<unsigned char>(lower[at - 1])) || lower[at - 1] == '.';
    const std::size_t end = at + word.size();
    const bool open_after = end == lower.size() || !IsTokenChar(static_cast<unsigned char>(lower[end])) ||
                            lower[end] == '.';
    if (open_before && open_after) return true;
  }
  return false;
}

std::string NamedOptionalMember(const ErrorInfo& e, std::string_view lower) {
  for (std::string_view m : kOptionalMembers)
    if (e.param == m) return e.param;
  for (std::string_view m : kOptionalMembers)
    if (Has(lower, m)) return std::string(m);
  // The streaming members: the exchange asks once more without them.
  if (e.param == kStreamOptionsMember || Has(lower, kStreamOptionsMember)) return kStreamOptionsMember;
  if (e.param == kStreamMember || HasWord(lower, kStreamMember) || HasWord(lower, "streaming")) return kStreamMember;
  return "";
}

bool SaysTooLong(const ErrorInfo& e, std::string_view lower) {
  if (IsOneOf(e.code, {"context_length_exceeded", "string_above_max_length", "1261", "20015"}) ||
      e.type == "context_length_exceeded")
    return true;
  return HasAny(lower, {"maximum context length", "context_length_exceeded", "context length",
                        "context window", "exceeded model token limit", "model max length exceeded",
                        "exceeds the maximum number of tokens", "maximum number of tokens allowed",
                        "range of input length", "input length should be", "max_seq_len",
                        "prompt is too long", "input is too long", "too many tokens", "is too long and exceeds",
                        "reduce the length", "超长", "超过最大长度", "超出最大长度", "长度超过"});
}

// What the body names, whatever the status: -1 (as kNone) when it names nothing we know.
ReplyFailure ClassifyBody(int status, const ErrorInfo& e, std::string_view lower, std::string* parameter) {
  const std::string code = header_text::AsciiLower(e.code);
  const std::string type = header_text::AsciiLower(e.type);
  // Billing first: several providers send it as 429, 403 or 400, where it would read as a rate limit,
  // a key or a request fault.
  if (IsOneOf(code, {"insufficient_quota", "arrearage", "1113", "1304", "1308", "1310", "30001", "30011",
                     "billing_hard_limit_reached", "billing_not_active", "insufficient_balance",
                     "insufficient_user_quota"}) ||
      IsOneOf(type, {"insufficient_quota", "exceeded_current_quota_error", "insufficient_balance", "billing_error"}) ||
      HasAny(lower, {"insufficient balance", "insufficient_quota", "insufficient account balance",
                     "exceeded current quota", "arrearage", "overdue-payment", "credit balance is too low",
                     "insufficient credits", "欠费", "余额不足"}))
    return ReplyFailure::kNoBalance;
  // Moderation before the key: OpenRouter sends a flagged input as 403.
  if (IsOneOf(code, {"content_filter", "content_policy_violation", "datainspectionfailed",
                     "data_inspection_failed", "1301", "responsibleaipolicyviolation"}) ||
      IsOneOf(type, {"content_filter", "content_filter_error"}) ||
      HasAny(lower, {"content management policy", "inappropriate content", "considered high risk",
                     "input was flagged", "flagged by", "requires moderation", "不安全或敏感内容"}))
    return ReplyFailure::kContentBlocked;
  // A region that is not served, or a key that may not use this model: the key itself is fine, and
  // another endpoint may serve the question.
  if (IsOneOf(code, {"unsupported_country_region_territory", "accessdenied.unpurchased", "model_access_denied",
                     "1311"}) ||
      HasAny(lower, {"country, region, or territory not supported", "location is not supported",
                     "not available in your region", "access to model denied", "access to the model",
                     "access to this model", "permission to use the specified model", "does not have access to model"}))
    return ReplyFailure::kModelUnavailable;
  if (IsOneOf(code, {"invalid_api_key", "invalidapikey", "1000", "1001", "1002", "1003", "1004", "1110", "1111",
                     "1112", "1120", "1121", "1220", "account_deactivated", "api_key_invalid"}) ||
      IsOneOf(type, {"authentication_error", "invalid_authentication_error", "permission_denied_error",
                     "unauthenticated", "permission_denied", "permission_error"}) ||
      HasAny(lower, {"incorrect api key", "invalid api key", "api key not valid", "invalid_api_key",
                     "invalid token", "authentication fails"}))
    return ReplyFailure::kInvalidKey;
  // A server fault that merely mentions a length is no reason to drop half the history.
  if (status < 500 && SaysTooLong(e, lower)) return ReplyFailure::kTooLong;
  if (IsOneOf(code, {"model_not_found", "deploymentnotfound", "modelnotfound", "1211", "1221", "1222", "20012"}) ||
      ((Has(lower, "model") || Has(lower, "deployment")) &&
       HasAny(lower, {"not found", "does not exist", "not exist", "不存在", "no endpoints found"})))
    return ReplyFailure::kModelUnavailable;
  if (IsOneOf(type, {"server_error", "engine_overloaded_error", "unavailable", "overloaded_error"}) ||
      code == "server_error" || Has(lower, "overloaded"))
    return ReplyFailure::kServerBusy;
  if (IsOneOf(code, {"rate_limit_exceeded", "1302", "1303", "1305", "throttling", "throttling.ratequota",
                     "resource_exhausted"}) ||
      IsOneOf(type, {"rate_limit_reached_error", "rate_limit_error", "resource_exhausted", "requests"}))
    return ReplyFailure::kRateLimited;
  if (status < 500) {
    *parameter = NamedOptionalMember(e, lower);
    if (!parameter->empty()) return ReplyFailure::kParameterRejected;
  }
  return ReplyFailure::kNone;
}

// The body says first; the status only where the body names nothing.
ReplyFailure Classify(int status, const ErrorInfo& e, std::string_view lower, std::string* parameter) {
  const ReplyFailure said = ClassifyBody(status, e, lower, parameter);
  if (said != ReplyFailure::kNone) return said;
  if (status == 402) return ReplyFailure::kNoBalance;
  if (status == 401 || status == 403) return ReplyFailure::kInvalidKey;
  if (status == 413) return ReplyFailure::kTooLong;
  if (status == 404) return ReplyFailure::kModelUnavailable;
  if (status == 429) return ReplyFailure::kRateLimited;
  if (status >= 500 || status == 408) return ReplyFailure::kServerBusy;
  if (status >= 400) {
    *parameter = e.param;
    return ReplyFailure::kParameterRejected;
  }
  return ReplyFailure::kNoAnswer;
}

// The tree is walked directly: an ordinary reply then costs no more lookups than the content itself.
template <std::size_t N>
const JsonValue* Member(const JsonValue* obj, const char16_t (&name)[N]) {
  if (obj == nullptr || obj->kind != JsonKind::kObject) return nullptr;
  const long long at = JsonFindMember(*obj, name, N - 1);
  return at < 0 ? nullptr : &obj->members()[at].value;
}

const JsonValue* Item(const JsonValue* arr, std::uint32_t i) {
  if (arr == nullptr || arr->kind != JsonKind::kArray || i >= arr->n) return nullptr;
  return &arr->items()[i];
}

bool NonEmptyString(const JsonValue* v) { return v != nullptr && v->kind == JsonKind::kString && v->n > 0; }

template <std::size_t N>
bool StringIs(const JsonValue* v, const char16_t (&text)[N]) {
  if (v == nullptr || v->kind != JsonKind::kString || v->n != N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (v->str()[i] != text[i]) return false;
  return true;
}

std::string Text(const JsonValue* v) { return v == nullptr ? std::string() : JsonNode(v).TextAt(""); }

// A token count: a whole non-negative integer of at most 15 digits. Fractions, signs, texts and
// huge values are no count at all, so a reply that reports only such numbers reports no usage.
bool Count(const JsonValue* v, std::int64_t* out) {
  if (v == nullptr || v->kind != JsonKind::kInteger || v->n == 0 || v->n > 15) return false;
  std::int64_t n = 0;
  for (std::uint32_t i = 0; i < v->n; ++i) {
    const char c = v->num()[i];
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return true;
}

void ReadUsage(const JsonValue* root, ReplyUsage* usage) {
  const JsonValue* u = Member(root, u"usage");
  // Kimi's stream reports it inside its last choice.
  if (u == nullptr || u->kind != JsonKind::kObject) u = Member(Item(Member(root, u"choices"), 0), u"usage");
  if (u == nullptr || u->kind != JsonKind::kObject) return;
  std::int64_t prompt = 0, completion = 0;
  bool have_prompt = Count(Member(u, u"prompt_tokens"), &prompt);
  bool have_completion = Count(Member(u, u"completion_tokens"), &completion);
  if (!have_prompt && !have_completion) {
    have_prompt = Count(Member(u, u"input_tokens"), &prompt);
    have_completion = Count(Member(u, u"output_tokens"), &completion);
  }
  if (!have_prompt && !have_completion) return;
  usage->present = true;
  usage->prompt_tokens = prompt;
  usage->completion_tokens = completion;
}

// `content` as text, or as an array of parts whose text parts are joined.
void AppendContent(const JsonValue* content, std::string* out) {
  if (content == nullptr) return;
  if (content->kind == JsonKind::kString) {
    out->append(Text(content));
    return;
  }
  if (content->kind != JsonKind::kArray) return;
  for (std::uint32_t i = 0; i < content->n; ++i) {
    const JsonValue* part = Item(content, i);
    const JsonValue* type = Member(part, u"type");
    if (type != nullptr && !StringIs(type, u"text") && !StringIs(type, u"output_text")) continue;
    out->append(Text(Member(part, u"text")));
  }
}

// `delta` names the member that holds the message: "message", or "delta" in a stream chunk.
void ReadChoice(const JsonValue* root, bool delta, Choice* c) {
  const JsonValue* choices = Member(root, u"choices");
  if (choices == nullptr) {
    // Ollama's own /api/chat: the message at the top.
    const JsonValue* message = Member(root, u"message");
    if (message == nullptr || message->kind != JsonKind::kObject) return;
    c->present = true;
    AppendContent(Member(message, u"content"), &c->content);
    if (NonEmptyString(Member(message, u"thinking"))) c->reasoning = true;
    if (StringIs(Member(root, u"done_reason"), u"length")) c->finish_reason = "length";
    return;
  }
  const JsonValue* first = Item(choices, 0);
  if (first == nullptr) return;
  c->present = true;
  const JsonValue* message = delta ? Member(first, u"delta") : Member(first, u"message");
  AppendContent(Member(message, u"content"), &c->content);
  const JsonValue* refusal = Member(message, u"refusal");
  if (NonEmptyString(refusal)) c->refusal.append(Text(refusal));
  const JsonValue* finish = Member(first, u"finish_reason");
  if (NonEmptyString(finish)) c->finish_reason = Text(finish);
  if (NonEmptyString(Member(message, u"reasoning_content")) || NonEmptyString(Member(message, u"reasoning")))
    c->reasoning = true;
}

}  // namespace

namespace reply_rules {

std::string WithoutReasoning(std::string text) {
  constexpr std::string_view kOpen = "<think>", kClose = "</think>";
  if (text.find("think>") == std::string::npos) return text;  // the common case, at memchr speed
  const std::size_t first_open = gbk::Find(text, kOpen);
  const std::size_t first_close = gbk::Find(text, kClose);
  if (first_open == std::string::npos && first_close == std::string::npos) return text;
  if (first_close != std::string::npos && (first_open == std::string::npos || first_close < first_open))
    text.erase(0, first_close + kClose.size());
  for (std::size_t open; (open = gbk::Find(text, kOpen)) != std::string::npos;) {
    const std::size_t close = gbk::Find(text, kClose, open);
    // An unclosed block was cut short: all of it is reasoning.
    text.erase(open, close == std::string::npos ? std::string::npos : close + kClose.size() - open);
  }
  // What stood between the reasoning and the answer.
  const std::size_t start = text.find_first_not_of(" \r\n\t");
  if (start == std::string::npos) return "";
  text.erase(0, start);
  return text;
}

bool SaysEventStream(std::string_view headers) {
  return header_text::AsciiLower(headers).find("text/event-stream") != std::string::npos;
}

bool IsEventStream(std::string_view headers, std::string_view text) {
  for (std::string_view field : kEventStreamFields)
    if (text.substr(0, field.size()) == field) return true;
  return SaysEventStream(headers) && text.find("data:") != std::string_view::npos;
}

void EventLines::Line(std::string_view line) {
  if (ended_ || line.substr(0, 5) != "data:") return;  // event:, id:, retry:, comments, blank lines
  line.remove_prefix(5);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (line == "[DONE]") {
    ended_ = true;
    return;
  }
  if (!doc_.Load(line)) return;
  any_ = true;  // a chunk that says nothing still makes this a stream, one without an answer
  const JsonNode root = doc_.Root();
  // OpenRouter sends a failure mid-stream as a chunk with choices and an error beside them.
  const JsonValue* error = Member(root.value(), u"error");
  const bool names_error = error != nullptr && (error->kind == JsonKind::kObject || error->kind == JsonKind::kString);
  if (Member(root.value(), u"choices") == nullptr || names_error) {
    const ErrorInfo e = ErrorOf(root);
    if (e.present) {  // an error event counts as the reply
      error_ = e;
      ended_ = true;
      return;
    }
  }
  Choice chunk;
  ReadChoice(root.value(), true, &chunk);
  if (chunk.content.empty() && chunk.refusal.empty()) ReadChoice(root.value(), false, &chunk);
  choice_.present = choice_.present || chunk.present;
  choice_.content += chunk.content;
  choice_.refusal += chunk.refusal;
  choice_.reasoning = choice_.reasoning || chunk.reasoning;
  if (!chunk.finish_reason.empty()) choice_.finish_reason = chunk.finish_reason;
  ReadUsage(root.value(), &usage_);
}

ReplyReading Conclude(int status, bool readable, Choice& choice, const ErrorInfo& error, const ReplyUsage& usage,
                      std::string_view key) {
  ReplyReading r;
  r.usage = usage;
  const bool ok_status = status >= 200 && status < 300;
  if (ok_status && (!choice.content.empty() || !choice.refusal.empty()) && choice.finish_reason != "content_filter" &&
      !error.present) {
    r.answer = WithoutReasoning(std::move(choice.content.empty() ? choice.refusal : choice.content));
    if (!r.answer.empty()) {
      r.cut_at_length = choice.finish_reason == "length";
      return r;
    }
  }

  const std::string lower = header_text::AsciiLower(error.message);
  if (!readable && ok_status) {
    r.failure = ReplyFailure::kNetwork;  // a 200 that is no reply at all (a portal page, junk, nothing)
  } else if (error.present || !ok_status) {
    r.failure = Classify(status, error, lower, &r.rejected_parameter);
  } else if (choice.finish_reason == "content_filter") {
    r.failure = ReplyFailure::kContentBlocked;
  } else {
    r.failure = ReplyFailure::kNoAnswer;  // empty content, only reasoning, or a budget spent on reasoning
  }
  r.retry_helps = r.failure == ReplyFailure::kRateLimited || r.failure == ReplyFailure::kServerBusy;
  std::string message = error.message;
  if (message.empty() && !error.code.empty()) message = error.code;
  // Nothing from the provider to quote: say what came instead.
  if (message.empty() && choice.reasoning) message = "只有推理内容，没有回答";
  if (message.empty() && choice.finish_reason == "length") message = "长度已用完，回答为空";
  r.provider_message = OneLine(message, key);
  return r;
}

void FailIfBrokenOff(const EventLines& lines, ReplyReading* reading) {
  if (reading->failure != ReplyFailure::kNone || lines.ended() || !lines.choice().finish_reason.empty()) return;
  ReplyReading broken;
  broken.usage = reading->usage;
  broken.failure = ReplyFailure::kNetwork;
  broken.retry_helps = true;
  broken.provider_message = "流式回答中途断开（没有结束标记）";
  *reading = std::move(broken);
}

}  // namespace reply_rules

ReplyReading ReadReply(int status, std::string_view headers, const Bytes& body, std::string_view key) {
  std::string_view raw = body;
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  const std::size_t lead = raw.find_first_not_of(" \t\r\n");
  raw.remove_prefix(lead == std::string_view::npos ? raw.size() : lead);
  const std::string text = RecodeBytes(raw);

  Choice choice;
  ErrorInfo error;
  ReplyUsage usage;
  bool readable = false;
  if (text.empty()) {
    // Nothing to read: the status alone tells.
  } else if (text[0] != '{' && text[0] != '[' && reply_rules::IsEventStream(headers, text)) {
    reply_rules::EventLines lines;
    for (std::size_t pos = 0; pos < text.size() && !lines.ended();) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string_view line = std::string_view(text).substr(pos, end - pos);
      pos = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.Line(line);
    }
    readable = lines.readable();
    error = lines.error();
    usage = lines.usage();
    ReplyReading r = reply_rules::Conclude(status, readable, lines.choice(), error, usage, key);
    reply_rules::FailIfBrokenOff(lines, &r);
    return r;
  } else {
    JsonDocument doc;
    if (doc.Load(text)) {
      readable = true;
      const JsonNode root = doc.Root();
      ReadChoice(root.value(), false, &choice);
      ReadUsage(root.value(), &usage);
      if (choice.content.empty() && choice.refusal.empty()) error = ErrorOf(root);
    } else {
      const std::string lower = header_text::AsciiLower(text.substr(0, 64));
      error.message = lower.find("<html") != std::string::npos || lower.find("<!doctype") != std::string::npos ||
                              lower.find("<head") != std::string::npos
                          ? HtmlText(text)
                          : gbk::Head(text, 8 * kMessageChars);
    }
  }
  return reply_rules::Conclude(status, readable, choice, error, usage, key);
}

}  // namespace zevrin
