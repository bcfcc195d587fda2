// The reply reader against the shapes the providers document: answers in their forms, every error
// body, reasoning, streams, and the provider's message masked and kept to one short line.
#include "conversation/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation/chat_exchange.h"
#include "formats/gbk_text.h"
#include "peers/peer_json.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// This key goes into every reading, as the secret that must not come back in a provider's message.
// It has 33 characters, so its masked form is 29 stars followed by 1234.
constexpr char kKey[] = "sk-CONFIGUREDabcdefghijklmnop1234";
using F = ReplyFailure;

// One reply and the whole reading expected of it. The last three fields have defaults, and since
// the rows are filled by position, a row that expects a rejected parameter has to spell out the
// headers and the cut flag before it.
struct Row {
  const char* name;
  int status;
  const char* body;         // UTF-8, as sent
  // Compared on failures too, so an empty value also demands that no leftover text, such as
  // reasoning, is passed off as an answer.
  const char* answer;       // UTF-8; empty: a failure is expected
  ReplyFailure failure;
  // This is looked for after masking, flattening and shortening, so it has to be a piece of the
  // message that those steps leave alone.
  const char* message;      // UTF-8, part of the provider's message ("" when not checked)
  // In the table this is true exactly for the kRateLimited and kServerBusy rows. A 429 that means
  // an empty balance or a used-up daily quota is false, as asking again cannot help.
  bool retry;
  // Left empty in nearly all rows. The row with an error event in a stream has no headers either,
  // so there the body alone has to show that it is a stream.
  const char* headers = "";
  // True only where there is an answer that was cut. The row whose budget went on reasoning also
  // ends with "length", but it has no answer and expects false.
  bool cut = false;
  // Checked in every row, so the default demands that no parameter is named when the failure is of
  // another kind.
  const char* parameter = "";
};

