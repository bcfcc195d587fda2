// The answer splitter. The text is laid out once as characters with, for each, whether a cut in
// front of it would break a protected span; each piece then looks back from its limit for the best
// cut, preferring one in the second half of the piece so that pieces do not come out tiny.
#include "messaging/answer_splitter.h"

#include "formats/gbk_text.h"

namespace zevrin {
namespace {

struct Layout {
  std::string_view text;
  std::vector<std::size_t> starts;  // byte offset of each character, then the text's size
  std::vector<bool> no_cut;         // no_cut[i]: a cut before character i splits a protected span
  bool more = false;                // the text goes on past what is laid out

  std::size_t chars() const { return starts.size() - 1; }
  std::string_view Char(std::size_t i) const {
    return i < chars() ? text.substr(starts[i], starts[i + 1] - starts[i]) : std::string_view();
  }
  bool Is(std::size_t i, char c) const {
    std::string_view ch = Char(i);
    return ch.size() == 1 && ch[0] == c;
  }
  bool IsBreak(std::size_t i) const { return Is(i, '\r') || Is(i, '\n'); }
};

void Protect(Layout* l, std::size_t from, std::size_t to, std::size_t limit) {
  if (to - from > limit) return;  // longer than a piece: it has to be cut somewhere
  for (std::size_t i = from + 1; i < to; ++i) l->no_cut[i] = true;
}

// The character at `i` starts a fence line: up to three spaces, then ``` or ~~~.
bool OpensFence(const Layout& l, std::size_t i) {
  std::size_t spaces = 0;
  while (spaces < 3 && l.Is(i + spaces, ' ')) ++spaces;
  i += spaces;
  return (l.Is(i, '`') && l.Is(i + 1, '`') && l.Is(i + 2, '`')) ||
         (l.Is(i, '~') && l.Is(i + 1, '~') && l.Is(i + 2, '~'));
}

std::size_t LineEnd(const Layout& l, std::size_t i) {
  while (i < l.chars() && !l.IsBreak(i)) ++i;
  return i;
}

std::size_t NextLine(const Layout& l, std::size_t i) {
  i = LineEnd(l, i);
  if (l.Is(i, '\r')) ++i;
  if (l.Is(i, '\n')) ++i;
  return i;
}

// Lays out the first `most` characters only: five pieces rarely need more than a few limits' worth
// of a long answer. `more` tells that the text goes on.
Layout Lay(std::string_view text, std::size_t limit, std::size_t most) {
  Layout l;
  l.text = text;
  std::size_t i = 0;
  while (i < text.size() && l.starts.size() < most) {
    l.starts.push_back(i);
    i += gbk::CharWidthAt(text, i);
  }
  l.more = i < text.size();
  l.text = text.substr(0, i);
  l.starts.push_back(i);
  l.no_cut.assign(l.starts.size(), false);

  // Fenced code blocks, from the opening line to the end of the closing one (or of the text).
  for (std::size_t line = 0; line < l.chars(); line = NextLine(l, line)) {
    if (!OpensFence(l, line)) continue;
    std::size_t close = NextLine(l, line);
    while (close < l.chars() && !OpensFence(l, close)) close = NextLine(l, close);
    const std::size_t end = close < l.chars() ? LineEnd(l, close) : l.chars();
    Protect(&l, line, end, limit);
    line = end;
  }
  // Rich message codes: "[" to the next "]" on the same line.
  for (std::size_t i = 0; i < l.chars(); ++i) {
    if (!l.Is(i, '[')) continue;
    std::size_t j = i + 1;
    while (j < l.chars() && !l.Is(j, ']') && !l.Is(j, '[') && !l.IsBreak(j)) ++j;
    if (l.Is(j, ']')) Protect(&l, i, j + 1, limit);
    i = j - 1;
  }
  return l;
}

enum class Cut { kParagraph, kSentence, kLine };

bool EndsSentence(std::string_view ch) {
  return ch == "。" || ch == "！" || ch == "？" || ch == "!" || ch == "?";
}
bool ClosesQuote(std::string_view ch) {
  return ch == "”" || ch == "’" || ch == "」" || ch == "』" || ch == "）" || ch == ")";
}

bool IsCut(const Layout& l, std::size_t p, Cut kind) {
  switch (kind) {
    case Cut::kParagraph: {
      if (!l.IsBreak(p)) return false;
      std::size_t q = p + (l.Is(p, '\r') && l.Is(p + 1, '\n') ? 2 : 1);
      return l.IsBreak(q);
    }
    case Cut::kLine:
      return l.Is(p, '\r') || (l.Is(p, '\n') && !l.Is(p - 1, '\r'));
    case Cut::kSentence: {
      const std::string_view before = l.Char(p - 1);
      if (EndsSentence(before)) return true;
      // A full stop of ASCII text counts only before a blank, so 3.14 and URLs stay whole.
      if (before == "." || before == ";") return l.Is(p, ' ') || l.IsBreak(p);
      return ClosesQuote(before) && p >= 2 && EndsSentence(l.Char(p - 2));
    }
  }
  return false;
}

// The best cut in (start, end]; end itself when nothing better is allowed.
std::size_t FindCut(const Layout& l, std::size_t start, std::size_t end, Cut* kind) {
  const std::size_t half = start + (end - start) / 2;
  const Cut kinds[] = {Cut::kParagraph, Cut::kSentence, Cut::kLine};
  for (std::size_t low : {half, start + 1}) {
    for (Cut k : kinds) {
      for (std::size_t p = end; p >= low && p > start; --p) {
        if (!l.no_cut[p] && IsCut(l, p, k)) {
          *kind = k;
          return p;
        }
      }
    }
  }
  *kind = Cut::kLine;
  for (std::size_t p = end; p > start; --p) {
    if (!l.no_cut[p]) return p;
  }
  return end;
}

std::string_view TrimEnd(std::string_view piece) {
  while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n' || piece.back() == ' '))
    piece.remove_suffix(1);
  return piece;
}

// True when the text has more than `limit` characters, found without counting them all.
bool LongerThan(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    if (chars == limit) return true;
    i += gbk::CharWidthAt(text, i);
  }
  return false;
}

}  // namespace

