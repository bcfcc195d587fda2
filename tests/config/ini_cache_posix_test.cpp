// A file changed twice within one tick of the file system's clock keeps its stamp; what was read
// from a file that young is not trusted, so the change is still seen. Replacements that keep the
// write time are seen whatever inode the file system hands out.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "config/ini_store.h"
#include "config_test_dir.h"
#include "support/file_faults.h"
#include "system/system.h"

namespace zevrin::testing {
namespace {

class IniCachePosixTest : public ConfigDirTest {};

TEST_F(IniCachePosixTest, ChangeUnderAnUnchangedStampOfAYoungFileIsSeen) {
  const std::string path = dir_ + "c.ini";
  const std::string native = GbkToUtf8(path);
  WriteRaw("c.ini", "[s]\r\nk=old1\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(native.c_str(), &before), 0);
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "old1");
  WriteRaw("c.ini", "[s]\r\nk=new1\r\n");  // same file, same size
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "new1");
}

TEST_F(IniCachePosixTest, ReplacementOfSameSizeAndTimeIsSeenByItsIdentity) {
  const std::string path = dir_ + "c.ini";
  WriteRaw("c.ini", "[s]\r\nk=old1\r\n");
  const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, GbkToUtf8(path).c_str(), old, 0), 0);
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "old1");
  WriteRaw("c.ini.new", "[s]\r\nk=new1\r\n");
  ASSERT_EQ(::utimensat(AT_FDCWD, GbkToUtf8(path + ".new").c_str(), old, 0), 0);
  ASSERT_EQ(::rename(GbkToUtf8(path + ".new").c_str(), GbkToUtf8(path).c_str()), 0);
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "new1");
}

// cp -p twice over the file: the third file has the first one's size and write time and, on a file
// system that hands a freed inode straight back, its identity (FileFaults makes sure of that).
TEST_F(IniCachePosixTest, ReplacedTwiceByRenameWithTheTimeKeptIsSeen) {
  const std::string path = dir_ + "c.ini";
  const std::string native = GbkToUtf8(path);
  const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  auto copy_in = [&](const char* bytes) {
    WriteRaw("c.ini.copy", bytes);
    ASSERT_EQ(::utimensat(AT_FDCWD, (native + ".copy").c_str(), old, 0), 0);
    ASSERT_EQ(::rename((native + ".copy").c_str(), native.c_str()), 0);
  };
  copy_in("[s]\r\nk=old1\r\n");
  FileFaults faults;
  faults.HandInodeBack(path, sys::StatFile(path).index);
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "old1");
  copy_in("[s]\r\nk=mid1\r\n");
  copy_in("[s]\r\nk=new1\r\n");
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "new1");
}

}  // namespace
}  // namespace zevrin::testing
