// Text codec: the conversions at the edges, and code page 936 of both variants against one reference
// table written by the Win32 variant under Wine (tests/formats/data/cp936_reference.bin).
#include "formats/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "formats/codec_tables.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

TEST(Codec, Utf8ToGbkTable) {
  struct Case {
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {u8"你好", "\xC4\xE3\xBA\xC3"},
      {u8"a😀b", "a?b"},  // one character outside GBK is one '?'
      {std::string("ab\0cd", 5), "ab"},
      {"", ""},
      {u8"€", "\x80"},
      {u8"\u00B7", "\xA1\xA4"},
      {"\xFF\xFE", "??"},  // malformed UTF-8: replacement characters, outside GBK
  };
  for (const Case& c : cases) EXPECT_EQ(Gbk{Utf8ToGbk(c.utf8)}, Gbk{c.gbk}) << c.utf8;
}

TEST(Codec, Utf16Conversions) {
  EXPECT_EQ(GbkToUtf16(""), u"");
  EXPECT_EQ(Utf16ToGbk(u""), "");
  EXPECT_EQ(GbkToUtf16("\xC4\xE3\xBA\xC3"), u"你好");
  EXPECT_EQ(Utf16ToGbk(u"你好"), "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(GbkToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(Utf16ToGbk(u"x\U0001F600y"), "x?y");
  EXPECT_EQ(Utf16ToGbk(u"\xD83D"), "?");  // a lone surrogate
  EXPECT_EQ(Utf16ToGbk(u"\x30FB\x0080"), "??");
  EXPECT_EQ(GbkToUtf16("\x81"), u"?");  // a lead byte at the end
  EXPECT_EQ(GbkToUtf16("\x81\"x"), u"?x");  // a lead byte takes any next byte with it
  EXPECT_EQ(GbkToUtf16(std::string("\x81\0x", 3)), std::u16string(u"?\0x", 3));
  EXPECT_EQ(GbkToUtf8(G(u8"中文")), u8"中文");
}

// GbkToUtf8 is one pass on POSIX: it must give what the two conversions through UTF-16 give, for every
// byte pair, a lead byte cut off at the end or before a NUL, and ASCII between.
TEST(Codec, GbkToUtf8MatchesTheWayThroughUtf16) {
  std::vector<std::string> texts = {"\x81", std::string("\x81\0x", 3), "a\x80\xFF", "plain ascii"};
  for (int lead = 0; lead < 256; ++lead) {
    std::string t;
    for (int trail = 0; trail < 256; ++trail) {
      t.push_back(static_cast<char>(lead));
      t.push_back(static_cast<char>(trail));
      t.push_back(' ');
    }
    texts.push_back(t);
    texts.push_back(t + static_cast<char>(lead));
  }
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(GbkToUtf8(texts[i]), Utf16ToUtf8(GbkToUtf16(texts[i]))) << "text " << i;
}

TEST(Codec, RecodeBytes) {
  EXPECT_EQ(Gbk{RecodeBytes(u8"你好")}, Gbk{"\xC4\xE3\xBA\xC3"});
  EXPECT_EQ(Gbk{RecodeBytes(u8"你好", "", "", 2)}, Gbk{"\xBA\xC3"});
  EXPECT_EQ(RecodeBytes(u8"你好", "", "", 4), "");
  EXPECT_EQ(RecodeBytes(u8"你好", "", "", 400), "");
  EXPECT_EQ(RecodeBytes(""), "");
  EXPECT_EQ(RecodeBytes("\xC4\xE3", "gbk", "utf-8"), u8"你");
  EXPECT_EQ(RecodeBytes(u8"\U0001F600x", "UTF-8", "GBK"), "?x");
  EXPECT_EQ(RecodeBytes("A", "utf-8", "unicode"), std::string("A\0", 2));
  EXPECT_EQ(RecodeBytes(std::string("A\0", 2), "unicode", "utf-8"), "A");
  EXPECT_EQ(RecodeBytes("\xA4\xA4", "big5", "utf-8"), u8"中");
  EXPECT_EQ(RecodeBytes(u8"é", "utf-8", "iso-8859-1"), "\xE9");
  EXPECT_EQ(RecodeBytes(u8"中", "utf-8", "iso-8859-1"), "?");
  EXPECT_EQ(RecodeBytes("\xE9", "windows-1252", "utf-8"), u8"é");
  // Malformed UTF-8 ends the same on both targets: one replacement character per broken sequence.
  EXPECT_EQ(RecodeBytes("a\xC3"), "a?");
  EXPECT_EQ(RecodeBytes("a\xC3", "utf-8", "utf-8"), u8"a\uFFFD");
  EXPECT_EQ(RecodeBytes("\xED\xA0\x80z", "utf-8", "utf-8"), u8"\uFFFDz");
  EXPECT_EQ(RecodeBytes("abc", "no-such-charset", "utf-8"), "");
  EXPECT_EQ(RecodeBytes("abc", "utf-8", "no-such-charset"), "");
}

// UTF-8 to GBK, the way every reply takes, is one pass on POSIX: it must give what the two conversions
// through UTF-16 give, for every character and for broken, cut and overlong sequences between ASCII.
TEST(Codec, RecodeBytesToGbkMatchesTheWayThroughUtf16) {
  std::vector<std::string> texts = {
      "\xC3", "a\xC3", "\xC3z", "\xE4\xBD", "\xE4\xBDz", "\xF0\x9F\x98", "\xF0\x9F\x98z", "\xC0\xAF",
      "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80z", "\xF4\x90\x80\x80", "\xF5\x80", "\x80\xBF",
      "\xFF\xFE", std::string("a\0\xC3\0b", 5), u8"x\U0001F600y\U0010FFFF",
  };
  std::u16string every;
  for (char32_t u = 1; u < 0x10000; ++u)
    if (u < 0xD800 || u > 0xDFFF) every.push_back(static_cast<char16_t>(u));
  texts.push_back(Utf16ToUtf8(every));
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(Gbk{RecodeBytes(texts[i])}, Gbk{Utf16ToGbk(Utf8ToUtf16(texts[i]))}) << "text " << i;
}

// ---- code page 936 against the reference --------------------------------------------------------

// The reference: 256 single bytes and 126 x 256 lead/second-byte pairs, each as two UTF-16 units
// (0 where the output is shorter), then the GBK code of every UTF-16 unit (< 0x100: one byte).
constexpr std::size_t kSingles = 256, kPairs = 126 * 256, kUnits = 65536;
constexpr std::size_t kWords = 2 * kSingles + 2 * kPairs + kUnits;

std::vector<std::uint16_t> CurrentTable() {
  std::vector<std::uint16_t> t;
  t.reserve(kWords);
  auto put_units = [&](const std::u16string& u) {
    t.push_back(u.size() > 0 ? u[0] : 0);
    t.push_back(u.size() > 1 ? u[1] : 0);
    if (u.size() > 2) t.back() = 0xFFFF;  // never expected: marks a longer output
  };
  for (int b = 0; b < 256; ++b) put_units(GbkToUtf16(std::string(1, static_cast<char>(b))));
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0; trail < 256; ++trail)
      put_units(GbkToUtf16(std::string{static_cast<char>(lead), static_cast<char>(trail)}));
  for (int u = 0; u < 0x10000; ++u) {
    std::string g = Utf16ToGbk(std::u16string(1, static_cast<char16_t>(u)));
    std::uint16_t code = g.size() == 1   ? static_cast<unsigned char>(g[0])
                         : g.size() == 2 ? static_cast<std::uint16_t>(static_cast<unsigned char>(g[0]) << 8 |
                                                                      static_cast<unsigned char>(g[1]))
                                         : 0xFFFF;
    t.push_back(code);
  }
  return t;
}