// The status alone does not settle the failure. A 429 appears as kNoBalance, kRateLimited and
// kServerBusy, and a 200 can carry a quota error; what the body names decides. The 500 that
// mentions a context length goes the other way: it stays kServerBusy, so that a passing fault is
// not taken for a history that is too long. The first row must stay first, because the usage test
// reads its token counts through kRows[0]. The Kimi token limit row needs the raw string delimiter
// j, since its message holds a closing parenthesis followed by a quote.
const Row kRows[] = {
    // --- answers ---
    {"OpenAI ordinary", 200,
     R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Hello!","refusal":null},"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":3,"total_tokens":12}})",
     "Hello!", F::kNone, "", false},
    {"OpenAI refusal is the answer", 200,
     R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"I'm sorry, I can't help with that."},"finish_reason":"stop"}]})",
     "I'm sorry, I can't help with that.", F::kNone, "", false},
    {"content as parts", 200,
     R"({"choices":[{"message":{"role":"assistant","content":[{"type":"text","text":"part one, "},{"type":"image_url","image_url":{"url":"x"}},{"type":"text","text":"part two"}]},"finish_reason":"stop"}]})",
     "part one, part two", F::kNone, "", false},
    {"cut at length", 200,
     R"({"choices":[{"message":{"role":"assistant","content":"The first half"},"finish_reason":"length"}]})",
     "The first half", F::kNone, "", false, "", true},
    {"DeepSeek reasoner: reasoning_content never the answer", 200,
     R"({"choices":[{"message":{"role":"assistant","reasoning_content":"Let me think...","content":"42"},"finish_reason":"stop"}]})",
     "42", F::kNone, "", false},
    {"Ollama/vLLM think block removed", 200,
     u8R"({"choices":[{"message":{"role":"assistant","content":"<think>\n用户问好，我应该回应。\n</think>\n\n你好！"},"finish_reason":"stop"}]})",
     u8"你好！", F::kNone, "", false},
    {"a lone closing think tag ends the reasoning", 200,
     R"({"choices":[{"message":{"content":"Okay, the user wants a joke.\n</think>\n\nWhy did the chicken cross the road?"},"finish_reason":"stop"}]})",
     "Why did the chicken cross the road?", F::kNone, "", false},
    {"byte-order mark and blank lines", 200,
     "\xEF\xBB\xBF\r\n\r\n{\"choices\":[{\"message\":{\"content\":\"ok\"}}]}", "ok", F::kNone, "", false},
    {"event stream although none was asked", 200,
     "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n"
     "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"hmm\"}}]}\n\n"
     "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n"
     "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"stop\"}]}\n\n"
     "data: [DONE]\n\ndata: {\"choices\":[{\"delta\":{\"content\":\" after done\"}}]}\n\n",
     "Hello", F::kNone, "", false, "Content-Type: text/event-stream\r\n"},
    {"Ollama native chat", 200, R"({"model":"qwen3","message":{"role":"assistant","content":"hi"},"done":true})", "hi",
     F::kNone, "", false},

    // --- key ---
    {"OpenAI 401 invalid_api_key", 401,
     R"({"error":{"message":"Incorrect API key provided: sk-proj-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})",
     "", F::kInvalidKey, "Incorrect API key provided: ****", false},
    {"Gemini key as 400 in an array", 400,
     R"([{"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}}])",
     "", F::kInvalidKey, "API key not valid", false},
    {"DashScope InvalidApiKey", 401,
     R"({"code":"InvalidApiKey","message":"Invalid API-key provided.","request_id":"a1b2c3d4-0000-1111-2222-333344445555"})",
     "", F::kInvalidKey, "Invalid API-key provided.", false},
    {"GLM 1002 token", 401, u8R"({"error":{"code":"1002","message":"Authorization Token非法，请确认Authorization Token正确传递。"}})",
     "", F::kInvalidKey, u8"Authorization Token非法", false},
    {"SiliconFlow invalid token", 401, "\"Invalid token\"", "", F::kInvalidKey, "", false},

    // --- balance: never retried, also as 429 or 403 ---
    {"OpenAI insufficient_quota as 429", 429,
     R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details.","type":"insufficient_quota","param":null,"code":"insufficient_quota"}})",
     "", F::kNoBalance, "You exceeded your current quota", false},
    {"DeepSeek 402", 402,
     R"({"error":{"message":"Insufficient Balance","type":"unknown_error","param":null,"code":"invalid_request_error"}})",
     "", F::kNoBalance, "Insufficient Balance", false},
    {"DashScope Arrearage", 400,
     R"({"code":"Arrearage","message":"Access denied, please make sure your account is in good standing.","request_id":"r-1"})",
     "", F::kNoBalance, "Access denied", false},
    {"Kimi exceeded_current_quota_error as 429", 429,
     R"({"error":{"message":"Your account org-x<ak-y> is not active, organization exceeded current quota, please check your plan and billing details","type":"exceeded_current_quota_error"}})",
     "", F::kNoBalance, "is not active", false},
    {"GLM 1113 as 429", 429, u8R"({"error":{"code":"1113","message":"您的账户已欠费，请充值后重试。"}})", "", F::kNoBalance,
     u8"您的账户已欠费", false},
    {"SiliconFlow 30011", 403,
     R"({"code":30011,"message":"Sorry, your account balance is insufficient for this model.","data":null})", "",
     F::kNoBalance, "balance is insufficient", false},
    {"OpenRouter 402 credits", 402,
     R"({"error":{"code":402,"message":"This request requires more credits, or fewer max_tokens."}})", "",
     F::kNoBalance, "more credits", false},

    // --- rate limits and busy servers: retried ---
    {"OpenAI rate limit", 429,
     R"({"error":{"message":"Rate limit reached for gpt-4o in organization org-abc on requests per min (RPM): Limit 3, Used 3.","type":"requests","param":null,"code":"rate_limit_exceeded"}})",
     "", F::kRateLimited, "Rate limit reached", true},
    {"Kimi rate_limit_reached_error", 429,
     R"({"error":{"message":"Your account org-x request reached max request: 3, please try again after 1 seconds","type":"rate_limit_reached_error"}})",
     "", F::kRateLimited, "reached max request", true},
    {"Gemini RESOURCE_EXHAUSTED", 429,
     R"([{"error":{"code":429,"message":"Resource has been exhausted (e.g. check quota).","status":"RESOURCE_EXHAUSTED"}}])",
     "", F::kRateLimited, "Resource has been exhausted", true},
    {"DeepSeek 503 overloaded", 503, R"({"error":{"message":"Server overloaded, please retry shortly.","type":"server_error"}})",
     "", F::kServerBusy, "Server overloaded", true},
    {"proxy 502 page", 502,
     "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body><center><h1>502 Bad Gateway</h1></center></body></html>",
     "", F::kServerBusy, "502 Bad Gateway", true},
    {"plain-text 500", 500, "Internal Server Error\n", "", F::kServerBusy, "Internal Server Error", true},
    {"529 without a body", 529, "", "", F::kServerBusy, "", true},

    // --- model ---
    {"Ollama model not pulled", 404, R"({"error":"model \"qwen3:8b\" not found, try pulling it first"})", "",
     F::kModelUnavailable, "not found, try pulling it first", false},
    {"vLLM model does not exist", 404,
     R"({"object":"error","message":"The model `gpt-x` does not exist.","type":"NotFoundError","param":null,"code":404})",
     "", F::kModelUnavailable, "does not exist", false},
    {"Azure DeploymentNotFound", 404,
     R"({"error":{"code":"DeploymentNotFound","message":"The API deployment for this resource does not exist."}})", "",
     F::kModelUnavailable, "API deployment", false},
    {"SiliconFlow 20012 as 400", 400, R"({"code":20012,"message":"Model does not exist. Please check it carefully.","data":null})",
     "", F::kModelUnavailable, "Model does not exist", false},
    {"OpenRouter no endpoints", 404, R"({"error":{"message":"No endpoints found for qwen/qwen3-x.","code":404}})", "",
     F::kModelUnavailable, "No endpoints found", false},

    // --- content filters ---
    {"Azure content_filter 400", 400,
     R"({"error":{"message":"The response was filtered due to the prompt triggering Azure OpenAI's content management policy.","type":null,"param":"prompt","code":"content_filter","status":400,"innererror":{"code":"ResponsibleAIPolicyViolation"}}})",
     "", F::kContentBlocked, "content management policy", false},
    {"finish_reason content_filter", 200,
     R"({"choices":[{"message":{"role":"assistant","content":null},"finish_reason":"content_filter"}]})", "",
     F::kContentBlocked, "", false},
    {"DashScope data_inspection_failed", 400,
     R"({"error":{"code":"data_inspection_failed","param":null,"message":"Input data may contain inappropriate content.","type":"data_inspection_failed"}})",
     "", F::kContentBlocked, "inappropriate content", false},
    {"GLM 1301", 400, u8R"({"error":{"code":"1301","message":"系统检测到输入或生成内容可能包含不安全或敏感内容，请您避免输入易产生敏感内容的提示语，感谢您的配合。"}})",
     "", F::kContentBlocked, u8"不安全或敏感内容", false},

    // --- overflow in every wording ---
    {"OpenAI context_length_exceeded", 400,
     R"({"error":{"message":"This model's maximum context length is 8192 tokens. However, your messages resulted in 9000 tokens.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})",
     "", F::kTooLong, "maximum context length", false},
    {"Kimi token limit", 400,
     R"j({"error":{"message":"Invalid request: Your request exceeded model token limit: 8192 (requested: 9120)","type":"invalid_request_error"}})j",
     "", F::kTooLong, "exceeded model token limit", false},
    {"Kimi max length", 400, R"({"error":{"message":"model max length exceeded, max length:8192","type":"invalid_request_error"}})",
     "", F::kTooLong, "", false},
    {"DashScope input length", 400,
     R"({"error":{"code":"invalid_parameter_error","param":null,"message":"<400> InternalError.Algo.InvalidParameter: Range of input length should be [1, 30720]","type":"invalid_request_error"}})",
     "", F::kTooLong, "Range of input length", false},
    {"GLM 1261", 400, u8R"({"error":{"code":"1261","message":"Prompt 超长"}})", "", F::kTooLong, "", false},
    {"Gemini token count", 400,
     R"([{"error":{"code":400,"message":"The input token count (1200000) exceeds the maximum number of tokens allowed (1048576).","status":"INVALID_ARGUMENT"}}])",
     "", F::kTooLong, "exceeds the maximum number of tokens", false},
    {"vLLM prompt too long", 400,
     R"({"object":"error","message":"This model's maximum context length is 4096 tokens. However, you requested 5000 tokens (4000 in the messages, 1000 in the completion).","type":"BadRequestError","param":null,"code":400})",
     "", F::kTooLong, "", false},
    {"SiliconFlow 20015", 400, R"({"code":20015,"message":"length of prompt_tokens (40000) must be less than max_seq_len (32768).","data":null})",
     "", F::kTooLong, "max_seq_len", false},
    {"413 from a proxy", 413, "<html><head><title>413 Request Entity Too Large</title></head></html>", "",
     F::kTooLong, "413 Request Entity Too Large", false},

    // --- parameters ---
    {"o-series temperature", 400,
     R"({"error":{"message":"Unsupported value: 'temperature' does not support 0 with this model. Only the default (1) value is supported.","type":"invalid_request_error","param":"temperature","code":"unsupported_value"}})",
     "", F::kParameterRejected, "Unsupported value", false, "", false, "temperature"},
    {"Gemini unknown frequency_penalty", 400,
     R"([{"error":{"code":400,"message":"Invalid JSON payload received. Unknown name \"frequency_penalty\": Cannot find field.","status":"INVALID_ARGUMENT"}}])",
     "", F::kParameterRejected, "Unknown name", false, "", false, "frequency_penalty"},
    {"a parameter outside the optional ones", 400,
     R"({"error":{"message":"Invalid value for 'max_tokens'.","type":"invalid_request_error","param":"max_tokens","code":null}})",
     "", F::kParameterRejected, "max_tokens", false, "", false, "max_tokens"},

    // --- the body before the status: what it names wins ---
    {"OpenRouter 403 moderation", 403,
     R"({"error":{"code":403,"message":"Your chosen model requires moderation and your input was flagged","metadata":{"reasons":["violence"],"flagged_input":"...","provider_name":"OpenAI","model_slug":"openai/gpt-4o"}}})",
     "", F::kContentBlocked, "input was flagged", false},
    {"OpenAI 403 region", 403,
     R"({"error":{"code":"unsupported_country_region_territory","message":"Country, region, or territory not supported","param":null,"type":"request_forbidden"}})",
     "", F::kModelUnavailable, "territory not supported", false},
    {"DashScope 403 model not granted", 403,
     R"({"code":"AccessDenied.Unpurchased","message":"Access to model denied. Please make sure you are eligible for using the model.","request_id":"r-2"})",
     "", F::kModelUnavailable, "Access to model denied", false},
    {"Anthropic 400 credit balance", 400,
     R"({"type":"error","error":{"type":"invalid_request_error","message":"Your credit balance is too low to access the Anthropic API. Please go to Plans & Billing to upgrade or purchase credits."}})",
     "", F::kNoBalance, "credit balance is too low", false},
    {"Gemini 400 location", 400,
     R"([{"error":{"code":400,"message":"User location is not supported for the API use.","status":"FAILED_PRECONDITION"}}])",
     "", F::kModelUnavailable, "User location is not supported", false},
    {"GLM 1304 daily quota as 429", 429,
     u8R"({"error":{"code":"1304","message":"该 API 已达今日调用次数限额，如有更多需求，请联系客服购买"}})", "", F::kNoBalance,
     u8"今日调用次数限额", false},
    {"GLM 1308 usage cap as 429", 429,
     u8R"({"error":{"code":"1308","message":"已达到 5 小时的使用上限。您的限额将在 2026-12-25 18:00:00 重置。"}})", "",
     F::kNoBalance, u8"使用上限", false},
    {"Kimi 429 engine overloaded", 429,
     R"({"error":{"message":"The engine is currently overloaded, please try again later","type":"engine_overloaded_error"}})",
     "", F::kServerBusy, "currently overloaded", true},
    {"a 500 that names a length keeps the history", 500,
     R"({"error":{"message":"maximum context length computation failed","type":"server_error"}})", "", F::kServerBusy,
     "maximum context length", true},
    {"empty content, no error", 200, R"({"choices":[{"message":{"content":""},"finish_reason":"stop"}]})", "",
     F::kNoAnswer, "", false},
    {"only reasoning, budget spent", 200,
     R"({"choices":[{"message":{"content":"","reasoning_content":"Long thoughts..."},"finish_reason":"length"}]})",
     "", F::kNoAnswer, "", false},
    {"only a think block", 200, R"({"choices":[{"message":{"content":"<think>pondering</think>\n"}}]})", "",
     F::kNoAnswer, "", false},
    {"empty choices", 200, R"({"choices":[]})", "", F::kNoAnswer, "", false},
    {"a relay's quota error sent as 200", 200,
     R"({"error":{"message":"user quota is not enough","type":"new_api_error","code":"insufficient_user_quota"}})", "",
     F::kNoBalance, "user quota is not enough", false},
    {"200 portal page", 200, "<html><body>Welcome</body></html>", "", F::kNetwork, "", false},
    {"200 empty body", 200, "", "", F::kNetwork, "", false},
    {"stream with an error event", 200, "data: {\"error\":{\"message\":\"upstream overloaded\",\"type\":\"server_error\"}}\n\n",
     "", F::kServerBusy, "upstream overloaded", true},
};

