// POSIX variant of the GBK step: tables of code page 936 built once from iconv's CP936.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include "formats/codec.h"
#include "formats/codec_charsets.h"
#include "formats/codec_tables.h"

namespace zevrin {

extern const std::uint16_t kGbkBestFit[][2];
extern const std::size_t kGbkBestFitCount;

namespace {

// Code page 936 as Windows converts it, built from iconv's CP936 where the two agree. Windows adds 0xFF
// (U+F8F5) and private-use units for the free codes, turns every other pair into one '?', leaves U+30FB
// and U+0080 without a code and writes near characters (best fit) for some units outside GBK.
struct GbkTables {
  std::vector<char16_t> decode = std::vector<char16_t>(65536, u'?');
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(65536, '?');

  GbkTables() {
    for (int b = 0; b < 0x80; ++b) decode[b] = static_cast<char16_t>(b);
    for (int b = 0; b < 0x80; ++b) encode[b] = static_cast<std::uint16_t>(b);
    decode[0x80] = 0x20AC;
    decode[0xFF] = 0xF8F5;
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      auto one = [&](const char* in, std::size_t n) -> char16_t {
        char buf[8];
        char* ip = const_cast<char*>(in);
        char* op = buf;
        std::size_t il = n, ol = sizeof buf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return u'?';
        if (sizeof buf - ol != 2) return u'?';
        return static_cast<char16_t>(static_cast<unsigned char>(buf[0]) |
                                     (static_cast<unsigned char>(buf[1]) << 8));
      };
      for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
          if (trail == 0x7F) continue;
          char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
          decode[lead << 8 | trail] = one(in, 2);
        }
      }
      iconv_close(cd);
    } else {
      return;  // without CP936 only ASCII converts
    }
    // Windows gives every code that GBK leaves free a private-use unit, region by region.
    char16_t next = 0xE000;
    auto give = [&](int lead_lo, int lead_hi, int trail_lo, int trail_hi) {
      for (int lead = lead_lo; lead <= lead_hi; ++lead)
        for (int trail = trail_lo; trail <= trail_hi; ++trail)
          if (trail != 0x7F && decode[lead << 8 | trail] == u'?') decode[lead << 8 | trail] = next++;
    };
    give(0xAA, 0xAF, 0xA1, 0xFE);
    give(0xF8, 0xFE, 0xA1, 0xFE);
    give(0xA1, 0xA7, 0x40, 0xA0);
    give(0x81, 0xFE, 0x40, 0xFE);
    // Reverse map; the first code in table order wins for a unit reachable twice.
    std::vector<bool> seen(65536, false);
    for (int b = 0; b < 0x100; ++b) {
      if (IsGbkLead(static_cast<unsigned char>(b))) continue;
      encode[decode[b]] = static_cast<std::uint16_t>(b);
      seen[decode[b]] = true;
    }
    for (int code = 0x8140; code < 0x10000; ++code) {
      if (!IsGbkLead(static_cast<unsigned char>(code >> 8))) continue;
      char16_t u = decode[code];
      if (u == u'?' || seen[u]) continue;
      encode[u] = static_cast<std::uint16_t>(code);
      seen[u] = true;
    }
    encode[0x30FB] = '?';
    for (std::size_t i = 0; i < kGbkBestFitCount; ++i) encode[kGbkBestFit[i][0]] = kGbkBestFit[i][1];
  }
};

const GbkTables& Tables() {
  static const GbkTables tables;
  return tables;
}

Bytes IconvAll(std::string_view in, const std::string& from, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  Bytes out;
  std::vector<char> buf(4096);
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  while (il > 0) {
    char* op = buf.data();
    std::size_t ol = buf.size();
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf.data(), buf.size() - ol);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An undecodable byte: skip it, as the platform converters drop what they cannot read.
      ++ip;
      --il;
    }
  }
  iconv_close(cd);
  return out;
}

std::u16string DecodeToUtf16(std::string_view bytes, CharsetKind kind, const std::string& name) {
  switch (kind) {
    case CharsetKind::kUtf8: return Utf8ToUtf16(bytes);
    case CharsetKind::kGbk: return GbkToUtf16(bytes);
    case CharsetKind::kUtf16Le: {
      std::u16string s;
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
      return s;
    }
    case CharsetKind::kOther: {
      Bytes le = IconvAll(bytes, name, "UTF-16LE");
      return DecodeToUtf16(le, CharsetKind::kUtf16Le, {});
    }
  }
  return {};
}

