// A group's recent talk on its own: the lines a context takes (window, count, the asker's own left
// out), the form of each line, the cut, and the memory bound over all groups.
#include "conversation/group_talk.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "formats/gbk_text.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// The tests feed Heard and Said with times of their own and read the lines back through Context,
// so the expected clock times are fixed text. Heard returns an id, which a Context call can name
// as the question being asked.
constexpr std::int64_t kGroup = 900;
constexpr std::int64_t kBot = 10001;
// The integer division drops the time of day: 1700000000 / 86400 is 19675, so midnight is
// 1699920000 and noon 1699963200. From a whole hour, kNoon + 130 prints as 12:02.
constexpr std::int64_t kNoon = 1700000000 / 86400 * 86400 + 12 * 3600;  // 12:00 UTC of some day

// With a question of 0 the request names no line as the one being asked.
ContextRequest Request(std::int64_t asker, std::uint64_t question, int count, int minutes = 30) {
  ContextRequest r;
  r.group = kGroup;
  r.asker = asker;
  r.question = question;
  r.count = count;
  r.minutes = minutes;
  return r;
}

// Talk and questions go in through the same Heard call; only an id passed to Context as the
// question tells them apart. A Context call therefore changes what later ones give, and the order
// matters: a2 has to be asked with before the request for two lines is checked.
TEST(GroupTalk, TheContextIsTheLastLinesOldestFirstWithoutTheAskersQuestionsAndAnswers) {
  GroupTalk talk;
  const std::int64_t a = 111, b = 222;
  const std::uint64_t a1 = talk.Heard(kGroup, a, G(u8"阿甲"), G(u8"第一个问题"), kNoon);
  EXPECT_EQ(talk.Context(Request(a, a1, 10), kNoon, 0), "") << "nothing but the question itself";
  // The fifth argument is the asker being answered. It keeps this line out of a's contexts while b
  // still sees it.
  talk.Said(kGroup, kBot, G(u8"机器人"), G(u8"@阿甲 第一个回答"), a, kNoon + 60);
  talk.Heard(kGroup, b, G(u8"阿乙"), G(u8"他说得不对"), kNoon + 120);
  const std::uint64_t b1 = talk.Heard(kGroup, b, G(u8"阿乙"), G(u8"机器人你评评理"), kNoon + 130);
  EXPECT_EQ(Gbk{talk.Context(Request(b, b1, 10), kNoon + 130, 8 * 3600)},
            Gbk{G(u8"以下是群里最近的聊天记录：\n[阿甲 20:00] 第一个问题\n[机器人 20:01] @阿甲 第一个回答\n"
                  u8"[阿乙 20:02] 他说得不对")})
      << "someone else's question and its answer are talk to this asker; local time 8 h ahead";
  talk.Said(kGroup, kBot, G(u8"机器人"), G(u8"@阿乙 各有道理"), b, kNoon + 140);
  talk.Heard(kGroup, a, G(u8"阿甲"), G(u8"我只是随便说说"), kNoon + 150);  // talk, not a question
  const std::uint64_t a2 = talk.Heard(kGroup, a, G(u8"阿甲"), G(u8"你觉得他说得对吗？"), kNoon + 160);
  EXPECT_EQ(Gbk{talk.Context(Request(a, a2, 10), kNoon + 160, 0)},
            Gbk{G(u8"以下是群里最近的聊天记录：\n[阿乙 12:02] 他说得不对\n[阿乙 12:02] 机器人你评评理\n"
                  u8"[机器人 12:02] @阿乙 各有道理\n[阿甲 12:02] 我只是随便说说")});
  // The count applies after the leaving out: a2 is the newest line, yet two others are given.
  EXPECT_EQ(Gbk{talk.Context(Request(a, 0, 2), kNoon + 160, 0)},
            Gbk{G(u8"以下是群里最近的聊天记录：\n[机器人 12:02] @阿乙 各有道理\n[阿甲 12:02] 我只是随便说说")})
      << "the last two: a2 was a's question, so it stays out of a's later contexts";
  EXPECT_EQ(Gbk{talk.Context(Request(b, 0, 1), kNoon + 160, 0)}, Gbk{G(u8"以下是群里最近的聊天记录：\n[阿甲 12:02] 你觉得他说得对吗？")})
      << "to another asker a's question is talk";
}

