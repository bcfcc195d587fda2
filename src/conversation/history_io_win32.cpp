// Win32 history file access: GBK paths go through the W functions; writes go to a temp file and
// MoveFileExW with replace.
#include "conversation/history_io.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace zevrin::history_io {
namespace {

std::atomic<bool> g_fail_writes{false};
std::atomic<bool> g_fail_removals{false};
std::atomic<unsigned> g_temp_counter{0};

std::wstring WidePath(std::string_view gbk_path) {
  std::u16string u = GbkToUtf16(gbk_path);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

bool ReadWholeFile(std::string_view gbk_path, Bytes* out) {
  out->clear();
  HANDLE h = ::CreateFileW(WidePath(gbk_path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < 0x7FFFFFFF)
    out->reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out->append(buf, n);
  }
  ::CloseHandle(h);
  if (!ok) out->clear();
  return ok;
}

bool ReplaceWholeFile(std::string_view gbk_path, std::string_view content) {
  if (g_fail_writes.load()) return false;
  const std::wstring target = WidePath(gbk_path);
  if (target.empty()) return false;
  const std::wstring temp = target + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                            std::to_wstring(g_temp_counter.fetch_add(1));
  HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  const char* p = content.data();
  std::size_t left = content.size();
  while (ok && left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(h, p, chunk, &written, nullptr) || written == 0) ok = false;
    p += written;
    left -= written;
  }
  if (!::CloseHandle(h)) ok = false;
  if (ok && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) ok = false;
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

bool FileExists(std::string_view gbk_path) {
  DWORD attr = ::GetFileAttributesW(WidePath(gbk_path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveFile(std::string_view gbk_path) {
  if (g_fail_removals.load()) return false;
  return ::DeleteFileW(WidePath(gbk_path).c_str()) != 0;
}

void FailWritesForTest(bool fail) { g_fail_writes.store(fail); }
void FailRemovalsForTest(bool fail) { g_fail_removals.store(fail); }

}  // namespace zevrin::history_io