Bytes EncodeFromUtf16(std::u16string_view text, CharsetKind kind, const std::string& name) {
  switch (kind) {
    case CharsetKind::kUtf8: return Utf16ToUtf8(text);
    case CharsetKind::kGbk: return Utf16ToGbk(text);
    case CharsetKind::kUtf16Le: {
      Bytes b;
      for (char16_t c : text) {
        b.push_back(static_cast<char>(c & 0xFF));
        b.push_back(static_cast<char>(c >> 8));
      }
      return b;
    }
    case CharsetKind::kOther: {
      // Character by character, so that what the target cannot hold becomes "?".
      iconv_t cd = iconv_open(name.c_str(), "UTF-16LE");
      if (cd == reinterpret_cast<iconv_t>(-1)) return {};
      Bytes out;
      for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t units = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
        char in[4];
        for (std::size_t k = 0; k < units; ++k) {
          in[2 * k] = static_cast<char>(text[i + k] & 0xFF);
          in[2 * k + 1] = static_cast<char>(text[i + k] >> 8);
        }
        char buf[16];
        char* ip = in;
        char* op = buf;
        std::size_t il = units * 2, ol = sizeof buf;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) {
          out.push_back('?');
        } else {
          out.append(buf, sizeof buf - ol);
        }
        i += units - 1;
      }
      iconv_close(cd);
      return out;
    }
  }
  return {};
}

}  // namespace

const char16_t* GbkDecodeTable() { return Tables().decode.data(); }
const std::uint16_t* GbkEncodeTable() { return Tables().encode.data(); }

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string out;
  AppendGbkAsUtf16(gbk, out);
  return out;
}

// Paths and request bodies pass through here on every message: decoded and encoded in one pass, as
// Utf16ToUtf8(GbkToUtf16(gbk)) would, without the UTF-16 text in between.
std::string GbkToUtf8(std::string_view gbk) {
  if (gbk.empty()) return {};
  const char16_t* t = GbkDecodeTable();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(gbk.data());
  const std::size_t n = gbk.size();
  std::string out(3 * n, '\0');  // no GBK byte becomes more than three UTF-8 bytes
  char* o = &out[0];
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    char16_t u;
    if (IsGbkLead(c)) {
      if (i + 1 < n && p[i + 1] != 0) {
        u = t[c << 8 | p[i + 1]];
        ++i;
      } else {
        u = u'?';
      }
    } else {
      u = t[c];
    }
    if (u >= 0xD800 && u <= 0xDFFF) return Utf16ToUtf8(GbkToUtf16(gbk));  // pairs are the slow path's
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *o++ = static_cast<char>(0xC0 | (u >> 6));
      *o++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *o++ = static_cast<char>(0xE0 | (u >> 12));
      *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  std::string out;
  AppendUtf16AsGbk(utf16, out);
  return out;
}

Bytes RecodeBytes(std::string_view bytes, std::string_view from, std::string_view to, std::size_t start) {
  std::string from_name(from.empty() ? "UTF-8" : from);
  std::string to_name(to.empty() ? "GBK" : to);
  CharsetKind fk = from.empty() ? CharsetKind::kUtf8 : ClassifyCharset(from_name);
  CharsetKind tk = to.empty() ? CharsetKind::kGbk : ClassifyCharset(to_name);
  if (fk == CharsetKind::kOther && !CharsetKnownToIconv(from_name)) return {};
  if (tk == CharsetKind::kOther && !CharsetKnownToIconv(to_name)) return {};
  Bytes out;
  if (fk == CharsetKind::kUtf8 && tk == CharsetKind::kGbk) {
    AppendUtf8AsGbk(bytes, out);  // every reply takes this way: one pass, no UTF-16 in between
  } else {
    out = EncodeFromUtf16(DecodeToUtf16(bytes, fk, from_name), tk, to_name);
  }
  if (start >= out.size()) return {};
  if (start == 0) return out;
  return out.substr(start);
}

bool CharsetKnownToIconv(const std::string& name) {
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

}  // namespace zevrin
