// The system port on the platform built: GBK paths, atomic writes, directories and the clock.
#include <gtest/gtest.h>

#include <string>

#include "system/system.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;

// A fresh directory below the working directory (the build tree), named in Chinese.
std::string FreshDirectory(const std::string& leaf) {
  std::string dir = G(u8"测试_系统端口/") + leaf + "/";
  sys::RemoveFile(dir + G(u8"历史.txt"));
  return dir;
}

TEST(SystemPort, WritesReadsAndRemovesFilesWithChineseNames) {
  std::string dir = FreshDirectory("files");
  ASSERT_TRUE(sys::MakeDirectory(dir + G(u8"缓存/子目录/")));
  EXPECT_TRUE(sys::MakeDirectory(dir + G(u8"缓存/子目录/")));  // existing is fine
  std::string path = dir + G(u8"历史.txt");
  EXPECT_FALSE(sys::FileExists(path));
  Bytes got = "stale";
  EXPECT_FALSE(sys::ReadFile(path, &got));
  EXPECT_TRUE(got.empty());

  const std::string content = G(u8"{\"role\":\"user\",\"content\":\"你好\"}") + std::string("\0\r\n", 3);
  ASSERT_TRUE(sys::WriteFileAtomic(path, content));
  EXPECT_TRUE(sys::FileExists(path));
  ASSERT_TRUE(sys::ReadFile(path, &got));
  EXPECT_EQ(got, content);

  ASSERT_TRUE(sys::WriteFileAtomic(path, "second"));  // replaces the existing file
  ASSERT_TRUE(sys::ReadFile(path, &got));
  EXPECT_EQ(got, "second");
  ASSERT_TRUE(sys::WriteFileAtomic(path, ""));
  ASSERT_TRUE(sys::ReadFile(path, &got));
  EXPECT_EQ(got, "");

  EXPECT_FALSE(sys::FileExists(dir + G(u8"缓存")));  // a directory is not a file
  EXPECT_TRUE(sys::RemoveFile(path));
  EXPECT_FALSE(sys::FileExists(path));
  EXPECT_FALSE(sys::RemoveFile(path));
}

TEST(SystemPort, WriteIntoMissingDirectoryFailsCleanly) {
  EXPECT_FALSE(sys::WriteFileAtomic(G(u8"测试_系统端口/没有这个目录/x.txt"), "x"));
  EXPECT_FALSE(sys::MakeDirectory(""));
  EXPECT_FALSE(sys::FileExists(""));
}

TEST(SystemPort, ProcessHeapAndClock) {
  void* p = sys::AllocProcessHeap(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0);
  sys::FreeProcessHeap(p);
  sys::FreeProcessHeap(nullptr);

  sys::LocalTime t = sys::LocalTimeNow();
  EXPECT_GE(t.year, 2024);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.weekday, 6);
}

TEST(SystemPort, ProductNameIsKnownOnTheTestMachines) {
  // Debian has os-release; Wine has the registry value. Neither gives an empty name.
  EXPECT_FALSE(sys::ProductName().empty());
}

TEST(SystemPort, FileStampSeesEveryKindOfChange) {
  std::string dir = FreshDirectory("stamp");
  ASSERT_TRUE(sys::MakeDirectory(dir));
  std::string path = dir + G(u8"配置.ini");
  std::string other = dir + G(u8"另一个.ini");
  sys::RemoveFile(path);
  sys::RemoveFile(other);
  EXPECT_FALSE(sys::StatFile(path).exists);
  EXPECT_FALSE(sys::StatFile(dir).exists);  // a directory is not a file

  ASSERT_TRUE(sys::WriteFileAtomic(path, "a=1"));
  sys::FileStamp first = sys::StatFile(path);
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first.size, 3u);
  EXPECT_EQ(sys::StatFile(path), first);  // nothing changed

  // Same size, written again: a replace gives a new identity even within the same second.
  ASSERT_TRUE(sys::WriteFileAtomic(other, "a=2"));
  sys::FileStamp second_file = sys::StatFile(other);
  ASSERT_TRUE(sys::WriteFileAtomic(path, "a=3"));
  sys::FileStamp replaced = sys::StatFile(path);
  EXPECT_EQ(replaced.size, first.size);
  EXPECT_NE(replaced, first);
  EXPECT_NE(second_file, replaced);

  EXPECT_TRUE(sys::RemoveFile(path));
  EXPECT_FALSE(sys::StatFile(path).exists);
  sys::RemoveFile(other);
}

TEST(SystemPort, SleepCanBeReplacedByTests) {
  std::int64_t asked = -1;
  sys::SleepFunction previous = sys::SetSleepForTest([&](std::int64_t ms) { asked = ms; });
  std::int64_t before = sys::SteadyMs();
  sys::SleepMs(60000);  // returns at once: the fake only records
  EXPECT_EQ(asked, 60000);
  EXPECT_LT(sys::SteadyMs() - before, 30000);
  sys::SetSleepForTest(previous);
  before = sys::SteadyMs();
  sys::SleepMs(20);
  EXPECT_GE(sys::SteadyMs() - before, 19);
}

}  // namespace
}  // namespace zevrin