// Reads each body in one call. The checks are EXPECT and the row's name is traced, so one run
// reports every row that is off.
TEST(ReplyReaderTest, DocumentedShapes) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const ReplyReading r = ReadReply(row.status, row.headers, row.body, kKey);
    // The row is written in UTF-8 and the reading is in GBK, so the expected side is converted
    // first.
    EXPECT_EQ(Gbk{r.answer}, Gbk{G(row.answer)});
    // The failures are compared by their reason texts, so that a mismatch shows words and not two
    // numbers. Making one side a std::string compares the characters; two char pointers would be
    // compared by address.
    EXPECT_EQ(FailureReason(r.failure), std::string(FailureReason(row.failure)))
        << GbkToUtf8(FailureReason(r.failure)) << " / " << GbkToUtf8(r.provider_message);
    if (*row.message) {
      // gbk::Find rather than std::string::find: the second byte of a GBK character can equal an
      // ASCII byte or another character's first byte, so a plain byte search could match from the
      // middle of a character.
      EXPECT_NE(gbk::Find(r.provider_message, G(row.message)), std::string::npos) << GbkToUtf8(r.provider_message);
    }
    EXPECT_EQ(r.retry_helps, row.retry);
    EXPECT_EQ(r.cut_at_length, row.cut);
    EXPECT_EQ(r.rejected_parameter, row.parameter);
  }
}

