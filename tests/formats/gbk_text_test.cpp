// GBK text helpers on texts whose double-byte characters end in bytes that look like ASCII
// ('\\', '[', ']', '{', '}', '@').
#include "formats/gbk_text.h"

#include <gtest/gtest.h>

#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// What Find must give: the first match met stepping character by character from `from`.
std::size_t FindByStepping(std::string_view t, std::string_view needle, std::size_t from) {
  if (from > t.size()) return std::string::npos;
  for (std::size_t i = from; i + needle.size() <= t.size();) {
    if (t.compare(i, needle.size(), needle) == 0) {
      std::size_t j = i;
      while (j < i + needle.size())
        j += gbk::IsLeadByte(static_cast<unsigned char>(t[j])) && j + 1 < t.size() && t[j + 1] != '\0' ? 2 : 1;
      if (j == i + needle.size()) return i;
    }
    i += gbk::IsLeadByte(static_cast<unsigned char>(t[i])) && i + 1 < t.size() && t[i + 1] != '\0' ? 2 : 1;
  }
  return std::string::npos;
}

// A small fixed-seed generator: the same texts in every run. next(n) is in [0, n).
struct Lcg {
  std::uint32_t seed;
  std::uint32_t operator()(std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  }
};

// Texts of lead bytes, trail-like ASCII and NULs, where boundaries are easy to get wrong.
TEST(GbkText, FindAgreesWithSteppingOnMixedBytes) {
  const char alphabet[] = {'\x81', '\xB0', '\xFE', '\x80', '\xFF', '\\', '{', 'a', ',', '\0'};
  Lcg next{12345};
  for (int round = 0; round < 20000; ++round) {
    std::string text, needle;
    for (std::uint32_t i = 0, n = next(24); i < n; ++i) text.push_back(alphabet[next(sizeof alphabet)]);
    for (std::uint32_t i = 0, n = 1 + next(3); i < n; ++i) needle.push_back(alphabet[next(sizeof alphabet)]);
    const std::size_t from = next(static_cast<std::uint32_t>(text.size()) + 2);
    ASSERT_EQ(gbk::Find(text, needle, from), FindByStepping(text, needle, from))
        << "round " << round << ": " << ::testing::PrintToString(text) << " / "
        << ::testing::PrintToString(needle) << " from " << from;
  }
}

// 乗 81 5C, 乕 81 5B, 乚 81 5D, 亄 81 7B, 亇 81 7D, 丂 81 40.
TEST(GbkText, TrailBytesNeverMatch) {
  const std::string text = G(u8"乗乕乚亄亇丂");
  ASSERT_EQ(text, "\x81\x5C\x81\x5B\x81\x5D\x81\x7B\x81\x7D\x81\x40");
  for (const char* ascii : {"\\", "[", "]", "{", "}", "@", "\\\x81"}) {
    EXPECT_EQ(gbk::Find(text, ascii), std::string::npos) << ascii;
    EXPECT_EQ(gbk::ReplaceAll(text, ascii, "X"), text) << ascii;
  }
  EXPECT_EQ(gbk::Find(text + "\\", "\\"), text.size());
  EXPECT_EQ(gbk::Find(G(u8"a乗\\b"), "\\"), 3u);
  EXPECT_EQ(gbk::Find(G(u8"乗乗"), G(u8"乗"), 1), 2u);  // from a boundary after the first
  EXPECT_EQ(gbk::Find(G(u8"乗"), "\x81"), std::string::npos);  // half a character is no match
  EXPECT_EQ(gbk::Find("ab", ""), 0u);
  EXPECT_EQ(gbk::Find("ab", "", 2), 2u);
  EXPECT_EQ(gbk::Find("ab", "", 3), std::string::npos);
  EXPECT_EQ(Gbk{gbk::ReplaceAll(G(u8"乗\\乗\\"), "\\", "/")}, Gbk{G(u8"乗/乗/")});
  EXPECT_EQ(Gbk{gbk::ReplaceAll(G(u8"[乗][乗]"), G(u8"乗]"), "x")}, Gbk{"[x[x"});
  EXPECT_EQ(gbk::ReplaceAll("abc", "", "x"), "abc");

  // The whole lead range, not only GB2312's A1-F7: 81 40, 8F 40 (trail '@'), FE 5B, FE 5D, FE 7E,
  // FE 5C, FE 7B, FE 7D.
  const std::string edges = "\x81\x40\x8F\x40\xFE\x5B\xFE\x5D\xFE\x7E\xFE\x5C\xFE\x7B\xFE\x7D";
  for (const char* ascii : {"@", "[", "]", "~", "\\", "{", "}", "@\xFE"}) {
    EXPECT_EQ(gbk::Find(edges, ascii), std::string::npos) << ascii;
    EXPECT_EQ(gbk::ReplaceAll(edges, ascii, "X"), edges) << ascii;
  }
  EXPECT_EQ(gbk::CharCount(edges), 8u);
  EXPECT_FALSE(gbk::StartsWith("\xFE\x5D]", "\xFE"));  // half of the first character
}

