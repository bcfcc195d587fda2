// The Win32 file stamp from one path query: every change a hand edit can make shows in it, even at
// equal size and write time, no handle is opened for it, and a file system without change times
// falls back to the file's identity.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/gbk_print.h"
#include "system/file_calls_win32.h"
#include "system/system.h"

namespace zevrin {
namespace {

using testing::G;

std::wstring Wide(const std::string& gbk) {
  std::u16string u = GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

int g_handles_opened = 0;
bool g_no_change_time = false;

HANDLE WINAPI CountingCreate(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                             DWORD flags, HANDLE templ) {
  ++g_handles_opened;
  return sys::DefaultFileCalls().create_file(name, access, share, sa, disposition, flags, templ);
}

// A volume that keeps no change time (FAT): the path query answers with ChangeTime 0.
NTSTATUS NTAPI QueryWithoutChangeTime(POBJECT_ATTRIBUTES name, PFILE_NETWORK_OPEN_INFORMATION info) {
  NTSTATUS status = sys::DefaultFileCalls().query_attributes(name, info);
  if (status == 0 && g_no_change_time) info->ChangeTime.QuadPart = 0;
  return status;
}

class FileStampWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sys::MakeDirectory(dir_));
    for (const std::string& name : sys::FileNames(dir_)) sys::RemoveFile(dir_ + name);
    g_handles_opened = 0;
    g_no_change_time = false;
    sys::FileCalls().create_file = &CountingCreate;
    sys::FileCalls().query_attributes = &QueryWithoutChangeTime;
  }
  void TearDown() override { sys::FileCalls() = sys::DefaultFileCalls(); }

  void Write(const std::string& path, const char* text) {
    sys::Win32FileCalls saved = sys::FileCalls();
    sys::FileCalls() = sys::DefaultFileCalls();
    ASSERT_TRUE(sys::WriteFileAtomic(path, text));
    sys::FileCalls() = saved;
  }
  static FILETIME WriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    EXPECT_TRUE(GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &d));
    return d.ftLastWriteTime;
  }
  static void SetWriteTime(const std::string& path, FILETIME t) {
    HANDLE h = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
  }

  const std::string dir_ = G(u8"file_stamp_win32_数据\\");
  const std::string path_ = dir_ + G(u8"账号配置.ini");
};

TEST_F(FileStampWin32Test, ChangesAtEqualSizeAndWriteTimeShowWithoutAHandle) {
  // An hour back, on a whole second: what an old, settled file looks like.
  FILETIME old{};
  GetSystemTimeAsFileTime(&old);
  ULARGE_INTEGER t{{old.dwLowDateTime, old.dwHighDateTime}};
  t.QuadPart -= t.QuadPart % 10000000 + 36000000000ull;
  old = {t.LowPart, t.HighPart};

  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"replace by rename, its time set to the old one",
       [&] {
         Write(path_ + ".new", "k=2");
         SetWriteTime(path_ + ".new", old);
         ASSERT_TRUE(MoveFileExW(Wide(path_ + ".new").c_str(), Wide(path_).c_str(), MOVEFILE_REPLACE_EXISTING));
       }},
      {"rewritten in place, its time set back",
       [&] {
         HANDLE h = CreateFileW(Wide(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
         ASSERT_NE(h, INVALID_HANDLE_VALUE);
         DWORD n = 0;
         EXPECT_TRUE(WriteFile(h, "k=3", 3, &n, nullptr));
         CloseHandle(h);
         SetWriteTime(path_, old);
       }},
  };
  for (bool fat : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (fat ? ", no change times" : ""));
      g_no_change_time = fat;
      Write(path_, "k=1");
      SetWriteTime(path_, old);
      Sleep(20);  // the change time's clock moves between the two
      g_handles_opened = 0;
      const sys::FileStamp before = sys::StatFile(path_);
      ASSERT_TRUE(before.exists);
      EXPECT_EQ(before.size, 3u);
      EXPECT_EQ(sys::StatFile(path_), before);
      // An hour old by its write time, but set so a moment ago: not yet to be trusted.
      EXPECT_FALSE(sys::StampIsSettled(before));
      c.change();
      const sys::FileStamp after = sys::StatFile(path_);
      EXPECT_EQ(after.size, before.size);
      EXPECT_EQ(after.write_time, before.write_time);
      if (!fat || std::string(c.what).find("rename") != std::string::npos) {
        EXPECT_NE(after, before);  // without change times only a replace shows, by the identity
      }
      EXPECT_EQ(g_handles_opened > 0, fat) << "opened " << g_handles_opened;
      EXPECT_EQ(before.index != 0, fat);
    }
  }
}

TEST_F(FileStampWin32Test, MissingFileAndDirectoryAreNoFiles) {
  g_handles_opened = 0;
  EXPECT_FALSE(sys::StatFile(path_).exists);
  EXPECT_FALSE(sys::StatFile(dir_ + G(u8"没有这个目录\\a.ini")).exists);
  EXPECT_FALSE(sys::StatFile(dir_).exists);
  EXPECT_FALSE(sys::StatFile(dir_.substr(0, dir_.size() - 1)).exists);
  EXPECT_EQ(g_handles_opened, 0);
}

}  // namespace
}  // namespace zevrin
