// Win32 store through the private-profile functions: a GBK path names the file by its Chinese name on
// disk, its content is GBK; a write that cannot be done reports false and leaves nothing behind.
#include "config/ini_store.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "config_test_dir.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

class IniStoreWin32Test : public ConfigDirTest {
 protected:
  int Entries() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(GbkToUtf8(dir_)))) {
      (void)e;
      ++n;
    }
    return n;
  }
};

TEST_F(IniStoreWin32Test, GbkPathsAreTheirChineseNamesOnDisk) {
  ASSERT_TRUE(WriteValue(dir_ + G(u8"用户授权.ini"), "1", "2", G(u8"已授权")));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(GbkToUtf8(dir_) + u8"用户授权.ini")));
  EXPECT_EQ(Gbk{ReadRaw(G(u8"用户授权.ini"))}, Gbk{"[1]\r\n2=" + G(u8"已授权") + "\r\n"});
  EXPECT_EQ(Entries(), 1);
}

TEST_F(IniStoreWin32Test, AFailedWriteReportsFalseAndLeavesNothing) {
  std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(dir_) + "taken.ini"));
  EXPECT_FALSE(WriteValue(dir_ + "taken.ini", "s", "k", "v"));
  EXPECT_FALSE(WriteValue(dir_ + "missing/x.ini", "s", "k", "v"));
  EXPECT_EQ(Entries(), 1);
}

}  // namespace
}  // namespace zevrin::testing
