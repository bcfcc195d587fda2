// Shortening a history text (message objects joined by commas, as the history writer produces them):
// keeping the last question-answer pairs, and dropping the oldest half when the endpoint finds the
// conversation too long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

// Where each message object of the history starts, in order; empty for an empty history.
std::vector<std::size_t> HistoryObjectStarts(std::string_view history);

// The last `pairs` question-answer pairs (the last 2 x pairs objects, never starting with an answer);
// `pairs` <= 0 keeps everything.
std::string KeepLastPairs(std::string_view history, int pairs);
// Where that part starts in `history` (its size when nothing is kept).
std::size_t KeepLastPairsStart(std::string_view history, int pairs);

// Without the oldest half of its pairs, rounded up, so that a single pair goes too.
std::string DropOldestHalf(std::string_view history);

}  // namespace zevrin