std::vector<PieceSpan> SplitAnswerSpans(std::string_view text, std::size_t limit, std::size_t most_pieces) {
  if (limit == 0 || !LongerThan(text, limit)) return {PieceSpan{0, text.size(), false}};
  if (most_pieces == 0) most_pieces = 1;
  std::size_t most = 6 * limit + 64;
  Layout l = Lay(text, limit, most);
  std::vector<PieceSpan> pieces;
  auto span = [&](std::size_t from, std::size_t to) {
    const std::size_t begin = l.starts[from];
    return PieceSpan{begin, begin + TrimEnd(text.substr(begin, l.starts[to] - begin)).size(), false};
  };
  std::size_t start = 0;
  while (start < l.chars() && pieces.size() < most_pieces) {
    // A span that touches this piece and fits in one ends within two limits of its start; past that
    // the layout has to reach for the protection to be right.
    while (l.more && start + 2 * limit + 2 >= l.chars()) {
      most *= 2;
      l = Lay(text, limit, most);
    }
    const std::size_t left = l.chars() - start;
    if (left <= limit) {
      pieces.push_back(span(start, l.chars()));  // the layout reaches the end by now
      break;
    }
    const bool last = pieces.size() + 1 == most_pieces;
    // The last piece keeps room for the mark that says the answer went on.
    const std::size_t room = last ? limit - 1 : limit;
    Cut kind = Cut::kLine;
    const std::size_t cut = room == 0 ? start : FindCut(l, start, start + room, &kind);
    PieceSpan piece = span(start, cut);
    if (last) {
      piece.cut_off = true;
      pieces.push_back(piece);
      break;
    }
    if (piece.end > piece.begin) pieces.push_back(piece);
    start = cut;
    while (l.IsBreak(start) || (kind == Cut::kSentence && (l.Is(start, ' ') || l.Char(start) == "　")))
      ++start;
  }
  return pieces;
}

std::vector<std::string> SplitAnswer(std::string_view text, std::size_t limit, std::size_t most) {
  std::vector<std::string> pieces;
  for (const PieceSpan& s : SplitAnswerSpans(text, limit, most)) {
    pieces.emplace_back(text.substr(s.begin, s.end - s.begin));
    if (s.cut_off) pieces.back() += kCutOffMark;
  }
  return pieces;
}

void AppendCutMark(std::string* last_piece, bool splitter_cut_off, std::string_view mark) {
  const std::string_view own = kCutOffMark;
  if (splitter_cut_off && last_piece->size() >= own.size() &&
      last_piece->compare(last_piece->size() - own.size(), own.size(), own) == 0)
    last_piece->resize(last_piece->size() - own.size());
  *last_piece += mark;
}

}  // namespace zevrin
