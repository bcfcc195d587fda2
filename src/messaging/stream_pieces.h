// The pieces of an answer that arrives as it is written: each paragraph goes out as soon as a blank
// line ends it, under the same cutting rules and the same five-message cap as a whole answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

// A paragraph shorter than this waits to go out together with the next one.
inline constexpr std::size_t kShortestStreamedPiece = 20;

class StreamPieces {
 public:
  // `limit`: the most characters of one piece (0: a paragraph is never cut); `strip_markdown`: each
  // piece as plain text.
  StreamPieces(std::size_t limit, bool strip_markdown);

  // The next part of the answer; gives the pieces that are complete with it, in order. A fenced code
  // block holds its paragraph back until the fence closes, blank lines inside it included.
  std::vector<std::string> Add(std::string_view more);
  // The answer is complete: the pieces left (the last paragraph however short; the fifth piece with
  // the rest of the answer). A non-empty `cut_mark` (the model stopped at its length limit) goes after
  // the last one, alone when every piece has gone already.
  std::vector<std::string> Finish(std::string_view cut_mark = {});

  bool Fed() const { return fed_; }  // some text came in
  std::size_t Given() const { return given_; }

 private:
  void Give(std::string_view block, std::vector<std::string>* out);
  std::string Prepare(std::string_view block) const;

  std::size_t limit_;
  bool strip_markdown_;
  std::string pending_;        // the unfinished block, from its start
  std::size_t scanned_ = 0;    // where in pending_ the first line not looked at yet begins
  bool in_fence_ = false;
  bool has_text_ = false;      // pending_ has more than blank lines
  bool fed_ = false;
  std::size_t given_ = 0;
  bool holding_rest_ = false;  // four pieces went: the rest of the answer is the fifth
  std::string rest_;           // its prepared start, before what is still in pending_
};

}  // namespace zevrin