// Writes a parsed value back as JSON without spaces between the tokens, calling itself for arrays
// and objects. StreamForm uses it to move parts of a row's body into chunks, where each chunk has
// to fit on one data line.
std::string Compact(const peers::JsonValue& v) {
  using T = peers::JsonValue::Type;
  switch (v.type) {
    case T::kNull: return "null";
    case T::kBool: return v.boolean ? "true" : "false";
    // The number goes out as the text the parser kept, so it does not change on a trip through a
    // floating-point type.
    case T::kNumber: return v.text;
    // The parsed string has its escapes resolved, so it has to be quoted again. A line break put
    // out raw would end the data line in the middle of the JSON.
    case T::kString: return peers::JsonQuote(v.text);
    case T::kArray: {
      std::string out = "[";
      // The opening bracket makes the size 1, so a larger size means that an item is already there
      // and a comma is due. For 1 and 2 the text grows from "[" to "[1" and then "[1,2".
      for (const peers::JsonValue& item : v.items) out += (out.size() > 1 ? "," : "") + Compact(item);
      return out + "]";
    }
    case T::kObject: {
      std::string out = "{";
      for (const auto& [name, value] : v.members)
        out += (out.size() > 1 ? "," : "") + peers::JsonQuote(name) + ":" + Compact(value);
      return out + "}";
    }
  }
  // Reached only if the type is none of those above; it gives every path a return value.
  return "null";
}

