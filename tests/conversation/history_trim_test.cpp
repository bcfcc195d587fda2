// Shortening stored histories: the last pairs kept, the oldest half dropped, and separators that
// only look like object boundaries inside an escaped content left alone.
#include "conversation/history_trim.h"

#include <gtest/gtest.h>

#include "conversation/chat_exchange.h"
#include "conversation/history.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;

// n pairs Q1/A1 ... Qn/An as the exchange stores them.
std::string Pairs(int from, int to) {
  std::string h;
  for (int i = from; i <= to; ++i) {
    h = AppendHistoryObject(h, UserMessage("Q" + std::to_string(i)));
    h = AppendHistoryObject(h, AssistantMessage("A" + std::to_string(i)));
  }
  return h;
}

TEST(HistoryTrimTest, KeepLastPairs) {
  struct Case {
    int stored;
    int keep;
    std::string expected;
  } cases[] = {
      {0, 2, ""}, {5, 0, Pairs(1, 5)}, {5, 2, Pairs(4, 5)}, {5, 1, Pairs(5, 5)},
      {2, 2, Pairs(1, 2)}, {2, 10, Pairs(1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " keep " + std::to_string(c.keep));
    EXPECT_EQ(KeepLastPairs(Pairs(1, c.stored), c.keep), c.expected);
  }
}

TEST(HistoryTrimTest, DropOldestHalfRoundsUp) {
  EXPECT_EQ(DropOldestHalf(""), "");
  EXPECT_EQ(DropOldestHalf(Pairs(1, 1)), "");
  EXPECT_EQ(DropOldestHalf(Pairs(1, 2)), Pairs(2, 2));
  EXPECT_EQ(DropOldestHalf(Pairs(1, 4)), Pairs(3, 4));
  EXPECT_EQ(DropOldestHalf(Pairs(1, 5)), Pairs(4, 5));
}

TEST(HistoryTrimTest, ContentsThatLookLikeSeparatorsStayWhole) {
  // A question holding the separator, quotes, and GBK characters whose trail bytes are "\" and "]".
  const std::string tricky = AppendHistoryObject(
      UserMessage("x\"},{\"role\":\"user\",\"content\":\"y" + G(u8"癨盷")), AssistantMessage("},{"));
  const std::string h = tricky + "," + Pairs(1, 2);
  EXPECT_EQ(HistoryObjectStarts(h).size(), 6u);
  EXPECT_EQ(KeepLastPairs(h, 2), Pairs(1, 2));
  EXPECT_EQ(KeepLastPairs(h, 3), h);
  EXPECT_EQ(DropOldestHalf(h), Pairs(2, 2));
}

TEST(HistoryTrimTest, AKeptPartNeverOpensWithAnAnswer) {
  // A hand-edited file with a lone answer in front.
  const std::string h = AssistantMessage("stray") + "," + Pairs(1, 2);
  EXPECT_EQ(KeepLastPairs(h, 2), Pairs(1, 2));
  const std::string odd = Pairs(1, 1) + "," + AssistantMessage("stray") + "," + Pairs(2, 2);
  EXPECT_EQ(KeepLastPairs(odd, 1), Pairs(2, 2));
}

}  // namespace
}  // namespace zevrin
