// Cutting long answers: where the cuts fall, what is never cut, the five-piece cap with its mark, and
// that no character of the answer is lost or split on the way.
#include "messaging/answer_splitter.h"

#include <gtest/gtest.h>

#include "formats/gbk_text.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// True when stepping through the piece by GBK characters ends exactly at its end, with no lead
// byte left without its trail.
bool WholeCharacters(const std::string& piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    // A trail byte may equal an ASCII code such as 5C or 5B, so the walk must take two bytes at
    // each lead byte and never judge the second one by itself.
    if (gbk::IsLeadByte(static_cast<unsigned char>(piece[i]))) {
      if (i + 1 >= piece.size()) return false;
      i += 2;
    } else {
      ++i;
    }
  }
  return true;
}

// Dropping these byte by byte cannot damage a character: GBK trail bytes start at 40, above CR, LF
// and blank. Both sides of a comparison go through it, because the splitter swallows breaks and
// blanks where it cuts.
std::string WithoutBreaks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n' && c != ' ') out.push_back(c);
  return out;
}

// Checks that hold whatever the text, for a limit above 0. A failed ASSERT leaves only this
// helper, so the calling test runs on after it.
void ExpectSoundPieces(const std::string& text, const std::vector<std::string>& pieces, std::size_t limit) {
  ASSERT_FALSE(pieces.empty());
  ASSERT_LE(pieces.size(), kMostAnswerPieces);
  std::string joined;
  for (const std::string& p : pieces) {
    EXPECT_LE(gbk::CharCount(p), limit) << GbkToUtf8(p);
    EXPECT_TRUE(WholeCharacters(p)) << GbkToUtf8(p);
    EXPECT_FALSE(p.empty());
    EXPECT_NE(p.front(), '\n');
    joined += p;
  }
  // Only a full set of pieces whose last one carries the mark may have lost text; otherwise every
  // character apart from breaks and blanks must still be there, in order.
  const bool cut_off = pieces.size() == kMostAnswerPieces && gbk::Find(pieces.back(), kCutOffMark) != std::string::npos;
  if (!cut_off) {
    EXPECT_EQ(Gbk{WithoutBreaks(joined)}, Gbk{WithoutBreaks(text)});
  }
}

