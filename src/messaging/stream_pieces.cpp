// The streamed answer's pieces. Only whole lines are looked at, so a paragraph's end, a fence line
// and a character are never judged on half of their bytes ('\n' is never a GBK trail byte).
#include "messaging/stream_pieces.h"

#include "formats/gbk_text.h"
#include "messaging/answer_splitter.h"
#include "messaging/markdown_text.h"

namespace zevrin {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBlankLine(std::string_view line) {
  for (char c : line)
    if (!IsBlank(c)) return false;
  return true;
}

// Up to three spaces, then ``` or ~~~: the line opens or closes a fenced code block.
bool IsFenceLine(std::string_view line) {
  std::size_t i = 0;
  while (i < 3 && i < line.size() && line[i] == ' ') ++i;
  line.remove_prefix(i);
  return line.substr(0, 3) == "```" || line.substr(0, 3) == "~~~";
}

// Without the blank lines in front and the breaks and blanks at the end.
std::string_view TrimBlankLines(std::string_view text) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size() && IsBlank(text[i]); ++i)
    if (text[i] == '\n') begin = i + 1;
  if (IsBlankLine(text.substr(begin))) return {};
  text.remove_prefix(begin);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view ParagraphBreak(std::string_view sample) {
  return sample.find('\r') != std::string_view::npos ? "\r\n\r\n" : "\n\n";
}

}  // namespace

StreamPieces::StreamPieces(std::size_t limit, bool strip_markdown) : limit_(limit), strip_markdown_(strip_markdown) {}

std::string StreamPieces::Prepare(std::string_view block) const {
  block = TrimBlankLines(block);
  if (!strip_markdown_ || block.empty()) return std::string(block);
  return std::string(TrimBlankLines(MarkdownToPlainTextOrSame(block)));
}

void StreamPieces::Give(std::string_view block, std::vector<std::string>* out) {
  const std::string text = Prepare(block);
  if (text.empty()) return;
  for (const PieceSpan& span : SplitAnswerSpans(text, limit_, kMostAnswerPieces - given_)) {
    if (given_ + 1 == kMostAnswerPieces) {
      // The fifth piece carries the rest of the answer: it waits for the end.
      rest_ = text.substr(span.begin);
      break;
    }
    out->push_back(text.substr(span.begin, span.end - span.begin));
    ++given_;
  }
  holding_rest_ = given_ + 1 == kMostAnswerPieces;
}

std::vector<std::string> StreamPieces::Add(std::string_view more) {
  std::vector<std::string> out;
  if (more.empty()) return out;
  fed_ = true;
  pending_.append(more);
  while (!holding_rest_) {
    const std::size_t end = pending_.find('\n', scanned_);
    if (end == std::string::npos) break;
    const std::string_view line(pending_.data() + scanned_, end - scanned_);
    if (!IsBlankLine(line)) {
      if (IsFenceLine(line)) in_fence_ = !in_fence_;
      has_text_ = true;
    } else if (has_text_ && !in_fence_ &&
               gbk::CharCount(TrimBlankLines(std::string_view(pending_).substr(0, scanned_))) >= kShortestStreamedPiece) {
      Give(std::string_view(pending_).substr(0, scanned_), &out);
      pending_.erase(0, end + 1);
      scanned_ = 0;
      has_text_ = false;
      continue;
    }
    scanned_ = end + 1;
  }
  return out;
}

std::vector<std::string> StreamPieces::Finish(std::string_view cut_mark) {
  std::vector<std::string> out;
  if (!holding_rest_) {
    const std::string last = std::move(pending_);
    pending_.clear();
    Give(last, &out);
  }
  bool cut_off = false;
  if (holding_rest_) {
    std::string tail = std::move(rest_);
    const std::string more = Prepare(pending_);
    if (!more.empty()) {
      if (!tail.empty()) tail += ParagraphBreak(pending_);
      tail += more;
    }
    if (!tail.empty()) {
      const PieceSpan span = SplitAnswerSpans(tail, limit_, 1).front();
      out.push_back(tail.substr(span.begin, span.end - span.begin));
      cut_off = span.cut_off;
      if (cut_off) out.back() += kCutOffMark;
      ++given_;
    }
    pending_.clear();
    rest_.clear();
    holding_rest_ = false;
  }
  if (!cut_mark.empty() && fed_) {
    if (out.empty()) {
      out.emplace_back(cut_mark);
    } else {
      AppendCutMark(&out.back(), cut_off, cut_mark);
    }
  }
  return out;
}

}  // namespace zevrin
