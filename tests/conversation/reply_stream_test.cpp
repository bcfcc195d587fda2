// The streamed reply reader against streams written as the providers document them: fed whole, cut at
// every byte, and a byte at a time, it reads what ReadReply reads for the same bytes, hands out the
// answer in order and never the reasoning, and reads any other body (whole JSON, an error status) as
// before.
#include "conversation/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation/chat_exchange.h"
#include "formats/gbk_text.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using F = ReplyFailure;

// Both readers get this key, and MaskKey works out the expected masked text from it. One row
// repeats it by hand in its body, answer and never fields, splitting it after ten characters, so a
// change here has to be made there too. That row's never text leaves off the last four characters,
// so it stays silent about whether those may be shown.
constexpr char kKey[] = "sk-CONFIGUREDabcdefghijklmnop1234";
// The status also goes to the readers as its own argument, and that number decides. The 429 row
// keeps this block with its 200 line and is still expected to read as a rate limit.
constexpr char kEventHeaders[] = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";

// An aggregate filled by position, so the order of the fields is part of every row. A row that
// needs a late field has to spell out the defaults before it: the length-limit row writes nullptr,
// -1, -1, false, nullptr to reach cut_at_length. A field put in the middle would shift the values
// of such rows; add new ones at the end, with a default.
struct Row {
  const char* name;
  // A plain C string, so the body ends at its first NUL. The u8 literals fit a const char pointer
  // only under rules before C++20, where they turn into char8_t arrays.
  const char* body;   // UTF-8, as sent
  // Compared, after conversion to GBK, with the answer in the reading, which is not masked. That
  // is why the key row spells the key out in full here, while the handed-out text is held to the
  // masked form.
  const char* answer;  // UTF-8; empty: a failure is expected
  // A failure can go with text already handed out. An error event after "Part of it" expects
  // kServerBusy and an empty answer, although those words came out before the error arrived.
  ReplyFailure failure;
  // What is handed out before Finish when the body comes in one piece; nullptr: not checked.
  const char* shown = nullptr;
  // The rows put usage in a last chunk with empty choices, beside the finish, inside the last
  // choice, or in every chunk. In the last case the later numbers win: 6 and 3 followed by 6 and 5
  // must read as 6 and 5. With -1 here the test demands that no usage is reported.
  long long prompt = -1;  // usage; -1: the reply reports none
  // Checked whenever prompt is 0 or more, so a row that sets prompt must set this as well, or it
  // would be compared with -1.
  long long completion = -1;
  // A body of n bytes is then fed n - 1 times in two pieces and once in n pieces. The work grows
  // with the square of the length, so long bodies cost the most.
  bool every_cut = false;        // also fed cut at every byte and a byte at a time
  // Looked for in what Feed gave, not in what Finish adds. Finish's part is covered by other
  // checks: on success the two together must equal the expected text, and on failure it must be
  // empty.
  const char* never = nullptr;   // UTF-8 text (reasoning, the key) that is never handed out
  // An answer stopped by finish_reason "length" is still a success, only marked as cut. The row
  // with nothing but reasoning ends with "length" too, yet leaves this false, because without an
  // answer the result is kNoAnswer.
  bool cut_at_length = false;
  // A status other than 200 turns streaming off: the 429 row has an event-stream header and a
  // data: line, but nothing may come out before Finish.
  int status = 200;
  // Passed as it stands to both readers. It need not begin with a status line, as the whole-JSON
  // row shows with its single Content-Type line, and a stream without an event-stream header must
  // still be known by its body.
  const char* headers = kEventHeaders;
  // All that is handed out, when it is not the answer: reasoning before a lone closing tag is known
  // to be reasoning only once the tag comes.
  const char* out = nullptr;
};

// A macro, because only literals join with the literals next to them. It stops right after
// "delta": with the JSON still open, so each use must go on with the delta object and then close
// the choice, the array and the chunk, as in {"content":"Hello"},"finish_reason":null}]}. A chunk
// with empty choices cannot be built from it, which is why the usage chunk is written out in full.
#define OPENAI_HEAD \
  R"(data: {"id":"chatcmpl-AXq1","object":"chat.completion.chunk","created":1735000000,"model":"gpt-4o-mini-2024-07-18","system_fingerprint":"fp_0ba0d124f1","choices":[{"index":0,"delta":)"

