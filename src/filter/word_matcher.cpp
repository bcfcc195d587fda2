// The word list's automaton: entries and text are read as folded GBK characters, blanks and
// punctuation set aside, and one Aho–Corasick pass over the rest finds every entry; a run of more
// than kMostGapMarks marks between two characters ends every match in progress.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <numeric>

#include "filter/word_filter.h"
#include "formats/gbk_text.h"

namespace zevrin::filter {
namespace {

// More marks than this between two characters part them.
constexpr std::uint32_t kMostGapMarks = 2;

// A folded character: ASCII as its byte (letters in lower case), a double-byte character as lead * 256
// + trail, a stray byte as itself.
using Symbol = std::uint16_t;

struct Folded {
  Symbol symbol = 0;
  bool mark = false;  // a blank or punctuation: set aside by the gap rule
};

// Bytes of the character at i, as code page 936 reads it: a lead byte takes the next byte but NUL.
std::size_t CharWidth(std::string_view t, std::size_t i) {
  return gbk::IsLeadByte(static_cast<unsigned char>(t[i])) && i + 1 < t.size() && t[i + 1] != '\0' ? 2 : 1;
}

Folded FoldAscii(unsigned char c) {
  Folded f;
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  f.symbol = c;
  const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  // Controls count as blanks: they show as nothing.
  f.mark = !alnum && c < 0x80;
  return f;
}

// Chinese punctuation, symbols and box drawing of GBK: the 0xA1 row (but 々, a repeat of the
// character before), the vertical forms of 0xA6, the symbols of 0xA8 and 0xA9 (small forms, lines).
bool IsMarkPair(unsigned lead, unsigned trail) {
  switch (lead) {
    case 0xA1: return trail >= 0xA1 && trail <= 0xFE && trail != 0xA9;
    case 0xA6: return trail >= 0xE0 && trail <= 0xF5;
    case 0xA8: return trail >= 0x40 && trail <= 0x95;
    case 0xA9:
      return (trail >= 0x55 && trail <= 0x57) || trail == 0x5C || (trail >= 0x68 && trail <= 0x88) ||
             (trail >= 0xA4 && trail <= 0xEF);
    default: return false;
  }
}

// One character (one or two bytes) folded: full-width ASCII (0xA3 0xA1-0xFE) as its ASCII twin.
Folded FoldChar(std::string_view ch) {
  const unsigned char lead = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) {
    if (lead < 0x80) return FoldAscii(lead);
    return Folded{lead, false};
  }
  const unsigned char trail = static_cast<unsigned char>(ch[1]);
  if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) return FoldAscii(static_cast<unsigned char>(trail - 0x80));
  return Folded{static_cast<Symbol>(lead << 8 | trail), IsMarkPair(lead, trail)};
}

// One character of a text, folded, with where it stands and how many marks came before it.
struct Letter {
  Symbol symbol;
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t gap;  // marks since the previous letter (or the text's start)
};

// Calls `each(Letter)` for every character that is not a mark, left to right.
template <typename Each>
void ForEachLetter(std::string_view gbk, Each&& each) {
  std::uint32_t gap = 0;
  for (std::size_t i = 0; i < gbk.size();) {
    const std::size_t width = CharWidth(gbk, i);
    const Folded f = FoldChar(gbk.substr(i, width));
    if (f.mark) {
      ++gap;
    } else {
      if (!each(Letter{f.symbol, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + width), gap}))
        return;
      gap = 0;
    }
    i += width;
  }
}

// An entry's letters, marks left out.
std::vector<Symbol> FoldWord(std::string_view gbk) {
  std::vector<Symbol> word;
  ForEachLetter(gbk, [&](const Letter& l) {
    word.push_back(l.symbol);
    return true;
  });
  return word;
}

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Nodes in breadth-first order: the children of a node are consecutive, from first_child_[n] to
// first_child_[n + 1], sorted by the symbol that leads to each.
class AutomatonList final : public WordList {
 public:

  std::size_t size() const override { return entries_; }

