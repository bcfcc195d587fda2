// POSIX-only behaviour of the system port: what a replace keeps of the file it replaces, and what a
// stamp promises when replacements reuse an inode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/file_faults.h"
#include "support/gbk_print.h"
#include "system/system.h"

namespace zevrin {
namespace {

using testing::G;

TEST(SystemPortPosix, AtomicReplaceKeepsThePermissionsOfTheFileItReplaces) {
  std::string dir = G(u8"测试_系统端口/权限/");
  ASSERT_TRUE(sys::MakeDirectory(dir));
  std::string path = dir + G(u8"部署配置.ini");
  std::string native = GbkToUtf8(path);
  sys::RemoveFile(path);

  ASSERT_TRUE(sys::WriteFileAtomic(path, "new"));
  struct stat st {};
  ASSERT_EQ(::chmod(native.c_str(), 0600), 0);
  ASSERT_TRUE(sys::WriteFileAtomic(path, "[密钥]\r\n1=secret"));
  ASSERT_EQ(::stat(native.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a private file stays private
  sys::RemoveFile(path);
}

// cp -p (or tar, rsync -t) twice over one name: each copy has the old write time and size, and
// where the file system hands the freed inode straight back (ext4 does) the third file has the first
// one's size, time and identity; FileFaults hands it back whatever this file system does. The change
// time tells the two apart, or the first stamp was never one to trust.
TEST(SystemPortPosix, ReplacingTwiceWithTheWriteTimeKeptNeverRepeatsASettledStamp) {
  std::string dir = G(u8"测试_系统端口/两次替换/");
  ASSERT_TRUE(sys::MakeDirectory(dir));
  const std::string path = dir + G(u8"配置.ini");
  const std::string native = GbkToUtf8(path);
  const struct timespec kept[2] = {{1700000000, 0}, {1700000000, 0}};
  auto copy_in = [&](const char* bytes) {
    const std::string side = native + ".copy";
    FILE* f = std::fopen(side.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(bytes, f);
    std::fclose(f);
    ASSERT_EQ(::utimensat(AT_FDCWD, side.c_str(), kept, 0), 0);
    ASSERT_EQ(::rename(side.c_str(), native.c_str()), 0);
  };
  copy_in("a=1");
  const sys::FileStamp first = sys::StatFile(path);
  ASSERT_TRUE(first.exists);
  EXPECT_FALSE(sys::StampIsSettled(first));  // old by its write time, but renamed in a moment ago
  copy_in("a=2");
  copy_in("a=3");
  testing::FileFaults faults;
  faults.HandInodeBack(path, first.index);
  const sys::FileStamp third = sys::StatFile(path);
  ASSERT_EQ(third.index, first.index);
  ASSERT_EQ(third.size, first.size);
  ASSERT_EQ(third.write_time, first.write_time);
  EXPECT_TRUE(third != first || !sys::StampIsSettled(first));
  sys::RemoveFile(path);
}

}  // namespace
}  // namespace zevrin
