// FileFaults over the Win32 call table.
#include <windows.h>

#include <cwchar>
#include <mutex>

#include "formats/codec.h"
#include "support/file_faults.h"
#include "system/file_calls_win32.h"

namespace zevrin::testing {
namespace {

struct State {
  std::mutex mutex;
  std::wstring fail_path;
  int fail_times = 0;
  int failed = 0;
  std::function<void(const std::string&)> before_rename;
};

State& TheState() {
  static State state;
  return state;
}

HANDLE WINAPI Create(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templ) {
  if (access & GENERIC_READ) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fail_times != 0 && s.fail_path == path) {
      if (s.fail_times > 0) --s.fail_times;
      ++s.failed;
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  return sys::DefaultFileCalls().create_file(path, access, share, security, disposition, flags, templ);
}

BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  std::function<void(const std::string&)> hook;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    hook = s.before_rename;
  }
  const std::size_t n = std::wcslen(from);
  if (hook && n > 4 && std::wcscmp(from + n - 4, L".tmp") == 0)
    hook(Utf16ToGbk(std::u16string(reinterpret_cast<const char16_t*>(from), n)));
  return sys::DefaultFileCalls().move_file(from, to, flags);
}

}  // namespace

FileFaults::FileFaults() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fail_path.clear();
  s.fail_times = 0;
  s.failed = 0;
  s.before_rename = nullptr;
  sys::FileCalls().create_file = &Create;
  sys::FileCalls().move_file = &Move;
}

FileFaults::~FileFaults() {
  sys::FileCalls() = sys::DefaultFileCalls();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.before_rename = nullptr;
  s.fail_times = 0;
}

void FileFaults::FailReads(const std::string& gbk_path, int times) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::u16string wide = GbkToUtf16(gbk_path);
  s.fail_path.assign(wide.begin(), wide.end());
  s.fail_times = times;
}

int FileFaults::FailedReads() const {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.failed;
}

void FileFaults::BeforeTemporaryRename(std::function<void(const std::string& gbk_from)> hook) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.before_rename = std::move(hook);
}

void FileFaults::ChangeTimeFollowsWriteTime() {}

bool SetWriteTime(const std::string& gbk_path, std::int64_t write_time) {
  const std::u16string wide = GbkToUtf16(gbk_path);
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(write_time) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(write_time) >> 32);
  const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != FALSE;
  CloseHandle(h);
  return ok;
}

}  // namespace zevrin::testing
