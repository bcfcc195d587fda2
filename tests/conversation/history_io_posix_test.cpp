// POSIX rewrites: a rewrite cut short after the old file was removed leaves a complete side copy,
// which reading and clearing take for the history.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "conversation/cache_dir.h"
#include "conversation/history.h"

namespace zevrin {
namespace {

using testing::CacheDirFixture;

TEST(HistoryIoPosixTest, CompleteSideCopyStandsInForAMissingFile) {
  CacheDirFixture dir;
  const std::string path = HistoryPath("41", "42");
  {
    std::ofstream out(CacheDirFixture::Native(path + ".new"), std::ios::binary);
    out << "{\"role\":\"user\",\"content\":\"q\"}";
  }
  EXPECT_EQ(ReadHistory(path), "{\"role\":\"user\",\"content\":\"q\"}");

  // The next rewrite puts the file back and leaves no side file.
  ASSERT_TRUE(WriteHistory(path, "next"));
  EXPECT_EQ(ReadHistory(path), "next");
  EXPECT_EQ(dir.CacheFiles(), std::vector<std::string>{"41_42.txt"});

  {
    std::ofstream out(CacheDirFixture::Native(path + ".new"), std::ios::binary);
    out << "again";
  }
  std::filesystem::remove(CacheDirFixture::Native(path));
  EXPECT_EQ(ClearHistory("41", "42"), "清除缓存成功");
  EXPECT_TRUE(dir.CacheFiles().empty());
  EXPECT_EQ(ClearHistory("41", "42"), "当前用户没有缓存哦！");
}

}  // namespace
}  // namespace zevrin