// Read together, the rows fix when a stream counts as whole. A finish_reason without [DONE] is
// enough ("tail"), and so is [DONE] without a finish_reason (the key row). With neither, the
// result is kNetwork, though "half a sen" was already handed out. Data after [DONE] is ignored. An
// error in a chunk, or a content_filter finish, turns text already shown into a failure with an
// empty answer. A new row is picked up by the whole-body test by itself and by the cutting test
// only if every_cut is set.
const Row kRows[] = {
    {"OpenAI with the usage chunk",
     OPENAI_HEAD R"({"role":"assistant","content":"","refusal":null},"logprobs":null,"finish_reason":null}],"usage":null})"
     "\n\n" OPENAI_HEAD R"({"content":"Hello"},"logprobs":null,"finish_reason":null}],"usage":null})"
     "\n\n" OPENAI_HEAD R"({"content":"! How can I help you today?"},"logprobs":null,"finish_reason":null}],"usage":null})"
     "\n\n" OPENAI_HEAD R"({},"logprobs":null,"finish_reason":"stop"}],"usage":null})"
     "\n\n"
     R"(data: {"id":"chatcmpl-AXq1","object":"chat.completion.chunk","created":1735000000,"model":"gpt-4o-mini-2024-07-18","system_fingerprint":"fp_0ba0d124f1","choices":[],"usage":{"prompt_tokens":9,"completion_tokens":9,"total_tokens":18,"prompt_tokens_details":{"cached_tokens":0},"completion_tokens_details":{"reasoning_tokens":0}}})"
     "\n\ndata: [DONE]\n\n",
     "Hello! How can I help you today?", F::kNone, "Hello! How can I help you today?", 9, 9, true},
    {"OpenAI refusal streamed",
     OPENAI_HEAD R"({"role":"assistant","content":null,"refusal":""},"finish_reason":null}]})"
     "\n\n" OPENAI_HEAD R"({"refusal":"I'm sorry, "},"finish_reason":null}]})"
     "\n\n" OPENAI_HEAD R"({"refusal":"I can't help with that."},"finish_reason":null}]})"
     "\n\n" OPENAI_HEAD R"({},"finish_reason":"stop"}]})" "\n\ndata: [DONE]\n\n",
     "I'm sorry, I can't help with that.", F::kNone},
    {"OpenAI cut at the length limit",
     OPENAI_HEAD R"({"content":"The first half"},"finish_reason":null}]})"
     "\n\n" OPENAI_HEAD R"({},"finish_reason":"length"}]})" "\n\ndata: [DONE]\n\n",
     "The first half", F::kNone, nullptr, -1, -1, false, nullptr, true},
    {"DeepSeek reasoner: keep-alive comments, reasoning_content, usage in the finish chunk",
     ": keep-alive\n\n: keep-alive\n\n"
     u8R"(data: {"id":"5d2f","object":"chat.completion.chunk","created":1735000000,"model":"deepseek-reasoner","system_fingerprint":"fp_7e73fd9a08_prod0425fp8","choices":[{"index":0,"delta":{"role":"assistant","content":null,"reasoning_content":""},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     u8R"(data: {"id":"5d2f","object":"chat.completion.chunk","created":1735000000,"model":"deepseek-reasoner","choices":[{"index":0,"delta":{"content":null,"reasoning_content":"用户比较9.11和9.8，"},"logprobs":null,"finish_reason":null}]})"
     "\n\n: keep-alive\n\n"
     u8R"(data: {"id":"5d2f","object":"chat.completion.chunk","created":1735000000,"model":"deepseek-reasoner","choices":[{"index":0,"delta":{"content":null,"reasoning_content":"小数部分0.8大于0.11。"},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     u8R"(data: {"id":"5d2f","object":"chat.completion.chunk","created":1735000000,"model":"deepseek-reasoner","choices":[{"index":0,"delta":{"content":"9.8更大","reasoning_content":null},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     u8R"(data: {"id":"5d2f","object":"chat.completion.chunk","created":1735000000,"model":"deepseek-reasoner","choices":[{"index":0,"delta":{"content":"。","reasoning_content":null},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     u8R"(data: {"id":"5d2f","object":"chat.completion.chunk","created":1735000000,"model":"deepseek-reasoner","choices":[{"index":0,"delta":{"content":"","reasoning_content":null},"logprobs":null,"finish_reason":"stop"}],"usage":{"prompt_tokens":15,"completion_tokens":120,"total_tokens":135,"prompt_tokens_details":{"cached_tokens":0},"completion_tokens_details":{"reasoning_tokens":110},"prompt_cache_hit_tokens":0,"prompt_cache_miss_tokens":15}})"
     "\n\ndata: [DONE]\n\n",
     u8"9.8更大。", F::kNone, u8"9.8更大。", 15, 120, true, u8"小数部分"},
    {"DashScope compatible mode with the usage chunk",
     u8R"(data: {"choices":[{"delta":{"content":"","role":"assistant"},"index":0,"logprobs":null,"finish_reason":null}],"object":"chat.completion.chunk","usage":null,"created":1735000000,"system_fingerprint":null,"model":"qwen-plus","id":"chatcmpl-6ada9ed2-7f33-9de2-8bb0-78bd4035025a"})"
     "\n\n"
     u8R"(data: {"choices":[{"finish_reason":null,"delta":{"content":"我是"},"index":0,"logprobs":null}],"object":"chat.completion.chunk","usage":null,"created":1735000000,"system_fingerprint":null,"model":"qwen-plus","id":"chatcmpl-6ada9ed2-7f33-9de2-8bb0-78bd4035025a"})"
     "\n\n"
     u8R"(data: {"choices":[{"delta":{"content":"通义千问"},"finish_reason":null,"index":0,"logprobs":null}],"object":"chat.completion.chunk","usage":null,"created":1735000000,"system_fingerprint":null,"model":"qwen-plus","id":"chatcmpl-6ada9ed2-7f33-9de2-8bb0-78bd4035025a"})"
     "\n\n"
     u8R"(data: {"choices":[{"finish_reason":"stop","delta":{"content":""},"index":0,"logprobs":null}],"object":"chat.completion.chunk","usage":null,"created":1735000000,"system_fingerprint":null,"model":"qwen-plus","id":"chatcmpl-6ada9ed2-7f33-9de2-8bb0-78bd4035025a"})"
     "\n\n"
     u8R"(data: {"choices":[],"object":"chat.completion.chunk","usage":{"prompt_tokens":22,"completion_tokens":5,"total_tokens":27},"created":1735000000,"system_fingerprint":null,"model":"qwen-plus","id":"chatcmpl-6ada9ed2-7f33-9de2-8bb0-78bd4035025a"})"
     "\n\ndata: [DONE]\n\n",
     u8"我是通义千问", F::kNone, u8"我是通义千问", 22, 5, true},
    {"DashScope qwen3 thinking: reasoning_content never the answer",
     u8R"(data: {"choices":[{"delta":{"content":null,"role":"assistant","reasoning_content":"好的，用户问候。"},"index":0,"finish_reason":null}],"object":"chat.completion.chunk","model":"qwen3-8b","id":"c2"})"
     "\n\n"
     u8R"(data: {"choices":[{"delta":{"content":"你好！","reasoning_content":null},"index":0,"finish_reason":null}],"object":"chat.completion.chunk","model":"qwen3-8b","id":"c2"})"
     "\n\n"
     u8R"(data: {"choices":[{"delta":{"content":""},"index":0,"finish_reason":"stop"}],"object":"chat.completion.chunk","model":"qwen3-8b","id":"c2"})"
     "\n\ndata: [DONE]\n\n",
     u8"你好！", F::kNone, u8"你好！", -1, -1, false, u8"用户问候"},
    {"Kimi: usage inside the last choice",
     u8R"(data: {"id":"cmpl-1305b94c570f447fbde3180560736287","object":"chat.completion.chunk","created":1735000000,"model":"moonshot-v1-8k","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})"
     "\n\n"
     u8R"(data: {"id":"cmpl-1305b94c570f447fbde3180560736287","object":"chat.completion.chunk","created":1735000000,"model":"moonshot-v1-8k","choices":[{"index":0,"delta":{"content":"你好，我是Kimi"},"finish_reason":null}]})"
     "\n\n"
     u8R"(data: {"id":"cmpl-1305b94c570f447fbde3180560736287","object":"chat.completion.chunk","created":1735000000,"model":"moonshot-v1-8k","choices":[{"index":0,"delta":{},"finish_reason":"stop","usage":{"prompt_tokens":19,"completion_tokens":13,"total_tokens":32}}]})"
     "\n\ndata: [DONE]\n\n",
     u8"你好，我是Kimi", F::kNone, u8"你好，我是Kimi", 19, 13},
    {"GLM: no object field, usage beside the finish",
     u8R"(data: {"id":"8313807536837492492","created":1735000000,"model":"glm-4","choices":[{"index":0,"delta":{"role":"assistant","content":"土"}}]})"
     "\n\n"
     u8R"(data: {"id":"8313807536837492492","created":1735000000,"model":"glm-4","choices":[{"index":0,"delta":{"role":"assistant","content":"豆丝"}}]})"
     "\n\n"
     u8R"(data: {"id":"8313807536837492492","created":1735000000,"model":"glm-4","choices":[{"index":0,"finish_reason":"stop","delta":{"role":"assistant","content":""}}],"usage":{"prompt_tokens":60,"completion_tokens":3,"total_tokens":63}})"
     "\n\ndata: [DONE]\n\n",
     u8"土豆丝", F::kNone, u8"土豆丝", 60, 3, true},
    {"Ollama's OpenAI-compatible endpoint: delta.reasoning never the answer",
     R"(data: {"id":"chatcmpl-361","object":"chat.completion.chunk","created":1735000000,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":"","reasoning":"The user says hi."},"finish_reason":null}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-361","object":"chat.completion.chunk","created":1735000000,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":"Hi there"},"finish_reason":null}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-361","object":"chat.completion.chunk","created":1735000000,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":"stop"}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-361","object":"chat.completion.chunk","created":1735000000,"model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[],"usage":{"prompt_tokens":11,"completion_tokens":24,"total_tokens":35}})"
     "\n\ndata: [DONE]\n\n",
     "Hi there", F::kNone, "Hi there", 11, 24, false, "user says"},
    {"vLLM without a reasoning parser: a think block split over chunks, its tags too",
     R"(data: {"id":"chatcmpl-b1","object":"chat.completion.chunk","created":1735000000,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"role":"assistant","content":""},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-b1","object":"chat.completion.chunk","created":1735000000,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"content":"<thi"},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-b1","object":"chat.completion.chunk","created":1735000000,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"content":"nk>\nThe user greets"},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-b1","object":"chat.completion.chunk","created":1735000000,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"content":" me.\n</th"},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-b1","object":"chat.completion.chunk","created":1735000000,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"content":"ink>\n\nHello"},"logprobs":null,"finish_reason":null}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-b1","object":"chat.completion.chunk","created":1735000000,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"content":" a<b!"},"logprobs":null,"finish_reason":"stop","stop_reason":null}]})"
     "\n\n"
     R"(data: {"id":"chatcmpl-b1","object":"chat.completion.chunk","created":1735000000,"model":"Qwen/Qwen3-8B","choices":[],"usage":{"prompt_tokens":10,"total_tokens":40,"completion_tokens":30}})"
     "\n\ndata: [DONE]\n\n",
     "Hello a<b!", F::kNone, "Hello a<b!", 10, 30, true, "greets"},
    {"vLLM error event after some text",
     R"(data: {"id":"chatcmpl-b2","object":"chat.completion.chunk","created":1735000000,"model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":{"content":"Part of it"},"finish_reason":null}]})"
     "\n\n"
     R"(data: {"error":{"object":"error","message":"The engine is overloaded, please retry","type":"ServiceUnavailableError","param":null,"code":503}})"
     "\n\ndata: [DONE]\n\n",
     "", F::kServerBusy, "Part of it"},
    {"Gemini's OpenAI-compatible endpoint, CR LF line ends",
     u8R"(data: {"choices":[{"delta":{"content":"晴，","role":"assistant"},"index":0}],"created":1735000000,"id":"q6FmZ9e","model":"gemini-2.0-flash","object":"chat.completion.chunk"})"
     "\r\n\r\n"
     u8R"(data: {"choices":[{"delta":{"content":"二十五度。","role":"assistant"},"finish_reason":"stop","index":0}],"created":1735000000,"id":"q6FmZ9e","model":"gemini-2.0-flash","object":"chat.completion.chunk","usage":{"completion_tokens":7,"prompt_tokens":4,"total_tokens":11}})"
     "\r\n\r\ndata: [DONE]\r\n\r\n",
     u8"晴，二十五度。", F::kNone, u8"晴，二十五度。", 4, 7, true},
    {"OpenRouter with its processing comments",
     ": OPENROUTER PROCESSING\n\n: OPENROUTER PROCESSING\n\n"
     R"(data: {"id":"gen-1735000000-abc","provider":"OpenAI","model":"openai/gpt-4o","object":"chat.completion.chunk","created":1735000000,"choices":[{"index":0,"delta":{"role":"assistant","content":"Tall"},"finish_reason":null,"native_finish_reason":null,"logprobs":null}]})"
     "\n\n: OPENROUTER PROCESSING\n\n"
     R"(data: {"id":"gen-1735000000-abc","provider":"OpenAI","model":"openai/gpt-4o","object":"chat.completion.chunk","created":1735000000,"choices":[{"index":0,"delta":{"role":"assistant","content":"est."},"finish_reason":"stop","native_finish_reason":"stop","logprobs":null}]})"
     "\n\n"
     R"(data: {"id":"gen-1735000000-abc","provider":"OpenAI","model":"openai/gpt-4o","object":"chat.completion.chunk","created":1735000000,"choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null,"native_finish_reason":null,"logprobs":null}],"usage":{"prompt_tokens":14,"completion_tokens":3,"total_tokens":17,"cost":0.0001}})"
     "\n\ndata: [DONE]\n\n",
     "Tallest.", F::kNone, "Tallest.", 14, 3, true},
    {"OpenRouter error mid-stream: an error beside the choices",
     R"(data: {"id":"gen-2","provider":"Anthropic","model":"anthropic/claude-3.5-sonnet","object":"chat.completion.chunk","created":1735000000,"choices":[{"index":0,"delta":{"role":"assistant","content":"The answer, partly"},"finish_reason":null}]})"
     "\n\n"
     R"(data: {"id":"gen-2","object":"chat.completion.chunk","created":1735000000,"model":"anthropic/claude-3.5-sonnet","provider":"Anthropic","error":{"code":"server_error","message":"Provider disconnected unexpectedly"},"choices":[{"index":0,"delta":{"content":""},"finish_reason":"error"}]})"
     "\n\ndata: [DONE]\n\n",
     "", F::kServerBusy, "The answer, partly"},
    {"SiliconFlow R1: reasoning_content, usage in every chunk (the last one counts)",
     R"(data: {"id":"0194a2","object":"chat.completion.chunk","created":1735000000,"model":"deepseek-ai/DeepSeek-R1","choices":[{"index":0,"delta":{"content":null,"reasoning_content":"Think about it","role":"assistant"},"finish_reason":null,"content_filter_results":{"hate":{"filtered":false},"self_harm":{"filtered":false},"sexual":{"filtered":false},"violence":{"filtered":false}}}],"system_fingerprint":"","usage":{"prompt_tokens":6,"completion_tokens":3,"total_tokens":9}})"
     "\n\n"
     R"(data: {"id":"0194a2","object":"chat.completion.chunk","created":1735000000,"model":"deepseek-ai/DeepSeek-R1","choices":[{"index":0,"delta":{"content":"Four","reasoning_content":null,"role":"assistant"},"finish_reason":"stop","content_filter_results":{"hate":{"filtered":false},"self_harm":{"filtered":false},"sexual":{"filtered":false},"violence":{"filtered":false}}}],"system_fingerprint":"","usage":{"prompt_tokens":6,"completion_tokens":5,"total_tokens":11}})"
     "\n\ndata: [DONE]\n\n",
     "Four", F::kNone, "Four", 6, 5, false, "Think"},
    {"Azure: prompt filter results first, filter results in every chunk",
     R"(data: {"choices":[],"created":0,"id":"","model":"","object":"","prompt_filter_results":[{"prompt_index":0,"content_filter_results":{"hate":{"filtered":false,"severity":"safe"},"self_harm":{"filtered":false,"severity":"safe"},"sexual":{"filtered":false,"severity":"safe"},"violence":{"filtered":false,"severity":"safe"}}}]})"
     "\n\n"
     R"(data: {"choices":[{"content_filter_results":{},"delta":{"content":"","role":"assistant"},"finish_reason":null,"index":0,"logprobs":null}],"created":1735000000,"id":"chatcmpl-A1","model":"gpt-4o-2024-08-06","object":"chat.completion.chunk","system_fingerprint":"fp_5154047bf2"})"
     "\n\n"
     R"(data: {"choices":[{"content_filter_results":{"hate":{"filtered":false,"severity":"safe"},"self_harm":{"filtered":false,"severity":"safe"},"sexual":{"filtered":false,"severity":"safe"},"violence":{"filtered":false,"severity":"safe"}},"delta":{"content":"A private endpoint"},"finish_reason":null,"index":0,"logprobs":null}],"created":1735000000,"id":"chatcmpl-A1","model":"gpt-4o-2024-08-06","object":"chat.completion.chunk","system_fingerprint":"fp_5154047bf2"})"
     "\n\n"
     R"(data: {"choices":[{"content_filter_results":{},"delta":{},"finish_reason":"stop","index":0,"logprobs":null}],"created":1735000000,"id":"chatcmpl-A1","model":"gpt-4o-2024-08-06","object":"chat.completion.chunk","system_fingerprint":"fp_5154047bf2"})"
     "\n\ndata: [DONE]\n\n",
     "A private endpoint", F::kNone, "A private endpoint", -1, -1, true},
    {"Azure: the content filter stops the stream after some text",
     R"(data: {"choices":[{"content_filter_results":{},"delta":{"content":"Once upon","role":"assistant"},"finish_reason":null,"index":0}],"created":1735000000,"id":"chatcmpl-A2","model":"gpt-4o","object":"chat.completion.chunk"})"
     "\n\n"
     R"(data: {"choices":[{"content_filter_results":{"violence":{"filtered":true,"severity":"medium"}},"delta":{},"finish_reason":"content_filter","index":0}],"created":1735000000,"id":"chatcmpl-A2","model":"gpt-4o","object":"chat.completion.chunk"})"
     "\n\ndata: [DONE]\n\n",
     "", F::kContentBlocked, "Once upon"},
    {"every field kind: event:, id:, retry:, data: without a blank, a comment, data after [DONE]",
     "retry: 3000\nevent: message\nid: 1\ndata:{\"choices\":[{\"delta\":{\"content\":\"one \"}}]}\n\n"
     ": ping\nevent: message\nid: 2\ndata: {\"choices\":[{\"delta\":{\"content\":\"two\"},\"finish_reason\":\"stop\"}]}\n\n"
     "event: done\ndata: [DONE]\n\ndata: {\"choices\":[{\"delta\":{\"content\":\" after\"}}]}\n\n",
     "one two", F::kNone, "one two", -1, -1, true},
    {"a stream begun by id:, with no event-stream header",
     "id: 7\ndata: {\"choices\":[{\"delta\":{\"content\":\"x1\"},\"finish_reason\":\"stop\"}]}\n",
     "x1", F::kNone, nullptr, -1, -1, false, nullptr, false, 200, ""},
    {"the key split over two chunks is masked, never shown",
     "data: {\"choices\":[{\"delta\":{\"content\":\"your key: sk-CONFIGU\"}}]}\n\n"
     "data: {\"choices\":[{\"delta\":{\"content\":\"REDabcdefghijklmnop1234 ok\"}}]}\n\ndata: [DONE]\n\n",
     "your key: sk-CONFIGUREDabcdefghijklmnop1234 ok", F::kNone, nullptr, -1, -1, true, "sk-CONFIGUREDabcdefghijklmnop"},
    {"a stream that ends with its finish_reason but without [DONE] or a line end",
     "data: {\"choices\":[{\"delta\":{\"content\":\"tail\"},\"finish_reason\":\"stop\"}]}",
     "tail", F::kNone, "", -1, -1, true},
    {"a stream cut off: neither a finish_reason nor [DONE] came, so what came is not the whole answer",
     "data: {\"choices\":[{\"delta\":{\"content\":\"half a sen\"}}]}\n\n", "", F::kNetwork, "half a sen"},
    {"only reasoning: no answer",
     "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"hmm\"}}]}\n\ndata: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\n\ndata: [DONE]\n\n",
     "", F::kNoAnswer, ""},
    {"an unclosed think block is all reasoning",
     "data: {\"choices\":[{\"delta\":{\"content\":\"<think>still going\"}}]}\n\ndata: [DONE]\n\n", "", F::kNoAnswer, "",
     -1, -1, true, "still"},
    {"a lone closing tag first: what comes after it is the answer",
     "data: {\"choices\":[{\"delta\":{\"content\":\"Okay.\\n</think>\\n\\nWhy not?\"}}]}\n\ndata: [DONE]\n\n",
     "Why not?", F::kNone, nullptr, -1, -1, false, nullptr, false, 200, kEventHeaders, "Okay.\r\nWhy not?"},
    {"a whole JSON reply to a streamed request",
     R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Whole"},"finish_reason":"stop"}],"usage":{"prompt_tokens":3,"completion_tokens":1,"total_tokens":4}})",
     "Whole", F::kNone, "", 3, 1, true, nullptr, false, 200, "Content-Type: application/json\r\n"},
    {"an error status is read whole, its stream body too", "data: {\"error\":{\"message\":\"Rate limit reached\",\"type\":\"requests\",\"code\":\"rate_limit_exceeded\"}}\n\n",
     "", F::kRateLimited, "", -1, -1, false, nullptr, false, 429},
    {"a stream of junk is no reply", "data: hello\n\ndata: world\n\n", "", F::kNetwork, ""},
    {"said to be a stream, with data further on", "\xEF\xBB\xBF\r\nwelcome\ndata: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n\n"
     "data: [DONE]\n\n",
     "late", F::kNone, nullptr, -1, -1, true},
};

