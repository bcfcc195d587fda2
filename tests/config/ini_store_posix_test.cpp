// POSIX store under load: writers and readers of one file at once never see a torn file and no
// write is lost; the file name on disk is the UTF-8 form of the GBK path; a read that fails is
// neither kept nor written over.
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

TEST_F(IniStorePosixTest, ConcurrentWritersAndReadersOfOneFile) {
  const std::string path = dir_ + "shared.ini";
  const std::string big(600, 'v');
  ASSERT_TRUE(WriteValue(path, "fixed", "sentinel", "here"));
  constexpr int kWriters = 4, kRounds = 30;
  std::atomic<int> writers_done{0};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string section = "w" + std::to_string(w);
        WriteValue(path, section, "k" + std::to_string(i), big + std::to_string(i));
        WriteValue(path, section, "last", std::to_string(i));
        if (i % 10 == 9) DeleteKey(path, section, "k" + std::to_string(i - 5));
      }
      ++writers_done;
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      while (writers_done < kWriters) {
        if (ReadValue(path, "fixed", "sentinel", "<missing>") != "here") ++torn;
        std::vector<std::string> names = SectionNames(path);
        if (names.empty() || names[0] != "fixed") ++torn;
        std::string v = ReadValue(path, "w0", "k0", "");
        if (!v.empty() && v != big + "0") ++torn;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  for (int w = 0; w < kWriters; ++w) {
    const std::string section = "w" + std::to_string(w);
    EXPECT_EQ(ReadValue(path, section, "last", ""), std::to_string(kRounds - 1));
    for (int i = 0; i < kRounds; ++i) {
      const bool deleted = i % 10 == 4;
      EXPECT_EQ(ReadValue(path, section, "k" + std::to_string(i), "<gone>"),
                deleted ? "<gone>" : big + std::to_string(i))
          << section << " k" << i;
    }
  }
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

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
