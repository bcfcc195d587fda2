// Reading `usage` from a parsed chat reply.
#include "conversation/reply_usage.h"

#include <string>
#include <string_view>

namespace zevrin {
namespace {

// A JSON number's source text as a count; false for fractions, exponents, signs and huge values.
bool Count(std::string_view text, std::int64_t* out) {
  if (text.empty() || text.size() > 15) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

ReplyUsage UsageOfReply(const JsonDocument& reply) {
  ReplyUsage u;
  std::int64_t prompt = 0, completion = 0;
  const std::string prompt_text = reply.TextAt("usage.prompt_tokens");
  const std::string completion_text = reply.TextAt("usage.completion_tokens");
  bool have_prompt = Count(prompt_text, &prompt);
  bool have_completion = Count(completion_text, &completion);
  if (!have_prompt && !have_completion) {
    const std::string input_text = reply.TextAt("usage.input_tokens");
    const std::string output_text = reply.TextAt("usage.output_tokens");
    have_prompt = Count(input_text, &prompt);
    have_completion = Count(output_text, &completion);
  }
  if (!have_prompt && !have_completion) return u;
  u.present = true;
  u.prompt_tokens = have_prompt ? prompt : 0;
  u.completion_tokens = have_completion ? completion : 0;
  return u;
}

}  // namespace zevrin