// The result of one feeding. The two texts are kept apart because the checks on early output look
// at shown alone, while the check on the full text joins them.
struct Fed {
  // What Finish returned, to be compared with ReadReply's result for the same bytes.
  ReplyReading reading;
  std::string shown;  // handed out while fed
  // How the text divides between shown and this depends on the stream. In the "tail" row the last
  // line never ends, so the whole answer lands here.
  std::string rest;   // from Finish
};

// Runs one reader through its full life: Begin once, Feed for each piece in order, Finish once.
// The pieces must join up to row.body, since the result is compared with a reading of the whole
// body; only the places of the cuts may differ between calls.
Fed FeedPieces(const Row& row, const std::vector<std::string>& pieces) {
  Fed f;
  // A new reader for each feeding, so nothing held back from an earlier cut can leak into this
  // one. It gets the key before any text, as it has to recognise the key even when two chunks
  // share it.
  StreamReader reader(kKey);
  // Must come before the first Feed: the status and headers settle whether text may be handed out
  // while the body is still arriving.
  reader.Begin(row.status, row.headers);
  // Feed returns only the text that has become ready since the last call, not all of it so far, so
  // the results are appended. An empty result is normal and means that the reader is still
  // waiting.
  for (const std::string& p : pieces) f.shown += reader.Feed(p);
  // Finish both returns the reading and writes the text still held back into rest.
  f.reading = reader.Finish(&f.rest);
  return f;
}