// The row's JSON reply as an endpoint streams it: the message's members as deltas (text content in
// two halves, so that joining counts), the finish reason and the usage in chunks of their own. A body
// that is not a reply with choices (an error object, Ollama's own shape) is one data field as it is.
// Empty: the row has no stream form (not JSON, or a stream already).
std::string StreamForm(const char* body) {
  // Works from the parsed body and not from its text, so one table serves both forms of a reply
  // and a new row is tested as a stream without further work.
  peers::JsonValue root;
  // HTML pages, plain text, empty bodies and the rows that are streams already end here, and the
  // caller skips them.
  if (!peers::ParseJson(body, &root)) return "";
  std::vector<std::string> chunks;
  const peers::JsonValue& choices = root["choices"];
  // An empty choices array goes this way too: there is no first choice to take apart, so the body
  // is sent as it stands, and the reader has to find no answer in it.
  if (choices.type != peers::JsonValue::Type::kArray || choices.items.empty()) {
    chunks.push_back(Compact(root));
  } else {
    // The index type is spelled out because a bare 0 could also be taken as a null pointer for the
    // operator that looks up a name.
    const peers::JsonValue& choice = choices[std::size_t{0}];
    // Takes the inside of a delta object, without its braces, and adds the whole chunk around it.
    // The four closing marks end the delta, the choice, the array and the chunk.
    auto delta = [&](const std::string& members) {
      chunks.push_back(R"({"choices":[{"index":0,"delta":{)" + members + "}}]}");
    };
    // The role comes alone in the first chunk, so the reader meets a delta without any text before
    // the answer begins.
    delta(R"("role":"assistant")");
    const peers::JsonValue& message = choice["message"];
    for (const auto& [name, value] : message.members) {
      // The role has been sent above; every other member is passed on, including a refusal or
      // reasoning_content.
      if (name == "role") continue;
      // Only text can be halved. A null content or an array of parts takes the other branch and
      // goes out in one delta.
      if (name == "content" && value.IsString()) {
        // The half is counted in bytes, and the loop below moves it back to the start of a UTF-8
        // character. For "你好！", 9 bytes, it starts at 4, inside the second character, and goes
        // back to 3. An empty text gives 0 and two empty deltas.
        std::size_t half = value.text.size() / 2;
        while (half > 0 && (static_cast<unsigned char>(value.text[half]) & 0xC0) == 0x80) --half;
        // The halves make the reader join text and keep its state across chunks. The content with
        // only a think block, 25 bytes, is split after 12, so the opening tag arrives in one delta
        // and the closing tag in the next.
        delta(R"("content":)" + peers::JsonQuote(value.text.substr(0, half)));
        delta(R"("content":)" + peers::JsonQuote(value.text.substr(half)));
      } else {
        delta(peers::JsonQuote(name) + ":" + Compact(value));
      }
    }
    // The finish reason follows all the text in a chunk with an empty delta. The reader has to
    // hold on to the answer until then to tell that it was cut at length. A row without a finish
    // reason gets no such chunk.
    if (choice["finish_reason"].IsString())
      chunks.push_back(R"({"choices":[{"index":0,"delta":{},"finish_reason":)" + Compact(choice["finish_reason"]) + "}]}");
    // The usage chunk has an empty choices array. Coming after an answer, it must not turn the
    // reading into one without choices.
    if (!root["usage"].IsNull()) chunks.push_back(R"({"choices":[],"usage":)" + Compact(root["usage"]) + "}");
  }
  std::string stream;
  // The empty line after each data line is what ends an event in an event stream.
  for (const std::string& c : chunks) stream += "data: " + c + "\n\n";
  return stream + "data: [DONE]\n\n";
}

