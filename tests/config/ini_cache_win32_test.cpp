// The Win32 stamp of a settings file: a change within one tick of the file's write time at the same
// size, and a replace by rename at equal size and time, are both seen by the next read.
#include <windows.h>

#include "config/ini_store.h"
#include "config_test_dir.h"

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

}  // namespace
}  // namespace zevrin::testing