// Compares field by field with EXPECT, so one run reports every field that differs. A field added
// to ReplyReading needs a line here, or the two readers could drift apart on it unnoticed.
void ExpectSameReading(const ReplyReading& got, const ReplyReading& want) {
  EXPECT_EQ(Gbk{got.answer}, Gbk{want.answer});
  EXPECT_EQ(got.failure, want.failure);
  // The table has no expected value for this message, for retry_helps or for rejected_parameter.
  // Here they are held only to agreement with ReadReply.
  EXPECT_EQ(Gbk{got.provider_message}, Gbk{want.provider_message});
  EXPECT_EQ(got.retry_helps, want.retry_helps);
  EXPECT_EQ(got.cut_at_length, want.cut_at_length);
  EXPECT_EQ(got.rejected_parameter, want.rejected_parameter);
  EXPECT_EQ(got.usage.present, want.usage.present);
  // Compared even when no usage is present, so both readers must leave the same values in the
  // counts in that case too.
  EXPECT_EQ(got.usage.prompt_tokens, want.usage.prompt_tokens);
  EXPECT_EQ(got.usage.completion_tokens, want.usage.completion_tokens);
}

// What every way of feeding must give: ReadReply's reading, the handed-out text a start of the
// masked answer that Finish's rest completes, and never the text that must stay hidden.
void ExpectFed(const Row& row, const Fed& f, const ReplyReading& whole) {
  // The answer here is the unmasked one, with reasoning removed. It can therefore differ from the
  // handed-out text checked further down.
  ExpectSameReading(f.reading, whole);
  if (row.never != nullptr) {
    // GBK characters can be two bytes long, and a plain byte search could match the second byte of
    // one character with the first of the next. The message is turned into UTF-8 to be readable in
    // the test output.
    EXPECT_EQ(gbk::Find(f.shown, G(row.never)), std::string::npos) << GbkToUtf8(f.shown);
  }
  if (whole.failure == F::kNone) {
    // Normally the handed-out text is the answer with the key masked. The lone closing tag row
    // differs: "Okay." was out before the tag showed it to be reasoning, and it cannot be taken
    // back. Its answer is "Why not?", but its out is "Okay.", a CR LF and "Why not?": the tag and
    // the blank line after it are dropped, and the line end comes out as CR LF.
    const std::string masked = row.out != nullptr ? G(row.out) : MaskKey(whole.answer, kKey);
    // Only the sum is fixed. Equality also proves that shown is a start of the expected text, with
    // nothing repeated, lost or out of order between Feed and Finish.
    EXPECT_EQ(Gbk{f.shown + f.rest}, Gbk{masked});
  } else {
    // After a failure Finish must add nothing, even if part of an answer was already shown.
    EXPECT_EQ(f.rest, "");
  }
}

