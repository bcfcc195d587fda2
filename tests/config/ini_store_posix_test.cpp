// POSIX store: the file name on disk is the UTF-8 form of the GBK path; a failed rewrite leaves no
// temporary file; a read that fails is neither kept nor written over.
#include "config/ini_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "config_test_dir.h"
#include "support/file_faults.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

class IniStorePosixTest : public ConfigDirTest {};

TEST_F(IniStorePosixTest, GbkPathsAreUtf8OnDisk) {
  ASSERT_TRUE(WriteValue(dir_ + G(u8"用户授权.ini"), "1", "2", G(u8"已授权")));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(dir_ + u8"用户授权.ini")));
  EXPECT_EQ(ReadRaw(G(u8"用户授权.ini")), "[1]\r\n2=" + G(u8"已授权") + "\r\n");
}

TEST_F(IniStorePosixTest, AFailedRewriteReportsFalseAndLeavesNoTemporaryFile) {
  std::filesystem::create_directories(dir_ + "taken.ini");  // a directory cannot be renamed over
  EXPECT_FALSE(WriteValue(dir_ + "taken.ini", "s", "k", "v"));
  EXPECT_FALSE(WriteValue(dir_ + "missing/x.ini", "s", "k", "v"));
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// Files saved an hour ago, as on a running host, so that what is read from them is kept.
void AgeFile(const std::string& gbk_path, FileFaults* faults) {
  const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, GbkToUtf8(gbk_path).c_str(), old, 0), 0);
  faults->ChangeTimeFollowsWriteTime();  // the change time cannot be put back by hand
}

// One read that fails (no descriptor left) gives the default to that message only: the switch is on
// again for the next one, not off until the file next changes.
TEST_F(IniStorePosixTest, AFailedReadIsNotKeptForTheNextMessage) {
  const std::string path = dir_ + G(u8"账号配置.ini");
  WriteRaw(G(u8"账号配置.ini"), G(u8"[10001]\r\n群聊开关=开\r\n"));
  FileFaults faults;
  AgeFile(path, &faults);
  faults.FailReads(path);
  for (const char* expect : {u8"关", u8"开", u8"开"}) {
    IniReadScope message;
    EXPECT_EQ(Gbk{ReadValue(path, "10001", G(u8"群聊开关"), G(u8"关"))}, Gbk{G(expect)});
  }
  EXPECT_EQ(faults.FailedReads(), 1);

  faults.FailReads(path);
  {
    IniReadScope message;
    EXPECT_TRUE(SectionNames(path).empty());
  }
  EXPECT_EQ(SectionNames(path), std::vector<std::string>{"10001"});
}

// A rewrite carries the whole file; when the old text cannot be read it does not write at all.
TEST_F(IniStorePosixTest, AWriteAfterAFailedReadLeavesTheFileByteForByte) {
  const std::string name = G(u8"群聊配置.ini");
  const std::string path = dir_ + name;
  const std::string bytes = G(u8"; 手写的注释\r\n[10001]\r\n20001全部回复=开\r\n20001消息前缀=bot\r\n[10002]\r\nk=v");
  WriteRaw(name, bytes);
  FileFaults faults;
  faults.FailReads(path, -1);
  EXPECT_FALSE(WriteValue(path, "10001", G(u8"20002全部回复"), G(u8"开")));
  EXPECT_FALSE(DeleteKey(path, "10002", "k"));
  EXPECT_FALSE(DeleteSection(path, "10001"));
  EXPECT_EQ(Gbk{ReadRaw(name)}, Gbk{bytes});
  EXPECT_EQ(faults.FailedReads(), 3);
  faults.FailReads(path, 0);
  EXPECT_TRUE(WriteValue(path, "10001", G(u8"20002全部回复"), G(u8"开")));
  EXPECT_EQ(ReadValue(path, "10002", "k", ""), "v");
}

}  // namespace
}  // namespace zevrin::testing
