// The markdown cleaner, line by line. Within a line the text is first rebuilt with code, link
// targets, escaped characters and double-byte characters marked as fixed; emphasis markers are then
// paired and dropped only among the bytes that are not fixed.
#include "messaging/markdown_text.h"

#include "formats/gbk_text.h"

namespace zevrin {
namespace {

bool IsAsciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A line being rebuilt: bytes and, for each, whether it is fixed text that no marker may touch.
struct Marked {
  std::string text;
  std::string fixed;  // one byte per byte of text: 1 fixed, 0 free
  void Add(std::string_view s, bool is_fixed) {
    text.append(s);
    fixed.append(s.size(), is_fixed ? 1 : 0);
  }
};

bool IsInlineSpecial(char c) { return c == '\\' || c == '`' || c == '[' || c == '!' || c == '<'; }

// The end of the run of backticks at `i`.
std::size_t RunEnd(std::string_view s, std::size_t i, char c) {
  while (i < s.size() && s[i] == c) ++i;
  return i;
}

// "[label](target)" starting at `i`: sets the label and target and gives the end, or npos.
std::size_t ReadLink(std::string_view s, std::size_t i, std::string_view* label, std::string_view* target) {
  std::size_t j = i + 1;
  while (j < s.size() && s[j] != ']' && s[j] != '[') j += gbk::CharWidthAt(s, j);
  if (j + 1 >= s.size() || s[j] != ']' || s[j + 1] != '(') return std::string_view::npos;
  std::size_t k = j + 2;
  while (k < s.size() && s[k] != ')' && s[k] != ' ') k += gbk::CharWidthAt(s, k);
  if (k >= s.size() || s[k] != ')') return std::string_view::npos;
  *label = s.substr(i + 1, j - i - 1);
  *target = s.substr(j + 2, k - j - 2);
  return k + 1;
}

void AddInline(std::string_view s, Marked* out);

void AddLink(std::string_view label, std::string_view target, Marked* out) {
  if (label.empty() || label == target) {
    out->Add(target, true);
    return;
  }
  AddInline(label, out);
  out->Add(" (", true);
  out->Add(target, true);
  out->Add(")", true);
}

void AddInline(std::string_view s, Marked* out) {
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const std::size_t w = gbk::CharWidthAt(s, i);
    if (w == 2) {
      std::size_t j = i;
      while (j < s.size() && gbk::CharWidthAt(s, j) == 2) j += 2;
      out->Add(s.substr(i, j - i), true);
      i = j;
    } else if (c == '\\' && i + 1 < s.size() && IsAsciiPunct(s[i + 1])) {
      out->Add(s.substr(i + 1, 1), true);
      i += 2;
    } else if (c == '`') {
      // Code: the same number of backticks closes it; its text is kept as written.
      const std::size_t open_end = RunEnd(s, i, '`');
      const std::string_view run = s.substr(i, open_end - i);
      std::size_t close = gbk::Find(s, run, open_end);
      while (close != std::string_view::npos && RunEnd(s, close, '`') != close + run.size())
        close = gbk::Find(s, run, RunEnd(s, close, '`'));
      if (close == std::string_view::npos) {
        out->Add(run, true);
        i = open_end;
        continue;
      }
      std::string_view code = s.substr(open_end, close - open_end);
      if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ') code = code.substr(1, code.size() - 2);
      out->Add(code, true);
      i = close + run.size();
    } else if (c == '[' || (c == '!' && i + 1 < s.size() && s[i + 1] == '[')) {
      const std::size_t at = c == '!' ? i + 1 : i;
      std::string_view label, target;
      const std::size_t end = ReadLink(s, at, &label, &target);
      if (end == std::string_view::npos) {
        out->Add(s.substr(i, 1), false);
        ++i;
        continue;
      }
      AddLink(label, target, out);
      i = end;
    } else if (c == '<' && (s.compare(i + 1, 7, "http://") == 0 || s.compare(i + 1, 8, "https://") == 0)) {
      const std::size_t close = gbk::Find(s, ">", i);
      if (close == std::string_view::npos) {
        out->Add(s.substr(i, 1), false);
        ++i;
        continue;
      }
      out->Add(s.substr(i + 1, close - i - 1), true);
      i = close + 1;
    } else {
      std::size_t j = i + 1;
      while (j < s.size() && gbk::CharWidthAt(s, j) == 1 && !IsInlineSpecial(s[j])) ++j;
      out->Add(s.substr(i, j - i), false);
      i = j;
    }
  }
}

// Drops pairs of the marker `m` ("**", "__", "~~", "*" or "_") among the free bytes. An opener is
// followed by a non-blank and a closer follows one; underscores count only at word edges, so
// snake_case names stay.
void DropPairs(Marked* line, std::string* gone, std::string_view m) {
  const std::string& t = line->text;
  const bool word_edge = m[0] == '_';
  auto free_at = [&](std::size_t i) { return i < t.size() && !line->fixed[i] && !(*gone)[i]; };
  auto marker_at = [&](std::size_t i) {
    if (i + m.size() > t.size()) return false;
    for (std::size_t k = 0; k < m.size(); ++k)
      if (!free_at(i + k) || t[i + k] != m[k]) return false;
    // A single marker must not be half of a double one.
    if (m.size() == 1 && ((i > 0 && free_at(i - 1) && t[i - 1] == m[0]) || (free_at(i + 1) && t[i + 1] == m[0])))
      return false;
    return true;
  };
  auto next_visible = [&](std::size_t i) {
    while (i < t.size() && (*gone)[i]) ++i;
    return i;
  };
  auto prev_visible = [&](std::size_t i) {  // the byte before i, or npos
    while (i > 0 && (*gone)[i - 1]) --i;
    return i == 0 ? std::string::npos : i - 1;
  };
  for (std::size_t i = t.find(m[0]); i < t.size(); i = t.find(m[0], i + 1)) {
    if (!marker_at(i)) continue;
    const std::size_t after = next_visible(i + m.size());
    if (after >= t.size() || t[after] == ' ') continue;
    const std::size_t before = prev_visible(i);
    if (word_edge && before != std::string::npos && IsAsciiAlnum(t[before])) continue;
    bool paired = false;
    for (std::size_t j = t.find(m[0], after + 1); j < t.size(); j = t.find(m[0], j + 1)) {
      if (!marker_at(j)) continue;
      const std::size_t last = prev_visible(j);
      if (last == std::string::npos || last < after || t[last] == ' ') continue;
      const std::size_t next = next_visible(j + m.size());
      if (word_edge && next < t.size() && IsAsciiAlnum(t[next])) continue;
      for (std::size_t k = 0; k < m.size(); ++k) (*gone)[i + k] = (*gone)[j + k] = true;
      i = j + m.size() - 1;
      paired = true;
      break;
    }
    // A later opener could only pair with a closer this one already refused: the line is done,
    // which also keeps a line full of lone markers linear.
    if (!paired) break;
  }
}

std::string CleanInline(std::string_view s) {
  // Most lines hold no marker byte at all (a trail byte may look like one: then the long way).
  if (s.find_first_of("*_~`[<\\") == std::string_view::npos) return std::string(s);
  Marked line;
  AddInline(s, &line);
  std::string gone(line.text.size(), 0);
  for (std::string_view m : {"**", "__", "~~", "*", "_"}) {
    if (line.text.find(m) != std::string::npos) DropPairs(&line, &gone, m);
  }
  std::string out;
  out.reserve(line.text.size());
  for (std::size_t i = 0; i < line.text.size(); ++i)
    if (!gone[i]) out.push_back(line.text[i]);
  return out;
}

std::size_t Indent(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  return i;
}

bool IsFence(std::string_view line) {
  line.remove_prefix(Indent(line));
  return line.substr(0, 3) == "```" || line.substr(0, 3) == "~~~";
}

// "---", "***", "___" (blanks allowed between): a rule, which plain text does without.
bool IsRule(std::string_view line) {
  char mark = 0;
  int count = 0;
  for (char c : line) {
    if (c == ' ') continue;
    if (c != '-' && c != '*' && c != '_') return false;
    if (mark && c != mark) return false;
    mark = c;
    ++count;
  }
  return count >= 3;
}

std::string CleanLine(std::string_view line) {
  if (IsRule(line)) return {};
  std::string lead(line.substr(0, Indent(line)));
  line.remove_prefix(lead.size());
  while (line.size() >= 1 && line[0] == '>') {
    line.remove_prefix(line.size() >= 2 && line[1] == ' ' ? 2 : 1);
  }
  std::size_t hashes = 0;
  while (hashes < line.size() && hashes < 7 && line[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes <= 6 && (hashes == line.size() || line[hashes] == ' ')) {
    line.remove_prefix(hashes);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    // A closing run of "#" after a blank belongs to the syntax too.
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == '#') --end;
    if (end < line.size() && (end == 0 || line[end - 1] == ' ')) line = line.substr(0, end);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  } else if (line.size() >= 2 && (line[0] == '*' || line[0] == '+') && line[1] == ' ') {
    lead += "- ";
    line.remove_prefix(2);
  }
  return lead + CleanInline(line);
}

}  // namespace

std::string MarkdownToPlainText(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size());
  bool in_fence = false;
  for (std::size_t at = 0; at < gbk.size();) {
    std::size_t nl = gbk.find('\n', at);  // LF is never a trail byte
    const std::size_t next = nl == std::string_view::npos ? gbk.size() : nl + 1;
    std::string_view line = gbk.substr(at, (nl == std::string_view::npos ? gbk.size() : nl) - at);
    std::string_view ending = gbk.substr(at + line.size(), next - at - line.size());
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      ending = gbk.substr(at + line.size(), next - at - line.size());
    }
    at = next;
    if (IsFence(line)) {
      in_fence = !in_fence;
      continue;  // the fence line goes, with its line break
    }
    out += in_fence ? std::string(line) : CleanLine(line);
    out += ending;
  }
  return out;
}

std::string MarkdownToPlainTextOrSame(std::string_view gbk) {
  std::string plain = MarkdownToPlainText(gbk);
  if (plain.find_first_not_of(" \r\n") == std::string::npos) return std::string(gbk);
  return plain;
}

}  // namespace zevrin