TEST(GbkText, StartsWithAndCut) {
  EXPECT_TRUE(gbk::StartsWith(G(u8"乗客"), G(u8"乗")));
  EXPECT_FALSE(gbk::StartsWith(G(u8"乗客"), "\x81"));  // half of the first character
  EXPECT_TRUE(gbk::StartsWith("[@123] hi", "[@123]"));
  EXPECT_TRUE(gbk::StartsWith("x", ""));
  EXPECT_FALSE(gbk::StartsWith("", "x"));
  EXPECT_EQ(gbk::CutPrefix("[@123] hi", 6), " hi");
  EXPECT_EQ(gbk::CutPrefix("abc", 3), "");
  EXPECT_EQ(gbk::CutPrefix("abc", 9), "");
  // A head never ends in half a character, whatever the lead byte (0x81 and 0xFE included).
  for (const char* lead : {"\x81", "\xD6", "\xFE"}) {
    const std::string text = std::string("ab") + lead + "\x40" "cd";
    EXPECT_EQ(gbk::Head(text, 3), "ab") << static_cast<int>(static_cast<unsigned char>(lead[0]));
    EXPECT_EQ(gbk::Head(text, 4), text.substr(0, 4));
  }
  EXPECT_EQ(gbk::Head("abc", 9), "abc");
}

TEST(GbkText, SpacesAndCount) {
  struct Case {
    std::string in, removed, trimmed;
  } cases[] = {
      {G(u8" 运行　状态 "), G(u8"运行状态"), G(u8"运行　状态 ")},
      {G(u8"　　乗 \t亄"), G(u8"乗\t亄"), G(u8"乗 \t亄")},
      // A1 A1 inside other characters is no blank: 丄 is 81 A1 and the next 丄 starts with 81.
      {"\x81\xA1\xA1\xA1", "\x81\xA1", "\x81\xA1\xA1\xA1"},
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1", "\xB0\xA1\xA1\xA1"},
      {"\xA1\xB0\xA1\xA1 ", "\xA1\xB0", "\xA1\xB0\xA1\xA1 "},
      {"", "", ""},
      {"\t x", "\tx", "\t x"},
      // A trail byte A1 before A1 A2 (、): no blank in between, at both ends of the lead range.
      {"\x81\xA1\xA1\xA2", "\x81\xA1\xA1\xA2", "\x81\xA1\xA1\xA2"},
      {"\xFE\xA1\xA1\xA2", "\xFE\xA1\xA1\xA2", "\xFE\xA1\xA1\xA2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Gbk{gbk::RemoveSpaces(c.in)}, Gbk{c.removed}) << Gbk{c.in}.bytes;
    EXPECT_EQ(Gbk{gbk::TrimLeadingBlanks(c.in)}, Gbk{c.trimmed});
  }
  EXPECT_EQ(gbk::CharCount(G(u8"乗a亄")), 3u);
  EXPECT_EQ(gbk::CharCount("\x81"), 1u);
  EXPECT_EQ(gbk::CharCount(""), 0u);
}

// The prefix test as the rules make it (on the text without blanks) against where the prefix ends in
// the text with its blanks: the same verdict, and the same rest once blanks are removed.
TEST(GbkText, PrefixEndSkippingSpacesAgreesWithRemovingSpacesFirst) {
  const char alphabet[] = {'\xA1', '\xB0', '\x81', ' ', 'a', '[', '@', '\0', '\x40'};
  Lcg next{777};
  for (int round = 0; round < 20000; ++round) {
    std::string text, prefix;
    for (std::uint32_t i = 0, n = next(16); i < n; ++i) text.push_back(alphabet[next(sizeof alphabet)]);
    const std::string bare = gbk::RemoveSpaces(text);
    // Half the prefixes are a beginning of the bare text, so that matches are met often.
    if (next(2) == 0) {
      prefix = bare.substr(0, next(static_cast<std::uint32_t>(bare.size()) + 1));
    } else {
      for (std::uint32_t i = 0, n = next(4); i < n; ++i) prefix.push_back(alphabet[next(sizeof alphabet)]);
    }
    const std::size_t end = gbk::PrefixEndSkippingSpaces(text, prefix);
    const bool starts = gbk::StartsWith(bare, prefix);
    ASSERT_EQ(end != std::string::npos, starts) << "round " << round << ": " << ::testing::PrintToString(text)
                                                << " / " << ::testing::PrintToString(prefix);
    if (starts) {
      ASSERT_EQ(gbk::RemoveSpaces(text.substr(end)), bare.substr(prefix.size())) << "round " << round;
    }
  }
  EXPECT_EQ(gbk::PrefixEndSkippingSpaces(G(u8" b o t 你 好"), "bot"), 6u);
  EXPECT_EQ(gbk::PrefixEndSkippingSpaces(G(u8"　bot你"), "bot"), 5u) << "a full-width blank before it";
  EXPECT_EQ(gbk::PrefixEndSkippingSpaces(G(u8"乕x"), "\x81"), std::string::npos) << "half a character";
}

TEST(GbkText, HeadCharsCountsADoubleByteCharacterOnce) {
  EXPECT_EQ(Gbk{std::string(gbk::HeadChars(G(u8"乕a乚b"), 3))}, Gbk{G(u8"乕a乚")});
  EXPECT_EQ(gbk::HeadChars("abc", 10), "abc");
  EXPECT_EQ(gbk::HeadChars("abc", 0), "");
  EXPECT_EQ(gbk::HeadChars("a\xB0", 2), "a\xB0") << "a lone lead byte at the end is one character";
}

}  // namespace
}  // namespace zevrin
