// Windows: a settings file that another program holds for a moment reads as defaults for that
// message only; the private-profile functions cannot tell it from a missing key, the store can.
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "config/ini_store.h"
#include "config_test_dir.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

class IniCacheWin32Test : public ConfigDirTest {};

TEST_F(IniCacheWin32Test, AFileHeldByAnotherProgramIsNotKeptAsItsDefaults) {
  const std::string name = G(u8"账号配置.ini");
  const std::string path = dir_ + name;
  WriteRaw(name, G(u8"[10001]\r\n群聊开关=开\r\n"));
  // Saved an hour ago, as on a running host, so that what is read from it is kept.
  const auto native = std::filesystem::u8path(GbkToUtf8(path));
  std::filesystem::last_write_time(native, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

  const std::u16string wide = GbkToUtf16(path);
  HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    IniReadScope message;
    EXPECT_EQ(Gbk{ReadValue(path, "10001", G(u8"群聊开关"), G(u8"关"))}, Gbk{G(u8"关")});
    EXPECT_TRUE(SectionNames(path).empty());
  }
  CloseHandle(held);
  IniReadScope next;
  EXPECT_EQ(Gbk{ReadValue(path, "10001", G(u8"群聊开关"), G(u8"关"))}, Gbk{G(u8"开")});
  EXPECT_EQ(SectionNames(path), std::vector<std::string>{"10001"});
}

}  // namespace
}  // namespace zevrin::testing
