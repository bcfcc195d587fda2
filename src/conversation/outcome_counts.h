// What one question's outcome adds to the usage ledger.
#pragma once

#include <cstdint>
#include <string_view>

#include "conversation/chat_exchange.h"
#include "usage/ledger.h"

namespace zevrin {

// The ledger's record of an outcome that was asked (not turned away); `elapsed_ms` runs from the
// question to its answer.
usage::QuestionRecord QuestionRecordOf(std::string_view account, std::string_view group,
                                       const ChatOutcome& outcome, std::int64_t elapsed_ms);
// Counts the outcome: a turned-away one as refused for a full queue.
void CountOutcome(std::string_view account, std::string_view group, const ChatOutcome& outcome,
                  std::int64_t elapsed_ms);

}  // namespace zevrin