// The wanted pieces show which cut wins, and that the break at the cut is gone. With 一句话。后面的, a
// line feed, 内容很长 and a limit of 10, the cut falls at the line after 7 characters, not at the
// sentence end after 4.
TEST(AnswerSplitterTest, CutsWhereAReaderPauses) {
  struct Case {
    const char* name;
    std::string text;
    // Counted in GBK characters, not bytes: the six characters of the second case take 12 bytes
    // and fit a limit of 6. 0 turns cutting off.
    std::size_t limit;
    std::vector<std::string> pieces;
  } cases[] = {
      {"off", Repeat("a", 50), 0, {Repeat("a", 50)}},
      {"fits", G(u8"短短的回答。"), 6, {G(u8"短短的回答。")}},
      {"one character past", G(u8"短短的回答。"), 5, {G(u8"短短的回答"), G(u8"。")}},
      {"paragraph before a later sentence end", G(u8"第一段话。\r\n\r\n第二段。再来"), 10,
       {G(u8"第一段话。"), G(u8"第二段。再来")}},
      {"sentence end before a later line", G(u8"一句话。后面的\n内容很长"), 10, {G(u8"一句话。后面的"), G(u8"内容很长")}},
      {"sentence end with its closing quote", G(u8"他说：“好了。”然后走了很远"), 10,
       {G(u8"他说：“好了。”"), G(u8"然后走了很远")}},
      {"ASCII full stop only before a blank", "pi is 3.14 ok. and more", 16, {"pi is 3.14 ok.", "and more"}},
      {"a line when nothing else", G(u8"甲乙丙丁戊\n己庚辛壬癸子丑"), 8, {G(u8"甲乙丙丁戊"), G(u8"己庚辛壬癸子丑")}},
      {"hard cut on a character boundary", G(u8"甲乙丙丁戊己庚辛"), 3, {G(u8"甲乙丙"), G(u8"丁戊己"), G(u8"庚辛")}},
      {"trail bytes [ ] \\ are no codes", G(u8"癧盵癨盶癩盷癭盽"), 3, {G(u8"癧盵癨"), G(u8"盶癩盷"), G(u8"癭盽")}},
      {"never inside a rich code", "abcdefg[@123456]xyz", 12, {"abcdefg", "[@123456]xyz"}},
      {"a code longer than a piece may be cut", "ab[" + Repeat("x", 20) + "]", 10,
       {"ab[xxxxxxx", "xxxxxxxxxx", "xxx]"}},
      {"never inside a short fenced block", "intro text\n```\ncode\nmore\n```\ntail", 24,
       {"intro text", "```\ncode\nmore\n```\ntail"}},
      {"a tiny paragraph early is passed over for a later line", "ab\n\ncdefghij\nklmnop", 12,
       {"ab\n\ncdefghij", "klmnop"}},
      {"the whole lead range 81-FE, trails @ ~ \\ [ ] {",
       "\x81\x40\xFE\x7E\x81\x5C\x8F\x40\xFE\x5B\xFE\x5D\x81\x7B", 3,
       {"\x81\x40\xFE\x7E\x81\x5C", "\x8F\x40\xFE\x5B\xFE\x5D", "\x81\x7B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pieces = SplitAnswer(c.text, c.limit);
    std::vector<Gbk> got, want;
    for (const auto& p : pieces) got.push_back(Gbk{p});
    for (const auto& p : c.pieces) want.push_back(Gbk{p});
    EXPECT_EQ(got, want);
    // With cutting off, the single piece is longer than its limit of 0, so the general checks
    // would fail on it.
    if (c.limit > 0) ExpectSoundPieces(c.text, pieces, c.limit);
  }
}

TEST(AnswerSplitterTest, FivePiecesAtMostTheLastMarkedWithinTheLimit) {
  const std::string text = Repeat(G(u8"这是一个很长的句子。"), 100);  // 1000 characters
  const auto pieces = SplitAnswer(text, 50);
  ASSERT_EQ(pieces.size(), 5u);
  ExpectSoundPieces(text, pieces, 50);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Gbk{pieces[i]}, Gbk{Repeat(G(u8"这是一个很长的句子。"), 5)});
  // Four sentences take 40 characters; a fifth would fill all 50 and leave no room for the mark.
  EXPECT_EQ(Gbk{pieces[4]}, Gbk{Repeat(G(u8"这是一个很长的句子。"), 4) + kCutOffMark});

  // Exactly five pieces' worth needs no mark.
  const auto exact = SplitAnswer(Repeat(G(u8"这是一个很长的句子。"), 25), 50);
  // 25 sentences are 250 characters, five pieces of 50 with nothing dropped.
  ASSERT_EQ(exact.size(), 5u);
  EXPECT_EQ(gbk::Find(exact.back(), kCutOffMark), std::string::npos);
}

TEST(AnswerSplitterTest, MixedTextWithCodesStaysSound) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += G(u8"第") + std::to_string(i) + G(u8"段：癧盵的[Face,Id=") + std::to_string(i) + "]";
    text += i % 7 == 0 ? "\n```\nx = [1, 2]\n```\n" : G(u8"说完了！");
    text += i % 3 == 0 ? "\r\n\r\n" : "\n";
  }
  // The text runs to about 1,100 characters: five pieces of 17, 40 or 111 cannot hold it, five of
  // 300 can. The longest code, [Face,Id=39], is 12 characters and fits even the smallest limit, so
  // none may be cut.
  for (std::size_t limit : {17u, 40u, 111u, 300u}) {
    SCOPED_TRACE(limit);
    const auto pieces = SplitAnswer(text, limit);
    ExpectSoundPieces(text, pieces, limit);
    for (const std::string& p : pieces) {
      // Every rich code that opens in a piece closes in it.
      std::size_t open = 0, close = 0;
      // The match starts with an ASCII byte, so stepping one byte past it stays on a character
      // boundary.
      for (std::size_t at = 0; (at = gbk::Find(p, "[Face", at)) != std::string::npos; ++at) ++open;
      for (std::size_t at = 0; (at = gbk::Find(p, "]", at)) != std::string::npos; ++at) ++close;
      // Not equality: the [1, 2] in the fenced blocks adds closing brackets that belong to no
      // [Face.
      EXPECT_LE(open, close) << GbkToUtf8(p);
    }
  }
}

}  // namespace
}  // namespace zevrin
