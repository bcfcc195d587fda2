// History files: names per pair, reading up to NUL, one comma per append, clearing.
#include "conversation/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "config/paths.h"
#include "conversation/cache_dir.h"
#include "conversation/history_io.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::CacheDirFixture;
using testing::G;
using testing::Gbk;

class HistoryTest : public ::testing::Test {
 protected:
  CacheDirFixture dir_;
};

TEST_F(HistoryTest, PathsKeepGroupAndSenderApart) {
  EXPECT_EQ(HistoryPath("12345", "678"), CacheDirectory() + "12345_678.txt");
  EXPECT_NE(HistoryPath("1", "23"), HistoryPath("12", "3"));
  EXPECT_EQ(HistoryPath("0", "0"), CacheDirectory() + "0_0.txt");

  ASSERT_TRUE(WriteHistory(HistoryPath("1", "23"), "a"));
  ASSERT_TRUE(WriteHistory(HistoryPath("12", "3"), "b"));
  EXPECT_EQ(ReadHistory(HistoryPath("1", "23")), "a");
  EXPECT_EQ(ReadHistory(HistoryPath("12", "3")), "b");
  EXPECT_EQ(dir_.CacheFiles(), (std::vector<std::string>{"12_3.txt", "1_23.txt"}));
}

TEST_F(HistoryTest, ReadsUpToFirstNulAndMissingIsEmpty) {
  const std::string path = HistoryPath("5", "6");
  EXPECT_EQ(ReadHistory(path), "");
  {
    std::ofstream out(CacheDirFixture::Native(path), std::ios::binary);
    out << std::string("{\"a\":1}\0tail", 12);
  }
  EXPECT_EQ(ReadHistory(path), "{\"a\":1}");
}

TEST_F(HistoryTest, RewriteReplacesWholeFileAndLeavesNoTempFiles) {
  const std::string path = HistoryPath("7", "8");
  ASSERT_TRUE(WriteHistory(path, std::string(100000, 'x')));
  ASSERT_TRUE(WriteHistory(path, "short"));
  EXPECT_EQ(ReadHistory(path), "short");
  EXPECT_EQ(dir_.CacheFiles(), std::vector<std::string>{"7_8.txt"});

  history_io::FailWritesForTest(true);
  EXPECT_FALSE(WriteHistory(path, "lost"));
  history_io::FailWritesForTest(false);
  EXPECT_EQ(ReadHistory(path), "short");
}

TEST_F(HistoryTest, AppendJoinsWithOneCommaAndKeepsContents) {
  EXPECT_EQ(AppendHistoryObject("", "{\"x\":\"}{\"}"), "{\"x\":\"}{\"}");
  EXPECT_EQ(AppendHistoryObject("{\"a\":\"}{\"}", "{\"b\":1}"), "{\"a\":\"}{\"},{\"b\":1}");
}

TEST_F(HistoryTest, ClearGivesItsThreeTexts) {
  const std::string path = HistoryPath("100", "200");
  EXPECT_EQ(Gbk{ClearHistory("100", "200")}, Gbk{G(u8"当前用户没有缓存哦！")});
  EXPECT_TRUE(dir_.CacheFiles().empty());

  ASSERT_TRUE(WriteHistory(path, "{}"));
  history_io::FailRemovalsForTest(true);
  EXPECT_EQ(Gbk{ClearHistory("100", "200")}, Gbk{G(u8"清除缓存失败")});
  history_io::FailRemovalsForTest(false);
  EXPECT_EQ(ReadHistory(path), "{}");

  EXPECT_EQ(Gbk{ClearHistory("100", "200")}, Gbk{G(u8"清除缓存成功")});
  EXPECT_TRUE(dir_.CacheFiles().empty());
  EXPECT_EQ(Gbk{ClearHistory("100", "200")}, Gbk{G(u8"当前用户没有缓存哦！")});
}

TEST_F(HistoryTest, LockSerialisesOnePathOnly) {
  const std::string a = HistoryPath("1", "1");
  std::optional<HistoryLock> hold_a;
  hold_a.emplace(a);
  // Another path is free while a is held (a shared lock here would hang the test).
  { HistoryLock hold_b(HistoryPath("1", "2")); }
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    HistoryLock again(a);
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  hold_a.reset();
  waiter.join();
  EXPECT_TRUE(entered.load());
}

}  // namespace
}  // namespace zevrin
