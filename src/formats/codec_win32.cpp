// Win32 variant of the GBK step: the code-page functions with code page 936.
#include <windows.h>

#include "formats/codec.h"
#include "formats/codec_charsets.h"
#include "formats/codec_tables.h"

#include <string>
#include <vector>

namespace zevrin {
namespace {

// Returns 0 for a name it cannot resolve, which RecodeBytes turns into an empty result.
UINT CodePageOf(const std::string& name, CharsetKind kind) {
  switch (kind) {
    case CharsetKind::kUtf8: return CP_UTF8;
    case CharsetKind::kGbk: return 936;
    // The Win32 conversion functions do not take 1200 (UTF-16LE), so Decode and Encode handle that
    // number by hand.
    case CharsetKind::kUtf16Le: return 1200;
    case CharsetKind::kOther: break;
  }
  std::string n;
  // Lowers ASCII letters only and keeps hyphens and underscores, unlike ClassifyCharset, so the
  // names below must match with their punctuation.
  for (char c : name) n.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (n == "big5") return 950;
  if (n == "shift_jis" || n == "shift-jis") return 932;
  if (n == "gb18030") return 54936;
  if (n == "iso-8859-1" || n == "latin1") return 28591;
  if (n == "windows-1252") return 1252;
  if (n == "us-ascii" || n == "ascii") return 20127;
  if (n == "euc-kr") return 51949;
  // "windows-1251", "cp1251", "cp866" and the like name their code page.
  std::string digits;
  if (n.rfind("windows-", 0) == 0) digits = n.substr(8);
  if (n.rfind("cp", 0) == 0) digits = n.substr(2);
  // The limit of five digits keeps `stoul` from throwing and the value within UINT. "windows-1251"
  // yields 1251, while "cp" alone or "cp12x" falls through to 0.
  if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
    UINT cp = static_cast<UINT>(std::stoul(digits));
    if (IsValidCodePage(cp)) return cp;
  }
  return 0;
}

std::u16string Decode(std::string_view bytes, UINT cp) {
  if (bytes.empty()) return {};
  if (cp == 1200) {
    std::u16string s;
    // Low byte first; an odd last byte is dropped, so 41 00 42 gives just "A".
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      s.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return s;
  }
  // The first call measures, the second fills. The explicit length carries NUL bytes through and
  // adds no terminator; a failed measurement gives empty text.
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()),
                      reinterpret_cast<wchar_t*>(&out[0]), n);
  return out;
}

Bytes Encode(std::u16string_view text, UINT cp) {
  if (text.empty()) return {};
  if (cp == 1200) {
    Bytes b;
    for (char16_t c : text) {
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>(c >> 8));
    }
    return b;
  }
  const wchar_t* w = reinterpret_cast<const wchar_t*>(text.data());
  // Flags of 0 leave best-fit mapping on, so a character outside the code page may become a
  // similar one instead of the default character.
  int n = WideCharToMultiByte(cp, 0, w, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, w, static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// The platform's own answers for every code, for the readers that walk GBK themselves.
struct GbkTables {
  std::vector<char16_t> decode = std::vector<char16_t>(65536, u'?');
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(65536, '?');

  GbkTables() {
    wchar_t w[4];
    for (int b = 0; b < 0x100; ++b) {
      char c = static_cast<char>(b);
      // AppendGbkAsUtf16 uses the single-byte entries only for 0x80 and 0xFF: it copies ASCII
      // directly and looks leads up with their trail.
      if (MultiByteToWideChar(936, 0, &c, 1, w, 4) == 1) decode[b] = static_cast<char16_t>(w[0]);
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      // Trails start at 1, not at 0x40, because the table walk pairs a lead with any non-NUL byte.
      // A pair that does not convert to exactly one unit keeps the initial '?'.
      for (int trail = 1; trail <= 0xFF; ++trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        if (MultiByteToWideChar(936, 0, in, 2, w, 4) == 1) decode[lead << 8 | trail] = static_cast<char16_t>(w[0]);
      }
    }
    // Each unit is converted alone, surrogate halves included; AppendUtf16AsGbk handles whole
    // pairs before it reads this table.
    for (int u = 0; u < 0x10000; ++u) {
      wchar_t in = static_cast<wchar_t>(u);
      char out[4];
      int n = WideCharToMultiByte(936, 0, &in, 1, out, 4, nullptr, nullptr);
      if (n == 1) encode[u] = static_cast<unsigned char>(out[0]);
      if (n == 2) encode[u] = static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                                         static_cast<unsigned char>(out[1]));
    }
  }
};

const GbkTables& Tables() {
  // Built on the first call, under the language's thread-safe initialisation of local statics.
  // That call pays for some 98,000 conversions; later ones just return the reference.
  static const GbkTables tables;
  return tables;
}

bool HasSurrogatePair(std::u16string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) return true;
  return false;
}

}  // namespace

const char16_t* GbkDecodeTable() { return Tables().decode.data(); }
const std::uint16_t* GbkEncodeTable() { return Tables().encode.data(); }

std::u16string GbkToUtf16(std::string_view gbk) { return Decode(gbk, 936); }

std::string GbkToUtf8(std::string_view gbk) {
  if (gbk.empty()) return {};
  return Utf16ToUtf8(GbkToUtf16(gbk));
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  // Text without pairs is encoded directly, without the copy made below.
  if (!HasSurrogatePair(utf16)) return Encode(utf16, 936);
  // The converter writes one '?' per half of a character beyond GBK; it is one character.
  std::u16string joined;
  joined.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    if (utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      joined.push_back(u'?');
      ++i;
    } else {
      // An unpaired half is copied unchanged and left to the converter. "A", 0xD83D, 0xDE00, "B"
      // becomes "A?B".
      joined.push_back(utf16[i]);
    }
  }
  return Encode(joined, 936);
}

Bytes RecodeBytes(std::string_view bytes, std::string_view from, std::string_view to, std::size_t start) {
  std::string from_name(from.empty() ? "UTF-8" : from);
  std::string to_name(to.empty() ? "GBK" : to);
  UINT fcp = CodePageOf(from_name, ClassifyCharset(from_name));
  UINT tcp = CodePageOf(to_name, ClassifyCharset(to_name));
  // Both names are resolved before anything is converted, so one unknown set is enough for an
  // empty result.
  if (!fcp || !tcp) return {};
  // UTF-8 goes through the portable converter on both targets, so malformed input ends alike.
  std::u16string text = fcp == CP_UTF8 ? Utf8ToUtf16(bytes) : Decode(bytes, fcp);
  // GBK goes through Utf16ToGbk for its one '?' per pair, and UTF-8 through the portable writer,
  // which turns unpaired halves into U+FFFD. Encode serves the remaining pages.
  Bytes out = tcp == 936 ? Utf16ToGbk(text) : tcp == CP_UTF8 ? Utf16ToUtf8(text) : Encode(text, tcp);
  // `start` counts converted bytes, not characters, so it can fall inside a two-byte character.
  // This test also keeps `substr` from throwing on a start past the end.
  if (start >= out.size()) return {};
  if (start == 0) return out;
  return out.substr(start);
}

}  // namespace zevrin
