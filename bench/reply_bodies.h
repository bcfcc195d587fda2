// Reply bodies the reply-reader benchmarks share: an OpenAI-style whole reply around a given answer,
// and an event stream of small deltas.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevrin {

// A chat-completions reply whose message content is `content` (JSON string characters, UTF-8).
inline std::string ChatCompletionReply(std::string_view content) {
  return R"({"id":"chatcmpl-9abcDEF","object":"chat.completion","created":1735000000,"model":"gpt-4o-mini",)"
         R"("choices":[{"index":0,"message":{"role":"assistant","content":")" +
         std::string(content) +
         R"(","refusal":null},"logprobs":null,"finish_reason":"stop"}],)"
         R"("usage":{"prompt_tokens":812,"completion_tokens":164,"total_tokens":976},"system_fingerprint":"fp_x"})";
}

// An event stream of at least `bytes` bytes of two-character deltas, ended by [DONE].
inline std::string DeltaStream(std::size_t bytes) {
  std::string body;
  while (body.size() < bytes)
    body += u8"data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"晴朗\"},\"finish_reason\":null}]}\n\n";
  return body + "data: [DONE]\n\n";
}

}  // namespace zevrin
