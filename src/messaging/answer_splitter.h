// Cutting a long answer into several group messages that QQ's risk control lets through: pieces of
// at most a given number of characters, cut where a reader would pause.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

inline constexpr std::size_t kMostAnswerPieces = 5;
inline constexpr char kCutOffMark[] = "…";  // ends the last piece when the answer went on

// Pieces of at most `limit` characters (a double-byte character counts one), cut at a paragraph,
// else a sentence end, else a line, else any character boundary, and never inside a rich message
// code "[…]" or a fenced code block that would fit in one piece. At most kMostAnswerPieces; when
// the answer is longer, the last piece ends with kCutOffMark within the limit. A `limit` of 0, or
// a text that fits, gives the text itself.
std::vector<std::string> SplitAnswer(std::string_view text, std::size_t limit);

}  // namespace zevrin