// Works in two steps: ReadReply is held to the table, then the stream reader is held to ReadReply.
// If the first checks fail, the table or ReadReply is at odds; if only the later ones do, look at
// the streaming side.
TEST(ReplyStreamTest, ProvidersStreamsFedWholeReadAsDocumented) {
  for (const Row& row : kRows) {
    // The helpers' EXPECT lines are shared by all rows, so without this a failure would not tell
    // which row it belongs to.
    SCOPED_TRACE(row.name);
    const ReplyReading whole = ReadReply(row.status, row.headers, row.body, kKey);
    EXPECT_EQ(Gbk{whole.answer}, Gbk{G(row.answer)});
    // With a std::string on one side the reasons are compared by content, not by pointer, and a
    // mismatch prints words instead of an enum number.
    EXPECT_EQ(FailureReason(whole.failure), std::string(FailureReason(row.failure)))
        << GbkToUtf8(whole.provider_message);
    EXPECT_EQ(whole.cut_at_length, row.cut_at_length);
    EXPECT_EQ(whole.usage.present, row.prompt >= 0);
    // The counts mean something only when the row expects usage; otherwise the check on present is
    // enough.
    if (row.prompt >= 0) {
      EXPECT_EQ(whole.usage.prompt_tokens, row.prompt);
      EXPECT_EQ(whole.usage.completion_tokens, row.completion);
    }
    // The whole body as a single piece, the simplest feeding and the one for which a row's shown
    // text is written.
    const Fed f = FeedPieces(row, {row.body});
    ExpectFed(row, f, whole);
    // A null pointer skips the check, while an empty string demands that nothing came out before
    // Finish, as for a whole JSON reply.
    if (row.shown != nullptr) {
      EXPECT_EQ(Gbk{f.shown}, Gbk{G(row.shown)});
    }
  }
}