// Every rule of the table holds for the same reply streamed: read whole by ReadReply, and fed to the
// stream reader in pieces that cut its lines, its fields and its characters.
TEST(ReplyReaderTest, DocumentedShapesAsEventStreams) {
  // Counts the rows that took part, because rows without a stream form are skipped silently.
  int streamed = 0;
  for (const Row& row : kRows) {
    // The row's status is kept, so errors arrive as streams under their 4xx or 5xx status as well.
    // Its own headers are replaced by the stream's content type.
    const std::string stream = StreamForm(row.body);
    if (stream.empty()) continue;
    ++streamed;
    SCOPED_TRACE(std::string(row.name) + "\n" + stream);
    const char* headers = "Content-Type: text/event-stream\r\n";
    // The same bytes are read in two ways and both readings are held to the same row, so the
    // reader for whole replies and the one for pieces cannot drift apart.
    ReplyReading whole = ReadReply(row.status, headers, stream, kKey);
    StreamReader reader(kKey);
    // Begin takes the status and headers before any piece of the body, Feed then takes the pieces
    // in order, and Finish closes the reading.
    reader.Begin(row.status, headers);
    std::string shown;
    // Pieces of 7 bytes ignore every boundary: the first is "data: {" and the second stops inside
    // the name "choices". Characters of three bytes get split as well. The last piece may be
    // shorter, as substr stops at the end of the text.
    for (std::size_t at = 0; at < stream.size(); at += 7) shown += reader.Feed(stream.substr(at, 7));
    std::string rest;
    // Finish gives the complete reading and puts text that Feed had not yet handed out into rest.
    // What a user would see is therefore shown followed by rest.
    ReplyReading fed = reader.Finish(&rest);
    for (const ReplyReading* r : {&whole, &fed}) {
      EXPECT_EQ(Gbk{r->answer}, Gbk{G(row.answer)});
      EXPECT_EQ(FailureReason(r->failure), std::string(FailureReason(row.failure)))
          << GbkToUtf8(FailureReason(r->failure)) << " / " << GbkToUtf8(r->provider_message);
      if (*row.message) {
        EXPECT_NE(gbk::Find(r->provider_message, G(row.message)), std::string::npos) << GbkToUtf8(r->provider_message);
      }
      EXPECT_EQ(r->retry_helps, row.retry);
      EXPECT_EQ(r->cut_at_length, row.cut);
      EXPECT_EQ(r->rejected_parameter, row.parameter);
    }
    // All that was handed out ends in the answer (reasoning before a lone closing tag is out before
    // the tag says what it was; the stream reader's own test holds the rest).
    if (row.failure == ReplyFailure::kNone) {
      // The answer is masked before the comparison, so the text handed out piece by piece is held
      // to the masked form of the answer.
      const std::string out = shown + rest, answer = MaskKey(fed.answer, kKey);
      // The sizes are compared first because the subtraction is unsigned: with less text handed
      // out than the answer has, it would wrap to a huge position.
      EXPECT_TRUE(out.size() >= answer.size() && out.compare(out.size() - answer.size(), answer.size(), answer) == 0)
          << GbkToUtf8(out);
    }
  }
  EXPECT_GE(streamed, 40);  // the table's JSON rows, not a handful
}

