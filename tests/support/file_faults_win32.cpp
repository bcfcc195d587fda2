// FileFaults' wrappers over the Win32 call table. A test of inode reuse is a POSIX one: it asks
// nothing here.
#include <windows.h>

#include <cwchar>

#include "formats/codec.h"
#include "support/file_faults.h"
#include "support/file_faults_port.h"
#include "system/file_calls_win32.h"

namespace zevrin::testing {
namespace {

std::string Gbk(LPCWSTR path) {
  return Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(path), std::wcslen(path)));
}

HANDLE WINAPI Create(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templ) {
  if ((access & GENERIC_READ) && file_faults_port::ReadFails(Gbk(path))) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return sys::DefaultFileCalls().create_file(path, access, share, security, disposition, flags, templ);
}

BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  const std::size_t n = std::wcslen(from);
  if (n > 4 && std::wcscmp(from + n - 4, L".tmp") == 0) file_faults_port::BeforeRename(Gbk(from));
  return sys::DefaultFileCalls().move_file(from, to, flags);
}

bool g_still_change_times = false;

NTSTATUS NTAPI QueryAttributes(POBJECT_ATTRIBUTES name, PFILE_NETWORK_OPEN_INFORMATION info) {
  const NTSTATUS status = sys::DefaultFileCalls().query_attributes(name, info);
  if (status == 0 && g_still_change_times) info->ChangeTime = info->LastWriteTime;
  return status;
}

}  // namespace

namespace file_faults_port {

void Install() {
  sys::FileCalls().create_file = &Create;
  sys::FileCalls().move_file = &Move;
  if (sys::DefaultFileCalls().query_attributes) sys::FileCalls().query_attributes = &QueryAttributes;
}

void Uninstall() {
  sys::FileCalls() = sys::DefaultFileCalls();
  g_still_change_times = false;
}

void ChangeTimeFollowsWriteTime() { g_still_change_times = true; }

}  // namespace file_faults_port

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