  std::vector<WordMatch> FindAll(std::string_view gbk) const override {
    std::vector<WordMatch> found;
    if (entries_ == 0) return found;
    // The longest match that starts at each letter, found as the matches end; then taken left to right.
    std::vector<Letter> letters;
    std::vector<std::uint32_t> longest;  // per letter: end letter + 1 of the longest match from it, 0: none
    std::vector<int> line;
    std::uint32_t state = 0;
    ForEachLetter(gbk, [&](const Letter& l) {
      if (l.gap > kMostGapMarks) state = 0;
      letters.push_back(l);
      longest.push_back(0);
      line.push_back(0);
      state = Step(state, l.symbol);
      const std::uint32_t last = static_cast<std::uint32_t>(letters.size() - 1);
      for (std::uint32_t n = out_[state] != kNone ? state : dict_[state]; n != kNone; n = dict_[n]) {
        const std::uint32_t start = last + 1 - depth_[n];
        if (last + 1 > longest[start]) {
          longest[start] = last + 1;
          line[start] = lines_[out_[n]];
        }
      }
      return true;
    });
    for (std::uint32_t i = 0; i < letters.size();) {
      if (longest[i] == 0) {
        ++i;
        continue;
      }
      found.push_back(WordMatch{letters[i].begin, letters[longest[i] - 1].end, line[i]});
      i = longest[i];
    }
    return found;
  }

  bool FindFirst(std::string_view gbk, WordMatch* match) const override {
    if (entries_ == 0) return false;
    std::uint32_t state = 0;
    // Where the last letters begin, for the match's start: no entry is longer than the ring.
    std::array<std::uint32_t, kLongestEntryChars> begins{};
    std::size_t seen = 0;
    bool hit = false;
    ForEachLetter(gbk, [&](const Letter& l) {
      if (l.gap > kMostGapMarks) state = 0;
      begins[seen++ % begins.size()] = l.begin;
      state = Step(state, l.symbol);
      // The longest entry that ends here is the state itself or the first on its dictionary chain.
      const std::uint32_t n = out_[state] != kNone ? state : dict_[state];
      if (n == kNone) return true;
      *match = WordMatch{begins[(seen - depth_[n]) % begins.size()], l.end, lines_[out_[n]]};
      hit = true;
      return false;
    });
    return hit;
  }

  // Builds from folded entries (each non-empty, at most kLongestEntryChars symbols) and their lines.
  void Build(std::vector<std::vector<Symbol>> words, const std::vector<int>& word_lines) {
    std::vector<std::uint32_t> order(words.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return words[a] != words[b] ? words[a] < words[b] : word_lines[a] < word_lines[b];
    });
    // Breadth first over ranges of the sorted entries that share the node's path.
    struct Range {
      std::uint32_t lo, hi;
    };
    std::vector<Range> ranges{{0, static_cast<std::uint32_t>(order.size())}};
    AddNode(0, 0);
    for (std::uint32_t n = 0; n < symbol_.size(); ++n) {
      first_child_.push_back(static_cast<std::uint32_t>(symbol_.size()));
      const std::uint32_t d = depth_[n];
      std::uint32_t i = ranges[n].lo;
      const std::uint32_t hi = ranges[n].hi;
      // The entry that ends here: sorted first in its range, its first line kept for a duplicate.
      if (i < hi && words[order[i]].size() == d) {
        out_[n] = static_cast<std::uint32_t>(lines_.size());
        lines_.push_back(word_lines[order[i]]);
        ++entries_;
        while (i < hi && words[order[i]].size() == d) ++i;
      }
      while (i < hi) {
        const Symbol s = words[order[i]][d];
        std::uint32_t j = i;
        while (j < hi && words[order[j]][d] == s) ++j;
        AddNode(s, d + 1);
        ranges.push_back(Range{i, j});
        i = j;
      }
    }
    first_child_.push_back(static_cast<std::uint32_t>(symbol_.size()));
    words.clear();
    if (entries_ == 0) return;  // an empty list costs nothing more
    root_next_ = std::make_unique<std::array<std::uint32_t, 65536>>();
    root_next_->fill(0);
    for (std::uint32_t c = first_child_[0]; c < first_child_[1]; ++c) (*root_next_)[symbol_[c]] = c;
    // Failure and dictionary links, parents before children.
    fail_.assign(symbol_.size(), 0);
    for (std::uint32_t n = 0; n < symbol_.size(); ++n) {
      for (std::uint32_t c = first_child_[n]; c < first_child_[n + 1]; ++c) {
        fail_[c] = n == 0 ? 0 : Step(fail_[n], symbol_[c]);
        const std::uint32_t f = fail_[c];
        dict_[c] = out_[f] != kNone ? f : dict_[f];
      }
    }
  }

 private:
  void AddNode(Symbol s, std::uint32_t depth) {
    symbol_.push_back(s);
    depth_.push_back(static_cast<std::uint8_t>(depth));
    out_.push_back(kNone);
    dict_.push_back(kNone);
  }

  std::uint32_t Child(std::uint32_t n, Symbol s) const {
    if (n == 0) return (*root_next_)[s];
    const Symbol* lo = symbol_.data() + first_child_[n];
    const Symbol* hi = symbol_.data() + first_child_[n + 1];
    const Symbol* at = std::lower_bound(lo, hi, s);
    return at != hi && *at == s ? static_cast<std::uint32_t>(at - symbol_.data()) : 0;
  }

  std::uint32_t Step(std::uint32_t state, Symbol s) const {
    for (;;) {
      const std::uint32_t c = Child(state, s);
      if (c != 0 || state == 0) return c;
      state = fail_[state];
    }
  }

  std::size_t entries_ = 0;
  std::unique_ptr<std::array<std::uint32_t, 65536>> root_next_;  // the root's children by symbol; 0: none
  std::vector<Symbol> symbol_;             // the symbol that leads to the node
  std::vector<std::uint8_t> depth_;        // letters from the root
  std::vector<std::uint32_t> first_child_;
  std::vector<std::uint32_t> fail_;
  std::vector<std::uint32_t> out_;         // the entry that ends at the node (index into lines_), or kNone
  std::vector<std::uint32_t> dict_;        // the nearest node on the failure chain where an entry ends
  std::vector<int> lines_;
};