TEST(ReplyReaderTest, UsageInBothNamings) {
  // The first table row reports 9 prompt and 3 completion tokens; its total of 12 is not checked.
  ReplyReading r = ReadReply(200, "", kRows[0].body, kKey);
  EXPECT_TRUE(r.usage.present);
  EXPECT_EQ(r.usage.prompt_tokens, 9);
  EXPECT_EQ(r.usage.completion_tokens, 3);
  // The other pair of names, input_tokens and output_tokens, has to end up in the same two fields.
  r = ReadReply(200, "", R"({"choices":[{"message":{"content":"x"}}],"usage":{"input_tokens":120,"output_tokens":45}})", kKey);
  EXPECT_TRUE(r.usage.present);
  EXPECT_EQ(r.usage.prompt_tokens, 120);
  EXPECT_EQ(r.usage.completion_tokens, 45);
  // A stream reports usage in its last chunk; a failure may report none.
  r = ReadReply(200, "", "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n"
                         "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":1}}\n\ndata: [DONE]\n",
                kKey);
  // The chunk that carries the usage has no choices, and the answer gathered before it must
  // survive.
  EXPECT_EQ(r.answer, "a");
  EXPECT_EQ(r.usage.prompt_tokens, 5);
  EXPECT_FALSE(ReadReply(401, "", R"({"error":{"message":"no"}})", kKey).usage.present);
}

