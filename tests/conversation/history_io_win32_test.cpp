// Win32 history files under injected failures (the system port's file call table): a rewrite that
// fails midway leaves the old history whole and no temporary file; an unchanged history is answered
// from memory; side files a crash left are removed at start.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "conversation/cache_dir.h"
#include "conversation/history.h"
#include "system/file_calls_win32.h"

namespace zevrin {
namespace {

using testing::CacheDirFixture;

// Global because the call table holds plain function pointers, which cannot carry state. A test
// must reset it before installing SecondWriteFails.
int g_writes = 0;
bool g_fail_reads = false;

// Lets one write through, so the failure strikes a partly written file. It forwards to the default
// table, since going through FileCalls() would call this function again.
BOOL WINAPI SecondWriteFails(HANDLE h, LPCVOID data, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  if (++g_writes == 2) return FALSE;
  return sys::DefaultFileCalls().write_file(h, data, n, done, ov);
}

BOOL WINAPI ReadMayFail(HANDLE h, LPVOID data, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  if (g_fail_reads) return FALSE;
  return sys::DefaultFileCalls().read_file(h, data, n, done, ov);
}

class HistoryIoWin32Test : public ::testing::Test {
 protected:
  // The call table, flag and memory limit outlive a test, so they are put back even when an
  // assertion ends it early.
  void TearDown() override {
    sys::FileCalls() = sys::DefaultFileCalls();
    g_fail_reads = false;
    SetHistoryMemoryLimit(64u << 20);
  }
  CacheDirFixture dir_;
};

std::string Msg(const std::string& content) { return "{\"role\":\"user\",\"content\":\"" + content + "\"}"; }

TEST_F(HistoryIoWin32Test, FailedRewriteLeavesTheOldHistoryWhole) {
  const std::string path = HistoryPath("1", "2");
  ASSERT_TRUE(WriteHistory(path, Msg("old")));
  g_writes = 0;
  sys::FileCalls().write_file = &SecondWriteFails;
  // The 3 MiB text is large enough to take more than one write; with a single write the injected
  // failure would not be reached.
  EXPECT_FALSE(WriteHistory(path, Msg(std::string(3u << 20, 'n'))));
  sys::FileCalls() = sys::DefaultFileCalls();
  // Drops the remembered text so that the next read has to show what is on disk.
  ForgetHistoriesForTest();
  EXPECT_EQ(ReadHistory(path), Msg("old"));
  EXPECT_EQ(dir_.CacheFiles(), std::vector<std::string>{"1_2.txt"});
}

TEST_F(HistoryIoWin32Test, UnchangedHistoriesComeFromMemoryWithinItsLimit) {
  const std::string a = HistoryPath("1", "1"), b = HistoryPath("1", "2");
  // Each text is 29 bytes, so the limit is 33 and both together (58) do not fit.
  SetHistoryMemoryLimit(Msg("a").size() + 4);  // room for one
  ASSERT_TRUE(WriteHistory(a, Msg("a")));
  ASSERT_TRUE(WriteHistory(b, Msg("b")));
  sys::FileCalls().read_file = &ReadMayFail;
  g_fail_reads = true;
  EXPECT_EQ(ReadHistory(b), Msg("b"));  // no read needed
  EXPECT_EQ(ReadHistory(a), "");        // the older one had to go
  g_fail_reads = false;
  // The failed read must not be remembered as an empty history.
  EXPECT_EQ(ReadHistory(a), Msg("a"));
}

TEST_F(HistoryIoWin32Test, StartRemovesUnfinishedTemporaryFiles) {
  const std::string path = HistoryPath("3", "4");
  ASSERT_TRUE(WriteHistory(path, Msg("kept")));
  // The first two have numeric ids and numeric suffix parts and are removed, even where no history
  // exists (5_6). The other two do not match that pattern and stay.
  for (const char* name : {"3_4.txt.1234.0.tmp", "5_6.txt.99.12.tmp", "notes.txt.x.1.tmp", "7_8.txt.new"}) {
    std::ofstream out(CacheDirFixture::Native(CacheDirectory() + name), std::ios::binary);
    out << "partial";
  }
  FinishLeftoverHistoryFiles();
  EXPECT_EQ(dir_.CacheFiles(), (std::vector<std::string>{"3_4.txt", "7_8.txt.new", "notes.txt.x.1.tmp"}));
  EXPECT_EQ(ReadHistory(path), Msg("kept"));
}

BOOL WINAPI DeleteRefused(LPCWSTR) {
  // Win32 reports the reason through the last error, so the stub sets it as a real refusal would.
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(HistoryIoWin32Test, ClearingReportsAFileThatStays) {
  const std::string path = HistoryPath("5", "6");
  sys::FileCalls().delete_file = &DeleteRefused;
  // With no file there, the answer is "nothing cached" although deletion is refused.
  EXPECT_EQ(ClearHistory("5", "6"), "当前用户没有缓存哦！");
  ASSERT_TRUE(WriteHistory(path, Msg("a")));
  EXPECT_EQ(ClearHistory("5", "6"), "清除缓存失败");
  EXPECT_EQ(ReadHistory(path), Msg("a"));
  sys::FileCalls() = sys::DefaultFileCalls();
  EXPECT_EQ(ClearHistory("5", "6"), "清除缓存成功");
  EXPECT_TRUE(dir_.CacheFiles().empty());
}

}  // namespace
}  // namespace zevrin