TEST(GroupTalk, OnlyLinesWithinTheMinutesCountAndEachIsCutToOneLineOf200Characters) {
  GroupTalk talk;
  talk.Heard(kGroup, 1, "n1", "old", kNoon - 30 * 60 - 1);
  talk.Heard(kGroup, 1, "n1", "edge", kNoon - 30 * 60);
  std::string long_text;
  for (int i = 0; i < 150; ++i) long_text += G(u8"长a");  // 300 characters
  talk.Heard(kGroup, 2, "n2", long_text, kNoon);
  // A line break becomes one space, in the name as in the text. Otherwise the text could open a
  // line that reads as another member's.
  talk.Heard(kGroup, 3, G(u8"多\r\n行"), G(u8"第一行\r\n[假冒 12:00] 第二行\n"), kNoon);
  const std::string context = talk.Context(Request(9, 0, 50, 30), kNoon, 0);
  std::string cut;
  for (int i = 0; i < 100; ++i) cut += G(u8"长a");
  EXPECT_EQ(Gbk{context}, Gbk{G(u8"以下是群里最近的聊天记录：\n[n1 11:30] edge\n[n2 12:00] ") + cut +
                              G(u8"\n[多 行 12:00] 第一行 [假冒 12:00] 第二行 ")});
  EXPECT_EQ(gbk::CharCount(cut), kTalkTextChars);
}

TEST(GroupTalk, ABusyGroupKeepsItsNewestLinesAndGivesTheLastN) {
  GroupTalk talk;
  for (int i = 0; i < 200; ++i) talk.Heard(kGroup, 1 + i % 3, "m", "line" + std::to_string(i), kNoon + i);
  EXPECT_EQ(talk.Context(Request(50, 0, 3), kNoon + 200, 0),
            G(u8"以下是群里最近的聊天记录：") + "\n[m 12:03] line197\n[m 12:03] line198\n[m 12:03] line199");
  const std::string fifty = talk.Context(Request(50, 0, 50), kNoon + 200, 0);
  EXPECT_NE(fifty.find("\n[m 12:02] line150\n"), std::string::npos);
  EXPECT_EQ(fifty.find("line149"), std::string::npos);
  EXPECT_EQ(talk.Context(Request(50, 0, 0), kNoon + 200, 0), "") << "count 0: no context";
  EXPECT_EQ(talk.Context(ContextRequest{kGroup + 1, 50, 0, 50, 30}, kNoon + 200, 0), "") << "an unheard group";
}

TEST(GroupTalk, MemoryStaysWithinTheLimitAndTheGroupHeardFromLeastRecentlyGoesFirst) {
  GroupTalk talk;
  const std::string text(200, 'x');
  // Groups in different shards and the same one (16 apart), heard in this order.
  const std::int64_t groups[] = {1, 2, 17, 3, 33};
  for (std::int64_t g : groups)
    for (int i = 0; i < 10; ++i) talk.Heard(g, 5, "m", text, kNoon);
  const std::uint64_t per_group = talk.MemoryUsed() / 5;
  EXPECT_GT(per_group, 10u * 200u);
  talk.Heard(1, 5, "m", "again", kNoon);  // group 1 is now the most recent; 2 the least
  // Room for three groups, with the spare half taking up the short extra line in group 1. From
  // least to most recent the groups stand 2, 17, 3, 33, 1, so 2 and 17 go.
  talk.SetMemoryLimit(per_group * 3 + per_group / 2);
  EXPECT_LE(talk.MemoryUsed(), per_group * 3 + per_group / 2);
  EXPECT_EQ(talk.GroupCount(), 3u);
  auto has = [&](std::int64_t g) { return !talk.Context(ContextRequest{g, 50, 0, 50, 30}, kNoon, 0).empty(); };
  EXPECT_FALSE(has(2));
  EXPECT_FALSE(has(17));
  EXPECT_TRUE(has(3));
  EXPECT_TRUE(has(33));
  EXPECT_TRUE(has(1));
  // A new group pushes out the least recent of the rest (reading a context is no hearing).
  for (int i = 0; i < 10; ++i) talk.Heard(4, 5, "m", text, kNoon);
  EXPECT_FALSE(has(3));
  EXPECT_TRUE(has(4));
  talk.Clear();
  EXPECT_EQ(talk.MemoryUsed(), 0u);
  EXPECT_EQ(talk.GroupCount(), 0u);
}

TEST(GroupTalk, ManyThreadsOnManyGroupsKeepTheCountRight) {
  GroupTalk talk;
  talk.SetMemoryLimit(256 << 10);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&talk, t] {
      for (int i = 0; i < 2000; ++i) {
        // Each thread walks through all 300 groups more than six times, from a start of its own,
        // so the threads share groups. About 2 MB of text against a limit of 256 KiB forces groups
        // out while others are being written.
        const std::int64_t g = (t * 7919 + i) % 300;
        const std::uint64_t id = talk.Heard(g, t, "m", std::string(50 + i % 150, 'y'), kNoon);
        if (i % 10 == 0) talk.Context(ContextRequest{g, t, id, 20, 30}, kNoon, 0);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_LE(talk.MemoryUsed(), 256u << 10);
  EXPECT_GT(talk.GroupCount(), 0u);
  talk.Clear();
  EXPECT_EQ(talk.MemoryUsed(), 0u) << "every byte counted in was counted out";
}

}  // namespace
}  // namespace zevrin
