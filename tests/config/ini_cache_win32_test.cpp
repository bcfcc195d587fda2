// The Win32 stamp of a settings file: a change within one tick of the file's write time at the same
// size and a replace by rename at equal size and time are both seen by the next read; a file that
// another program holds for a moment reads as defaults for that message only (the private-profile
// functions cannot tell it from a missing key, the store can).
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "config/ini_store.h"
#include "config_test_dir.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

class IniCacheWin32Test : public ConfigDirTest {
 protected:
  std::wstring Wide(const std::string& gbk_path) { return std::filesystem::u8path(GbkToUtf8(gbk_path)).wstring(); }
  bool GetTime(const std::string& gbk_path, FILETIME* write) {
    HANDLE h = CreateFileW(Wide(gbk_path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileTime(h, nullptr, nullptr, write) != FALSE;
    CloseHandle(h);
    return ok;
  }
  bool SetTime(const std::string& gbk_path, const FILETIME& write) {
    HANDLE h = CreateFileW(Wide(gbk_path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = SetFileTime(h, nullptr, nullptr, &write) != FALSE;
    CloseHandle(h);
    return ok;
  }
};

TEST_F(IniCacheWin32Test, ChangeUnderAnUnchangedStampOfAYoungFileIsSeen) {
  const std::string path = dir_ + "c.ini";
  WriteRaw("c.ini", "[s]\r\nk=old1\r\n");
  FILETIME before{};
  ASSERT_TRUE(GetTime(path, &before));
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "old1");
  WriteRaw("c.ini", "[s]\r\nk=new1\r\n");  // same file, same size
  ASSERT_TRUE(SetTime(path, before));
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "new1");
}

TEST_F(IniCacheWin32Test, ReplacementOfSameSizeAndTimeIsSeenByItsIdentity) {
  const std::string path = dir_ + "c.ini";
  WriteRaw("c.ini", "[s]\r\nk=old1\r\n");
  // 2023-11-14, long settled: what was read under it is kept.
  ULARGE_INTEGER old_time;
  old_time.QuadPart = (1700000000ULL + 11644473600ULL) * 10000000ULL;
  const FILETIME old{old_time.LowPart, old_time.HighPart};
  ASSERT_TRUE(SetTime(path, old));
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "old1");
  WriteRaw("c.ini.new", "[s]\r\nk=new1\r\n");
  ASSERT_TRUE(SetTime(path + ".new", old));
  ASSERT_TRUE(MoveFileExW(Wide(path + ".new").c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadValue(path, "s", "k", ""), "new1");
}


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
