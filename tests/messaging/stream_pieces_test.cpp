// A streamed answer's pieces: paragraphs go as a blank line ends them, short ones wait for the next,
// fences hold back, long ones are cut as whole answers are, five at most, markdown and the cut mark
// per piece, and the pieces never depend on how the text was chunked.
#include "messaging/stream_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation/chat_exchange.h"
#include "formats/gbk_text.h"
#include "messaging/answer_splitter.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

std::vector<Gbk> AsGbk(const std::vector<std::string>& pieces) {
  std::vector<Gbk> out;
  for (const std::string& p : pieces) out.push_back(Gbk{p});
  return out;
}

// What the member sees, step by step: the pieces given after each part, then at the end.
struct Steps {
  std::vector<std::vector<Gbk>> after_part;
  std::vector<Gbk> at_end;
};

Steps Feed(StreamPieces& s, const std::vector<std::string>& parts, std::string_view cut_mark = {}) {
  Steps steps;
  for (const std::string& part : parts) steps.after_part.push_back(AsGbk(s.Add(part)));
  steps.at_end = AsGbk(s.Finish(cut_mark));
  return steps;
}

// Every piece in order, the text fed in chunks of `chunk` bytes (0: whole).
std::vector<Gbk> AllPieces(const std::string& text, std::size_t limit, bool strip, std::size_t chunk,
                           std::string_view cut_mark = {}) {
  StreamPieces s(limit, strip);
  std::vector<Gbk> all;
  const std::size_t step = chunk == 0 ? text.size() : chunk;
  for (std::size_t at = 0; at < text.size(); at += step)
    for (const std::string& p : s.Add(std::string_view(text).substr(at, step))) all.push_back(Gbk{p});
  for (const std::string& p : s.Finish(cut_mark)) all.push_back(Gbk{p});
  return all;
}

const std::string kPara1 = G(u8"第一段说明了问题的来龙去脉，已经足够长了。");  // 21 characters
const std::string kPara2 = G(u8"第二段给出了解决的办法，这也足够长了吧。");  // 20
const std::string kShort = G(u8"好的。");

TEST(StreamPiecesTest, EachParagraphGoesWhenABlankLineEndsIt) {
  StreamPieces s(1500, false);
  const Steps steps = Feed(s, {kPara1, "\n", "\n" + G(u8"第二"), G(u8"段给出了解决的办法，这也足够长了吧。"), "\n\n", kShort});
  EXPECT_EQ(steps.after_part[0], std::vector<Gbk>{});
  EXPECT_EQ(steps.after_part[1], std::vector<Gbk>{});
  EXPECT_EQ(steps.after_part[2], std::vector<Gbk>{Gbk{kPara1}});
  EXPECT_EQ(steps.after_part[3], std::vector<Gbk>{});
  // The blank line ends the second; the last one goes at the end however short.
  EXPECT_EQ(steps.after_part[4], std::vector<Gbk>{Gbk{kPara2}});
  EXPECT_EQ(steps.after_part[5], std::vector<Gbk>{});
  EXPECT_EQ(steps.at_end, std::vector<Gbk>{Gbk{kShort}});
  EXPECT_EQ(s.Given(), 3u);
}

TEST(StreamPiecesTest, WhatWaitsAndHowPiecesAreShaped) {
  const std::string fence = "```\nint a;\n\nint b;\n```";
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    bool strip;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a short paragraph joins the next", kShort + "\n\n" + kPara1 + "\n\n" + kPara2, 1500, false,
       {kShort + "\n\n" + kPara1, kPara2}},
      {"short ones join until they are long enough", kShort + "\n\n" + kShort + "\n\n" + kShort, 1500, false,
       {kShort + "\n\n" + kShort + "\n\n" + kShort}},
      {"a blank line inside a fence ends nothing", kPara1 + "\n" + fence + "\n\n" + kPara2, 1500, false,
       {kPara1 + "\n" + fence, kPara2}},
      {"an unclosed fence waits for the end", kPara1 + "\n```\ncode\n\n\nmore code here, longer", 1500, false,
       {kPara1 + "\n```\ncode\n\n\nmore code here, longer"}},
      {"no blank line at either end of a piece", "\n\n \n" + kPara1 + "  \r\n \r\n\r\n" + kPara2 + "\r\n\r\n", 1500,
       false, {kPara1, kPara2}},
      {"a paragraph longer than the limit is cut as a whole answer is",
       G(u8"这一句话不短，真的不短。后面还有一句，也不短。") + "\n\n" + kShort, 14, false,
       {G(u8"这一句话不短，真的不短。"), G(u8"后面还有一句，也不短。"), kShort}},
      {"markdown per piece", G(u8"# 标题之后是很长很长很长的一段正文内容") + "\n\n" + G(u8"**粗体**的第二段也要写得足够长才行呢"), 1500, true,
       {G(u8"标题之后是很长很长很长的一段正文内容"), G(u8"粗体的第二段也要写得足够长才行呢")}},
      {"a piece of nothing but markup goes as it came", "---------------------\n\n" + kPara1, 1500, true,
       {"---------------------", kPara1}},
      {"no limit: a paragraph is one piece however long", kPara1 + kPara1 + kPara1 + "\n\n" + kPara2, 0, false,
       {kPara1 + kPara1 + kPara1, kPara2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AllPieces(c.text, c.limit, c.strip, 0), AsGbk(c.pieces));
    // Fed byte by byte (splitting every character) and in odd chunks: the same pieces.
    for (std::size_t chunk : {1u, 3u, 7u}) EXPECT_EQ(AllPieces(c.text, c.limit, c.strip, chunk), AsGbk(c.pieces)) << chunk;
  }
}

