// GBK-aware text helpers.
#include "formats/gbk_text.h"

namespace zevrin::gbk {
namespace {

// Width of the character that starts at i; a lead byte takes any next byte but NUL, as code page 936
// reads it.
inline std::size_t Width(std::string_view t, std::size_t i) {
  return (IsLeadByte(static_cast<unsigned char>(t[i])) && i + 1 < t.size() && t[i + 1] != '\0') ? 2 : 1;
}

// Whether `needle` stands at boundary i and ends on a boundary too (it may not take half a character).
inline bool MatchAt(std::string_view t, std::size_t i, std::string_view needle) {
  if (i + needle.size() > t.size() || t.compare(i, needle.size(), needle) != 0) return false;
  std::size_t j = i;
  while (j < i + needle.size()) j += Width(t, j);
  return j == i + needle.size();
}

// The blank that starts at i: 1 (ASCII), 2 (full-width) or 0 (none).
inline std::size_t BlankAt(std::string_view t, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(t[i]);
  if (c == 0x20) return 1;
  if (c == 0xA1 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xA1) return 2;
  return 0;
}

}  // namespace

// Byte matches come from the library's search; whether one starts on a boundary follows from the lead
// bytes just before it. Past the last non-lead byte (or a known boundary) characters are pairs, so an
// even run of lead bytes ends on a boundary, and an odd one ends on a lead byte that takes the match's
// first byte as its trail unless that byte is NUL. Each byte is looked back at once at most.
std::size_t Find(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  std::size_t known = from;  // a character boundary at or before every later match
  for (std::size_t at = text.find(needle, from); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    std::size_t run = 0;
    while (at - run > known && IsLeadByte(static_cast<unsigned char>(text[at - run - 1]))) ++run;
    const bool boundary = run % 2 == 0 || text[at] == '\0';
    known = boundary ? at : at - 1;
    if (boundary && MatchAt(text, at, needle)) return at;
  }
  return std::string_view::npos;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (MatchAt(text, i, from)) {
      out.append(to);
      i += from.size();
      continue;
    }
    std::size_t w = Width(text, i);
    out.append(text.substr(i, w));
    i += w;
  }
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return MatchAt(text, 0, prefix);
}

std::string RemoveSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x20) {
      ++i;
      continue;
    }
    if (c == 0xA1 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA1) {
      i += 2;
      continue;
    }
    std::size_t w = Width(text, i);
    out.append(text.substr(i, w));
    i += w;
  }
  return out;
}

std::string TrimLeadingBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x20) {
      ++i;
    } else if (c == 0xA1 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA1) {
      i += 2;
    } else {
      break;
    }
  }
  return std::string(text.substr(i));
}

std::string CutPrefix(std::string_view text, std::size_t bytes) {
  if (bytes >= text.size()) return {};
  return std::string(text.substr(bytes));
}

std::string Head(std::string_view text, std::size_t bytes) {
  std::size_t end = 0;
  while (end < text.size() && end + Width(text, end) <= bytes) end += Width(text, end);
  return std::string(text.substr(0, end));
}

std::size_t CharCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += Width(text, i)) ++n;
  return n;
}

std::string_view HeadChars(std::string_view text, std::size_t chars) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < chars && end < text.size(); ++n) end += Width(text, end);
  return text.substr(0, end);
}

std::size_t PrefixEndSkippingSpaces(std::string_view text, std::string_view prefix) {
  std::size_t i = 0, matched = 0;
  while (matched < prefix.size()) {
    if (i >= text.size()) return std::string_view::npos;
    if (const std::size_t blank = BlankAt(text, i)) {
      i += blank;
      continue;
    }
    // Whole characters only: the prefix may not end inside one of the text's.
    const std::size_t w = Width(text, i);
    if (matched + w > prefix.size() || prefix.compare(matched, w, text.substr(i, w)) != 0)
      return std::string_view::npos;
    matched += w;
    i += w;
  }
  return i;
}

}  // namespace zevrin::gbk
