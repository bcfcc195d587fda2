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
  std::function<void()> before_rename;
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
  std::function<void()> hook;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    hook = s.before_rename;
  }
  const std::size_t n = std::wcslen(from);
  if (hook && n > 4 && std::wcscmp(from + n - 4, L".tmp") == 0) hook();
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

void FileFaults::BeforeTemporaryRename(std::function<void()> hook) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.before_rename = std::move(hook);
}

void FileFaults::ChangeTimeFollowsWriteTime() {}

}  // namespace zevrin::testing