TEST(ReplyReaderTest, ProviderMessageIsOneMaskedShortLine) {
  const std::string key(kKey);
  // The message holds the configured key, two other strings that read as keys, and a request id.
  // The \n is inside a raw string, so it is a JSON escape that becomes a real line break only when
  // the body is parsed.
  const std::string body = R"({"error":{"message":"Bad key )" + key + R"(\nand AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUv or 0123456789abcdef0123456789abcdef.ABCDEFGHijklmnop; id 5f0c7a3e-1b2d-4c3e-9f00-aa11bb22cc33."}})";
  const ReplyReading r = ReadReply(401, "", body, kKey);
  // Searches for the key without its last four characters, the part that has to be gone. The next
  // check wants 29 stars and then those four, enough to recognise which key was used.
  EXPECT_EQ(r.provider_message.find(key.substr(0, key.size() - 4)), std::string::npos) << r.provider_message;
  EXPECT_NE(r.provider_message.find(std::string(key.size() - 4, '*') + key.substr(key.size() - 4)), std::string::npos);
  EXPECT_EQ(r.provider_message.find("AIzaSyA1b2"), std::string::npos) << r.provider_message;
  EXPECT_EQ(r.provider_message.find("0123456789abcdef0123"), std::string::npos) << r.provider_message;
  // The id stays readable, so that a fault can be reported to the provider. Its hyphens break it
  // into runs of at most 12 letters and digits.
  EXPECT_NE(r.provider_message.find("5f0c7a3e-1b2d-4c3e-9f00-aa11bb22cc33."), std::string::npos) << r.provider_message;
  EXPECT_EQ(r.provider_message.find_first_of("\r\n"), std::string::npos);
  // What reads as a key, at the edges: a known prefix from 12 characters on, else 32 of letters and
  // digits mixed.
  struct Run {
    const char* text;
    bool masked;
  } runs[] = {{"sk-abcdefghi", true},  {"sk-abcdefgh", false}, {"AIzaB1c2D3e4", true},
              {"a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p6", true}, {"a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p", false},
              {"abcdefghijklmnopqrstuvwxyzabcdef", false}};
  // The cases sit on both sides of each edge. "sk-abcdefghi" has 12 characters and is masked, one
  // fewer is not. A mixed run of 32 is masked, one of 31 is not, and 32 letters without a digit
  // stay as they are.
  for (const Run& run : runs) {
    const std::string text(run.text);
    const std::string m =
        ReadReply(401, "", R"({"error":{"message":"token )" + text + R"( here"}})", kKey).provider_message;
    // The last four characters stay here too: "sk-abcdefghi" becomes eight stars and "fghi".
    const std::string masked = std::string(text.size() - 4, '*') + text.substr(text.size() - 4);
    // The whole message is compared, so masking must not touch the words on either side.
    EXPECT_EQ(m, "token " + (run.masked ? masked : text) + " here") << text;
  }

  // At most 300 characters, never cut inside a Chinese one.
  std::string long_message;
  // Each character is three bytes in UTF-8 and two in GBK. The limit counts characters, so 300 of
  // them make 600 bytes; a limit in bytes would fail one of the two checks below.
  for (int i = 0; i < 400; ++i) long_message += u8"错";
  const ReplyReading l = ReadReply(500, "", R"({"error":{"message":")" + long_message + R"("}})", kKey);
  EXPECT_EQ(gbk::CharCount(l.provider_message), 300u);
  EXPECT_EQ(l.provider_message.size(), 600u);
  // One below the limit, on it and one above: the sizes have to be 299, 300 and 300.
  for (std::size_t chars : {299u, 300u, 301u}) {
    const std::string words(chars, 'w');
    EXPECT_EQ(ReadReply(500, "", R"({"error":{"message":")" + words + R"("}})", kKey).provider_message.size(),
              std::min<std::size_t>(chars, 300u));
  }

  // A plain-text body is cut before it is read, at a character boundary too.
  const ReplyReading p = ReadReply(502, "", "x" + std::string(2398, ' ') + u8"中", kKey);
  // An ASSERT, because the next line calls back(), which is undefined on an empty string.
  ASSERT_FALSE(p.provider_message.empty());
  EXPECT_FALSE(gbk::IsLeadByte(static_cast<unsigned char>(p.provider_message.back()))) << p.provider_message.size();
}

// Token counts feed the daily budget: a count too long to be one is no count, never a wrapped number.
TEST(ReplyReaderTest, HugeTokenCountsAreNoCount) {
  // The number is far beyond what 64 bits can hold. It is also the only count given, so dropping
  // it leaves no usage at all.
  const ReplyReading r =
      ReadReply(200, "", R"({"choices":[{"message":{"content":"x"}}],"usage":{"prompt_tokens":99999999999999999999999}})",
                kKey);
  EXPECT_FALSE(r.usage.present);
}

TEST(ReplyReaderTest, LargeStreamIsJoinedWhole) {
  std::string body;
  std::size_t chunks = 0;
  // Builds at least 1 MiB of events. Each is 48 bytes long, so the loop stops after 21846 of them
  // and the answer has to be 43692 bytes.
  while (body.size() < (1u << 20)) {
    body += "data: {\"choices\":[{\"delta\":{\"content\":\"ab\"}}]}\n\n";
    ++chunks;
  }
  body += "data: [DONE]\n\n";
  const ReplyReading r = ReadReply(200, "Content-Type: text/event-stream", body, kKey);
  // Two bytes for each event: a lost or doubled event anywhere in the stream changes the size.
  EXPECT_EQ(r.answer.size(), 2 * chunks);
  EXPECT_EQ(r.failure, ReplyFailure::kNone);
}

TEST(ReplyReaderTest, EveryCategoryHasAReasonAndNoneHasNone) {
  EXPECT_STREQ(FailureReason(ReplyFailure::kNone), "");
  // Starts at 1 because kNone is 0 and has no reason. A new category that is counted in
  // kReplyFailureCount but has no text fails here.
  for (int i = 1; i < kReplyFailureCount; ++i)
    EXPECT_NE(std::string(FailureReason(static_cast<ReplyFailure>(i))), "") << i;
  // Pins one wording, which also shows that the reasons are in GBK.
  EXPECT_EQ(Gbk{FailureReason(ReplyFailure::kNoBalance)}, Gbk{G(u8"余额不足")});
}

}  // namespace
}  // namespace zevrin