// The network may split a body anywhere, so the result must not depend on where. The marked rows
// put cuts inside UTF-8 characters, a byte order mark, CR LF pairs, field names, think tags and
// the key.
TEST(ReplyStreamTest, CutAtEveryByteAndFedAByteAtATime) {
  for (const Row& row : kRows) {
    if (!row.every_cut) continue;
    SCOPED_TRACE(row.name);
    const std::string body = row.body;
    // Read once per row from the uncut body and used as the yardstick for every cut of it.
    const ReplyReading whole = ReadReply(row.status, row.headers, body, kKey);
    // Runs from 1 to size - 1, so neither piece is empty: a body of 5 bytes is cut after 1, 2, 3
    // and 4.
    for (std::size_t cut = 1; cut < body.size(); ++cut) {
      // Adds the position to the row's name in a failure message, which is enough to repeat that
      // one feeding.
      SCOPED_TRACE(cut);
      ExpectFed(row, FeedPieces(row, {body.substr(0, cut), body.substr(cut)}), whole);
      // HasFailure covers the whole test so far, not just this cut, and the return leaves the
      // test, so later rows are not run. A failure in one row's byte-by-byte feeding therefore
      // also stops the next row after its first cut.
      if (::testing::Test::HasFailure()) return;  // one cut tells; thousands of repeats do not
    }
    std::vector<std::string> bytes;
    // The arguments are a count and a character, giving a string of one byte.
    for (char c : body) bytes.emplace_back(1, c);
    // Unlike a single cut, this makes the reader carry its state over every boundary in the body,
    // so a character or tag arrives in more than two parts.
    ExpectFed(row, FeedPieces(row, bytes), whole);
  }
}

