// Portable parts of the text codec: UTF-8 <-> UTF-16 and the compositions over the platform variant.
#include "formats/codec.h"

#include "formats/codec_tables.h"

namespace zevrin {

namespace {

// The character at s[i] and the bytes it takes; a malformed sequence is one U+FFFD.
inline char32_t NextUtf8(std::string_view s, std::size_t i, std::size_t* len) {
  const std::size_t n = s.size();
  unsigned char c = static_cast<unsigned char>(s[i]);
  *len = 1;
  if (c < 0x80) return c;
  // A continuation byte without a lead (0x80-0xBF), 0xC0 and 0xC1 (overlong forms only) and leads
  // past 0xF4 (beyond U+10FFFF) are consumed alone, as `*len` is already 1.
  if (c < 0xC2 || c > 0xF4) return 0xFFFD;
  std::size_t need = c < 0xE0 ? 1 : (c < 0xF0 ? 2 : 3);
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes. E4 BD A0 starts with 4, grows to 0x13D and ends as U+4F60.
  char32_t v = c & (0x3F >> need);
  std::size_t k = 1;
  for (; k <= need && i + k < n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) break;
    v = (v << 6) | (t & 0x3F);
  }
  // `k` stops at the first byte that does not continue the sequence, so that byte is read again as
  // a character: E4 BD 41 gives one U+FFFD, then "A".
  if (k != need + 1) {
    *len = k;  // skip the broken sequence as one replacement character
    return 0xFFFD;
  }
  *len = need + 1;
  // Two-byte forms need no overlong test because 0xC0 and 0xC1 were refused as leads. A bad value
  // still consumes its whole sequence: E0 80 80 is one U+FFFD.
  bool overlong = (need == 2 && v < 0x800) || (need == 3 && v < 0x10000);
  bool bad = overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF);
  return bad ? 0xFFFD : v;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: a surrogate pair comes from four bytes, every other unit from at least
  // one.
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    std::size_t len;
    char32_t cp = NextUtf8(s, i, &len);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// `s` must not view `out`, whose buffer may move in the resize. NUL bytes are copied like other
// ASCII, whereas Utf8ToGbk stops at the first one.
void AppendUtf8AsGbk(std::string_view s, std::string& out) {
  const std::uint16_t* t = GbkEncodeTable();
  const std::size_t old = out.size();
  const std::size_t n = s.size();
  out.resize(old + n);  // no character takes more GBK bytes than UTF-8 bytes
  char* o = &out[0] + old;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len;
    const char32_t cp = NextUtf8(s, i, &len);
    i += len;
    if (cp >= 0x10000) {
      *o++ = '?';  // one character beyond GBK, as AppendUtf16AsGbk writes its pair
      continue;
    }
    // `cp` is below 0x10000 here, so it stays inside the 65536 entries; malformed input looks up
    // U+FFFD.
    const std::uint16_t code = t[cp];
    if (code >= 0x100) *o++ = static_cast<char>(code >> 8);
    *o++ = static_cast<char>(code & 0xFF);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Only a high half directly followed by a low half is joined; a half on its own becomes U+FFFD
    // below, which keeps the output valid UTF-8.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::size_t nul = utf8.find('\0');
  if (nul != std::string_view::npos) utf8 = utf8.substr(0, nul);
  if (utf8.empty()) return {};
  return Utf16ToGbk(Utf8ToUtf16(utf8));
}

void AppendGbkAsUtf16(std::string_view gbk, std::u16string& out) {
  const char16_t* t = GbkDecodeTable();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(gbk.data());
  const std::size_t n = gbk.size();
  const std::size_t old = out.size();
  // One unit per byte is the upper bound, since a lead and its trail share a unit; the final
  // resize cuts the unused rest.
  out.resize(old + n);
  char16_t* o = &out[0] + old;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (c < 0x80) {
      *o++ = c;
    } else if (IsGbkLead(c)) {
      // A NUL after a lead is not consumed and comes out as its own unit. Any other byte is taken
      // as the trail, even an ASCII one.
      if (i + 1 < n && p[i + 1] != 0) {
        *o++ = t[c << 8 | p[i + 1]];
        ++i;
      } else {
        *o++ = u'?';
      }
    } else {
      *o++ = t[c];
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

// Must follow the same pairing rule as AppendGbkAsUtf16, or the counts drift apart: C4 E3 41 is
// two units, C4 00 is two, a final C4 is one.
std::size_t GbkUnitCount(std::string_view gbk) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < gbk.size(); ++i, ++units)
    if (IsGbkLead(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() && gbk[i + 1] != '\0') ++i;
  return units;
}

void AppendUtf16AsGbk(std::u16string_view text, std::string& out) {
  const std::uint16_t* t = GbkEncodeTable();
  const std::size_t old = out.size();
  const std::size_t n = text.size();
  out.resize(old + 2 * n);
  char* o = &out[0] + old;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t u = text[i];
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
      continue;
    }
    // Pairs are caught before the table, which knows single units only and would answer for each
    // half separately. An unpaired half goes on to the lookup.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      *o++ = '?';
      ++i;
      continue;
    }
    std::uint16_t code = t[u];
    // The lead byte sits in the high half of the code, so 0xC4E3 is written as C4 E3; a code below
    // 0x100 is one byte.
    if (code >= 0x100) *o++ = static_cast<char>(code >> 8);
    *o++ = static_cast<char>(code & 0xFF);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

}  // namespace zevrin
