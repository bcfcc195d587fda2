// The Win32 atomic write under injected failures of each call it makes: the target keeps its old
// content, no temporary file stays behind, and the target itself is never opened for writing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gbk_print.h"
#include "system/file_calls_win32.h"
#include "system/system.h"

namespace zevrin {
namespace {

using testing::G;

enum class Fault { kNone, kCreate, kSecondWrite, kFlush, kClose, kMove };

struct Injected {
  Fault fault = Fault::kNone;
  int writes = 0;
  std::vector<std::wstring> opened_for_writing;
  std::vector<std::wstring> moved_to;
} g;

HANDLE WINAPI Create(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                     DWORD flags, HANDLE templ) {
  if (access & GENERIC_WRITE) {
    g.opened_for_writing.push_back(name);
    if (g.fault == Fault::kCreate) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  return sys::DefaultFileCalls().create_file(name, access, share, sa, disposition, flags, templ);
}

BOOL WINAPI Write(HANDLE h, LPCVOID data, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  if (g.fault == Fault::kSecondWrite && ++g.writes == 2) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return sys::DefaultFileCalls().write_file(h, data, n, done, ov);
}

BOOL WINAPI Flush(HANDLE h) {
  if (g.fault == Fault::kFlush) return FALSE;
  return sys::DefaultFileCalls().flush(h);
}

BOOL WINAPI Close(HANDLE h) {
  BOOL ok = sys::DefaultFileCalls().close(h);
  return g.fault == Fault::kClose ? FALSE : ok;
}

BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  g.moved_to.push_back(to);
  if (g.fault == Fault::kMove) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return sys::DefaultFileCalls().move_file(from, to, flags);
}

class FileCallsWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sys::MakeDirectory(dir_));
    for (const std::string& name : sys::FileNames(dir_)) sys::RemoveFile(dir_ + name);
    sys::Win32FileCalls& c = sys::FileCalls();
    c.create_file = &Create;
    c.write_file = &Write;
    c.flush = &Flush;
    c.close = &Close;
    c.move_file = &Move;
  }
  void TearDown() override {
    sys::FileCalls() = sys::DefaultFileCalls();
    g = Injected{};
    for (const std::string& name : sys::FileNames(dir_)) sys::RemoveFile(dir_ + name);
  }
  std::string dir_ = G(u8"测试_文件调用/");
};

std::wstring Wide(const std::string& gbk) {
  std::u16string u = GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

TEST_F(FileCallsWin32Test, AtomicWriteSurvivesEachFailingCall) {
  const std::string path = dir_ + G(u8"历史.txt");
  const std::string big(3u << 20, 'n');  // three WriteFile chunks
  struct Case {
    const char* what;
    Fault fault;
  } cases[] = {{"no fault", Fault::kNone},   {"create", Fault::kCreate}, {"second write", Fault::kSecondWrite},
               {"flush", Fault::kFlush},     {"close", Fault::kClose},   {"replace", Fault::kMove}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g = Injected{};
    ASSERT_TRUE(sys::WriteFileAtomic(path, "old"));
    g = Injected{};
    g.fault = c.fault;
    const bool ok = sys::WriteFileAtomic(path, big);
    const bool expect_ok = c.fault == Fault::kNone;
    EXPECT_EQ(ok, expect_ok);
    g.fault = Fault::kNone;
    Bytes now;
    ASSERT_TRUE(sys::ReadFile(path, &now));
    EXPECT_EQ(now.size(), expect_ok ? big.size() : 3u);
    EXPECT_EQ(sys::FileNames(dir_), std::vector<std::string>{G(u8"历史.txt")});
    for (const std::wstring& opened : g.opened_for_writing) EXPECT_NE(opened, Wide(path));
    if (expect_ok) {
      EXPECT_EQ(g.moved_to, std::vector<std::wstring>{Wide(path)});
    }
  }
}

}  // namespace
}  // namespace zevrin