// The answer comes out while it comes in: each chunk's text is out before the next chunk arrives.
TEST(ReplyStreamTest, TextIsHandedOutAsEachChunkEnds) {
  // One reader serves the whole test, and each expectation depends on what the earlier calls left
  // waiting, so the feeds cannot be reordered or dropped singly.
  StreamReader reader(kKey);
  reader.Begin(200, kEventHeaders);
  // "Hel" has arrived, but its line has not ended and the JSON is incomplete, so nothing may come
  // out yet.
  EXPECT_EQ(reader.Feed("data: {\"choices\":[{\"delta\":{\"content\":\"Hel"), "");
  // A single line end is enough to release the text; the reader does not wait for the blank line
  // that closes the event.
  EXPECT_EQ(reader.Feed("lo\"}}]}\n"), "Hello");
  EXPECT_EQ(reader.Feed(": keep-alive\n\n"), "");
  // A '<' waits until it is known not to begin a tag.
  EXPECT_EQ(reader.Feed("data: {\"choices\":[{\"delta\":{\"content\":\" <\"}}]}\n\n"), " ");
  // The "<" held from the chunk before comes out in front of the new text, because "<3" cannot
  // begin a tag.
  EXPECT_EQ(reader.Feed("data: {\"choices\":[{\"delta\":{\"content\":\"3 world\"}}]}\n\n"), "<3 world");
  // Text goes in as UTF-8 and comes out as GBK, so the expected value is converted.
  EXPECT_EQ(reader.Feed(u8"data: {\"choices\":[{\"delta\":{\"content\":\"，好\"}}]}\n\n"), G(u8"，好"));
  // A piece that ends one chunk and begins the next gives the first at once.
  EXPECT_EQ(reader.Feed("data: {\"choices\":[{\"delta\":{\"content\":\"!\"}}]}\n\ndata: {\"choices\":[{\"delta"), "!");
  // The start of this chunk came with the previous piece and was kept, so the rest completes it
  // and only "?" is new.
  EXPECT_EQ(reader.Feed("\":{\"content\":\"?\"}}]}\n\n"), "?");
  EXPECT_EQ(reader.Feed("data: [DONE]\n\n"), "");
  std::string rest;
  const ReplyReading r = reader.Finish(&rest);
  // Everything was handed out while it was fed, so Finish has nothing left to add.
  EXPECT_EQ(rest, "");
  // The reading still holds the whole answer, although it was already given out in parts: "Hello",
  // a blank, "<3 world", the Chinese text, "!" and "?".
  EXPECT_EQ(Gbk{r.answer}, Gbk{G(u8"Hello <3 world，好!?")});
  // None of the chunks carried usage, and the reader must report that as absent, not as counts of
  // zero.
  EXPECT_FALSE(r.usage.present);
}

}  // namespace
}  // namespace zevrin