std::string ReferencePath() {
  const char* src = std::getenv("ZEVRIN_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/formats/data/cp936_reference.bin";
}

std::string Describe(std::size_t i) {
  char buf[64];
  if (i < 2 * kSingles) {
    std::snprintf(buf, sizeof buf, "byte %02zX", i / 2);
  } else if (i < 2 * kSingles + 2 * kPairs) {
    std::size_t k = (i - 2 * kSingles) / 2;
    std::snprintf(buf, sizeof buf, "bytes %02zX %02zX", 0x81 + k / 256, k % 256);
  } else {
    std::snprintf(buf, sizeof buf, "unit U+%04zX", i - 2 * kSingles - 2 * kPairs);
  }
  return buf;
}

// To write the reference anew, run the win32 formats_tests under Wine (scripts/wine-run.sh) with
// ZEVRIN_PLATFORM=win32 and ZEVRIN_WRITE_CP936_REFERENCE=<Windows path of the file>.
TEST(CodePage936, AgreesWithReference) {
  std::vector<std::uint16_t> now = CurrentTable();
  ASSERT_EQ(now.size(), kWords);
  const char* write = std::getenv("ZEVRIN_WRITE_CP936_REFERENCE");
  if (write && *write && std::string(std::getenv("ZEVRIN_PLATFORM") ? std::getenv("ZEVRIN_PLATFORM") : "") == "win32") {
    std::ofstream out(write, std::ios::binary);
    for (std::uint16_t w : now) {
      char b[2] = {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
      out.write(b, 2);
    }
    ASSERT_TRUE(out.good());
  }
  std::ifstream in(ReferencePath(), std::ios::binary);
  ASSERT_TRUE(in.good()) << ReferencePath();
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(raw.size(), 2 * kWords);
  int shown = 0, differ = 0;
  for (std::size_t i = 0; i < kWords; ++i) {
    std::uint16_t ref = static_cast<std::uint16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                                   static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    if (ref != now[i]) {
      ++differ;
      if (shown++ < 20) ADD_FAILURE() << Describe(i) << ": reference " << std::hex << ref << ", here " << now[i];
    }
  }
  EXPECT_EQ(differ, 0);

  // The shared tables that the JSON reader and writer walk give the same answers.
  const char16_t* dec = GbkDecodeTable();
  const std::uint16_t* enc = GbkEncodeTable();
  int table_differ = 0;
  for (int b = 0; b < 256; ++b)
    if (!IsGbkLead(static_cast<unsigned char>(b)) && dec[b] != now[2 * b]) ++table_differ;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 1; trail < 256; ++trail)
      if (dec[lead << 8 | trail] != now[2 * kSingles + 2 * ((lead - 0x81) * 256 + trail)]) ++table_differ;
  for (int u = 0; u < 0x10000; ++u)
    if (enc[u] != now[2 * kSingles + 2 * kPairs + u]) ++table_differ;
  EXPECT_EQ(table_differ, 0);
}

}  // namespace
}  // namespace zevrin
