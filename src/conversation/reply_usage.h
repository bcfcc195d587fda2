// The tokens a chat reply reports under `usage`: prompt_tokens/completion_tokens, or the
// input_tokens/output_tokens that some endpoints send instead.
#pragma once

#include "conversation/reply_reader.h"
#include "formats/json.h"

namespace zevrin {

// `present` only when the reply had a usage object with at least one whole, non-negative count.
ReplyUsage UsageOfReply(const JsonDocument& reply);

}  // namespace zevrin
