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

}  // namespace
}  // namespace zevrin
