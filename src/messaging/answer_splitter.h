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
// code "[…]" or a fenced code block that would fit in one piece. At most `most` pieces; when
// the answer is longer, the last piece ends with kCutOffMark within the limit. A `limit` of 0, or
// a text that fits, gives the text itself.
std::vector<std::string> SplitAnswer(std::string_view text, std::size_t limit,
                                     std::size_t most = kMostAnswerPieces);

// The same pieces as bytes [begin, end) of the text (breaks and blanks at the end left out);
// `cut_off`: the answer went on past this last piece, which takes kCutOffMark after it.
struct PieceSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool cut_off = false;
};
std::vector<PieceSpan> SplitAnswerSpans(std::string_view text, std::size_t limit,
                                        std::size_t most = kMostAnswerPieces);

// Puts `mark` (the model stopped at its length limit) after the last piece; a kCutOffMark that
// the splitter put there goes, as the mark says the same.
void AppendCutMark(std::string* last_piece, bool splitter_cut_off, std::string_view mark);

}  // namespace zevrin