TEST(StreamPiecesTest, TheFifthPieceCarriesTheRestCutWithAMark) {
  std::string text;
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 8; ++i) {
    paragraphs.push_back(G(u8"第") + std::to_string(i) + G(u8"段的内容写得足够长了，不必等下一段。"));
    text += paragraphs.back() + "\n\n";
  }
  StreamPieces s(60, false);
  std::vector<Gbk> early;
  for (std::size_t i = 0; i < paragraphs.size(); ++i)
    for (const std::string& p : s.Add(paragraphs[i] + "\n\n")) early.push_back(Gbk{p});
  // Four go as they come; the fifth waits for the end, as it carries the rest.
  ASSERT_EQ(early.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(early[i], Gbk{paragraphs[i]});
  const std::vector<std::string> last = s.Finish();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_LE(gbk::CharCount(last[0]), 60u);
  EXPECT_TRUE(gbk::StartsWith(last[0], paragraphs[4] + "\n\n" + paragraphs[5]));
  EXPECT_EQ(last[0].substr(last[0].size() - std::string(kCutOffMark).size()), kCutOffMark);

  // A rest that fits goes whole, without a mark.
  StreamPieces fits(1500, false);
  std::vector<Gbk> all = AsGbk(fits.Add(text));
  for (const Gbk& p : AsGbk(fits.Finish())) all.push_back(p);
  ASSERT_EQ(all.size(), 5u);
  std::string rest = paragraphs[4];
  for (std::size_t i = 5; i < paragraphs.size(); ++i) rest += "\n\n" + paragraphs[i];
  EXPECT_EQ(all[4], Gbk{rest});

  // One long paragraph reaching the fifth piece: the rest of it and what follows go together.
  const std::string sentence = G(u8"这一句话十个字正好。");
  std::string long_one;
  for (int i = 0; i < 8; ++i) long_one += sentence;
  const std::vector<Gbk> cut = AllPieces(long_one + "\n\n" + kPara2, 10, false, 5);
  ASSERT_EQ(cut.size(), 5u);
  EXPECT_EQ(cut[3], Gbk{sentence});
  EXPECT_EQ(cut[4], Gbk{G(u8"这一句话十个字正好") + kCutOffMark});
}

TEST(StreamPiecesTest, TheCutMarkFollowsTheLastPiece) {
  const std::string mark = kCutAnswerMarker;
  // After the last paragraph, which waited for the end.
  EXPECT_EQ(AllPieces(kPara1 + "\n\n" + kPara2, 1500, false, 4, mark), AsGbk({kPara1, kPara2 + mark}));
  // Every paragraph went already: the mark alone, never a blank message.
  EXPECT_EQ(AllPieces(kPara1 + "\n\n", 1500, false, 0, mark), AsGbk({kPara1, mark}));
  // In place of the fifth piece's own "…".
  std::string many;
  for (int i = 0; i < 6; ++i) many += kPara1 + "\n\n";
  const std::vector<Gbk> five = AllPieces(many, 30, false, 0, mark);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(gbk::Find(five[4].bytes, std::string(kCutOffMark) + mark), std::string::npos);
  EXPECT_TRUE(five[4].bytes.size() > mark.size() &&
              five[4].bytes.compare(five[4].bytes.size() - mark.size(), mark.size(), mark) == 0);
  // Nothing came: nothing to mark.
  EXPECT_TRUE(AllPieces("", 1500, false, 0, mark).empty());
  StreamPieces none(1500, false);
  EXPECT_FALSE(none.Fed());
}

}  // namespace
}  // namespace zevrin
