// POSIX rewrites: a rewrite cut short after the old file was removed leaves a complete side copy,
// which reading, clearing and the clean-up at start take for the history; a rewrite that fails
// midway (the system port's file call table) leaves the old history whole; an unchanged history is
// answered from memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "conversation/cache_dir.h"
#include "conversation/history.h"
#include "system/file_calls_posix.h"

namespace zevrin {
namespace {

using testing::CacheDirFixture;

std::string Msg(const std::string& content) { return "{\"role\":\"user\",\"content\":\"" + content + "\"}"; }

void Put(const std::string& gbk_path, const std::string& bytes) {
  std::ofstream out(CacheDirFixture::Native(gbk_path), std::ios::binary);
  out << bytes;
}

class HistoryIoPosixTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sys::FileCalls() = sys::DefaultFileCalls();
    SetHistoryMemoryLimit(64u << 20);
  }
  CacheDirFixture dir_;
};

TEST_F(HistoryIoPosixTest, CompleteSideCopyStandsInForAMissingFile) {
  const std::string path = HistoryPath("41", "42");
  Put(path + ".new", Msg("q"));
  EXPECT_EQ(ReadHistory(path), Msg("q"));

  // The next rewrite puts the file back and leaves no side file.
  ASSERT_TRUE(WriteHistory(path, Msg("next")));
  EXPECT_EQ(ReadHistory(path), Msg("next"));
  EXPECT_EQ(dir_.CacheFiles(), std::vector<std::string>{"41_42.txt"});

  Put(path + ".new", Msg("again"));
  std::filesystem::remove(CacheDirFixture::Native(path));
  EXPECT_EQ(ClearHistory("41", "42"), "清除缓存成功");
  EXPECT_TRUE(dir_.CacheFiles().empty());
  EXPECT_EQ(ClearHistory("41", "42"), "当前用户没有缓存哦！");
}

TEST_F(HistoryIoPosixTest, ClearingReportsAFileThatStays) {
  const std::string path = HistoryPath("5", "6");
  sys::FileCalls().unlink = [](const char*) { errno = EACCES; return -1; };
  EXPECT_EQ(ClearHistory("5", "6"), "当前用户没有缓存哦！");
  Put(path, Msg("a"));
  EXPECT_EQ(ClearHistory("5", "6"), "清除缓存失败");
  std::filesystem::remove(CacheDirFixture::Native(path));
  Put(path + ".new", Msg("b"));
  EXPECT_EQ(ClearHistory("5", "6"), "清除缓存失败");
  sys::FileCalls() = sys::DefaultFileCalls();
  EXPECT_EQ(ClearHistory("5", "6"), "清除缓存成功");
  EXPECT_TRUE(dir_.CacheFiles().empty());
}

// Without the written file's stamp the text is not kept, and the next read takes it from the file.
TEST_F(HistoryIoPosixTest, RewriteWithoutAStampIsReadBack) {
  const std::string path = HistoryPath("7", "8");
  sys::FileCalls().fstat = [](int, struct stat*) { errno = EIO; return -1; };
  ASSERT_TRUE(WriteHistory(path, Msg("kept on disk")));
  sys::FileCalls() = sys::DefaultFileCalls();
  // Same inode, size and write time: only a read of the file sees the change.
  const auto native = CacheDirFixture::Native(path);
  const auto time = std::filesystem::last_write_time(native);
  Put(path, Msg("changed here"));
  std::filesystem::last_write_time(native, time);
  EXPECT_EQ(ReadHistory(path), Msg("changed here"));
}

TEST_F(HistoryIoPosixTest, FailedRewriteLeavesTheOldHistoryWhole) {
  const std::string path = HistoryPath("1", "2");
  ASSERT_TRUE(WriteHistory(path, Msg("old")));
  for (int fail : {0, 1}) {
    SCOPED_TRACE(fail ? "rename fails" : "write fails");
    sys::FileCalls().write = fail ? sys::DefaultFileCalls().write
                                  : [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
    sys::FileCalls().rename = fail ? [](const char*, const char*) { errno = EXDEV; return -1; }
                                   : sys::DefaultFileCalls().rename;
    EXPECT_FALSE(WriteHistory(path, Msg("new")));
    sys::FileCalls() = sys::DefaultFileCalls();
    ForgetHistoriesForTest();
    EXPECT_EQ(ReadHistory(path), Msg("old"));
    EXPECT_EQ(dir_.CacheFiles(), std::vector<std::string>{"1_2.txt"});
  }
}

TEST_F(HistoryIoPosixTest, UnchangedHistoriesComeFromMemoryWithinItsLimit) {
  const std::string a = HistoryPath("1", "1"), b = HistoryPath("1", "2");
  SetHistoryMemoryLimit(Msg("a").size() + 4);  // room for one
  ASSERT_TRUE(WriteHistory(a, Msg("a")));
  ASSERT_TRUE(WriteHistory(b, Msg("b")));
  sys::FileCalls().read = [](int, void*, size_t) -> ssize_t { errno = EIO; return -1; };
  EXPECT_EQ(ReadHistory(b), Msg("b"));  // no read needed
  EXPECT_EQ(ReadHistory(a), "");        // the older one had to go
  sys::FileCalls() = sys::DefaultFileCalls();
  EXPECT_EQ(ReadHistory(a), Msg("a"));
}

TEST_F(HistoryIoPosixTest, StartFinishesOrRemovesSideFilesByTheReadsRule) {
  const std::string dir = CacheDirectory();
  Put(dir + "1_1.txt.tmp", "partial");                  // never complete: removed
  Put(dir + "2_2.txt.new", Msg("complete"));            // the history is missing: it becomes the history
  Put(dir + "3_3.txt", Msg("current"));
  Put(dir + "3_3.txt.new", Msg("older attempt"));       // the history is there: the read ignores it
  Put(dir + "notes.new", "not ours");
  FinishLeftoverHistoryFiles();
  EXPECT_EQ(dir_.CacheFiles(), (std::vector<std::string>{"2_2.txt", "3_3.txt", "notes.new"}));
  EXPECT_EQ(ReadHistory(HistoryPath("2", "2")), Msg("complete"));
  EXPECT_EQ(ReadHistory(HistoryPath("3", "3")), Msg("current"));
}

}  // namespace
}  // namespace zevrin
