// Reading `usage` from a parsed chat reply.
#include "conversation/reply_usage.h"

namespace zevrin {
namespace {

// A JSON number's source text as a count; false for fractions, exponents, signs and huge values.
bool Count(const std::string& text, std::int64_t* out) {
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
  bool have_prompt = Count(reply.TextAt("usage.prompt_tokens"), &prompt);
  bool have_completion = Count(reply.TextAt("usage.completion_tokens"), &completion);
  if (!have_prompt && !have_completion) {
    have_prompt = Count(reply.TextAt("usage.input_tokens"), &prompt);
    have_completion = Count(reply.TextAt("usage.output_tokens"), &completion);
  }
  if (!have_prompt && !have_completion) return u;
  u.present = true;
  u.prompt_tokens = have_prompt ? prompt : 0;
  u.completion_tokens = have_completion ? completion : 0;
  return u;
}

}  // namespace zevrin