std::string_view TrimBlanks(std::string_view line) {
  auto blank_at = [&](std::size_t i) { return line[i] == ' ' || line[i] == '\t'; };
  while (!line.empty()) {
    if (blank_at(0)) {
      line.remove_prefix(1);
    } else if (line.size() >= 2 && line.substr(0, 2) == "\xA1\xA1") {
      line.remove_prefix(2);
    } else {
      break;
    }
  }
  for (;;) {
    if (!line.empty() && blank_at(line.size() - 1)) {
      line.remove_suffix(1);
      continue;
    }
    // A full-width blank at the end, when it is a whole character of its own.
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\xA1\xA1") {
      std::size_t i = 0;
      while (i + 2 < line.size()) i += CharWidth(line, i);
      if (i == line.size() - 2) {
        line.remove_suffix(2);
        continue;
      }
    }
    return line;
  }
}

}  // namespace

std::shared_ptr<const WordList> BuildWordList(std::string_view gbk_text, std::size_t* skipped) {
  std::vector<std::vector<Symbol>> words;
  std::vector<int> lines;
  std::size_t not_taken = 0;
  int line_number = 0;
  for (std::size_t at = 0; at < gbk_text.size();) {
    std::size_t eol = gbk_text.find_first_of("\r\n", at);
    if (eol == std::string_view::npos) eol = gbk_text.size();
    const std::string_view line = TrimBlanks(gbk_text.substr(at, eol - at));
    ++line_number;
    at = eol;
    if (at < gbk_text.size() && gbk_text[at] == '\r' && at + 1 < gbk_text.size() && gbk_text[at + 1] == '\n') ++at;
    if (at < gbk_text.size()) ++at;
    if (line.empty() || line.front() == '#') continue;
    if (words.size() >= kMostEntries || gbk::CharCount(line) > kLongestEntryChars) {
      ++not_taken;
      continue;
    }
    std::vector<Symbol> word = FoldWord(line);
    // Nothing but blanks and punctuation: it would match nothing the gap rule lets through.
    if (word.empty()) {
      ++not_taken;
      continue;
    }
    words.push_back(std::move(word));
    lines.push_back(line_number);
  }
  if (skipped) *skipped = not_taken;
  auto list = std::make_shared<AutomatonList>();
  list->Build(std::move(words), lines);
  return list;
}

std::string MaskMatches(std::string_view gbk, const WordList& list) {
  if (list.size() == 0) return std::string(gbk);
  const std::vector<WordMatch> matches = list.FindAll(gbk);
  if (matches.empty()) return std::string(gbk);
  std::string out;
  out.reserve(gbk.size());
  std::size_t at = 0;
  for (const WordMatch& m : matches) {
    out.append(gbk.substr(at, m.begin - at));
    out.append(gbk::CharCount(gbk.substr(m.begin, m.end - m.begin)), '*');
    at = m.end;
  }
  out.append(gbk.substr(at));
  return out;
}

AnswerVerdict FilterAnswer(std::string_view gbk, const FilterSettings& settings, const WordList& list) {
  AnswerVerdict v;
  v.text = settings.remove_links ? RemoveLinks(gbk) : std::string(gbk);
  if (settings.answers == AnswerMode::kOff || list.size() == 0) return v;
  if (settings.answers == AnswerMode::kBlock) {
    WordMatch ignored;
    if (list.FindFirst(v.text, &ignored)) {
      v.blocked = true;
      v.text = settings.block_hint;
    }
    return v;
  }
  v.text = MaskMatches(v.text, list);
  return v;
}

}  // namespace zevrin::filter
