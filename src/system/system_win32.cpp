// Win32 variant of the system port: registry, MessageBoxW, the process heap and W file functions.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "system/system.h"

namespace zevrin::sys {
namespace {

std::wstring WidePath(std::string_view gbk_path) {
  std::u16string u = GbkToUtf16(gbk_path);
  return std::wstring(u.begin(), u.end());
}

std::wstring Wide(std::string_view gbk) { return WidePath(gbk); }

}  // namespace

std::string ProductName() {
  wchar_t value[256] = {};
  DWORD size = sizeof value;
  LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                            L"ProductName", RRF_RT_REG_SZ, nullptr, value, &size);
  if (rc != ERROR_SUCCESS) return {};
  std::u16string u(reinterpret_cast<const char16_t*>(value));
  return Utf16ToGbk(u);
}

bool MakeDirectory(std::string_view gbk_path) {
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return false;
  // Split in UTF-16: a GBK trail byte may equal '\\', a UTF-16 unit never does by accident.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\' || path[i] == L'/') {
      std::wstring part = path.substr(0, i);
      if (part.size() == 2 && part[1] == L':') continue;  // a drive name
      if (!CreateDirectoryW(part.c_str(), nullptr)) {
        DWORD e = GetLastError();
        if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) return false;
      }
    }
  }
  DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

void ShowMessageBox(std::string_view gbk_title, std::string_view gbk_text, int style) {
  MessageBoxW(nullptr, Wide(gbk_text).c_str(), Wide(gbk_title).c_str(), static_cast<UINT>(style));
}

std::string DesktopFolder() {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path)) && path) {
    std::wstring w(path);
    folder = Utf16ToGbk(std::u16string(w.begin(), w.end()));
    if (!folder.empty()) folder += "\\";
  }
  CoTaskMemFree(path);
  return folder;
}

void OpenInBrowser(std::string_view url) {
  ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void ExitProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

void* AllocProcessHeap(std::size_t bytes) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes == 0 ? 1 : bytes);
}
void FreeProcessHeap(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

LocalTime LocalTimeNow() {
  SYSTEMTIME st {};
  GetLocalTime(&st);
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.weekday = st.wDayOfWeek;
  return t;
}

FileStamp StatFile(std::string_view gbk_path) {
  FileStamp f;
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return f;
  // No access rights asked: the query works while another process holds the file open for writing.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return f;
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return f;
  f.exists = true;
  f.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  f.write_time = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                           info.ftLastWriteTime.dwLowDateTime);
  f.volume = info.dwVolumeSerialNumber;
  f.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return f;
}

bool FileExists(std::string_view gbk_path) {
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return false;
  DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveFile(std::string_view gbk_path) {
  std::wstring path = WidePath(gbk_path);
  return !path.empty() && DeleteFileW(path.c_str());
}

bool ReadFile(std::string_view gbk_path, Bytes* out) {
  out->clear();
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return false;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) { ok = false; break; }
    if (n == 0) break;
    out->append(buf, n);
  }
  CloseHandle(h);
  if (!ok) out->clear();
  return ok;
}

bool WriteFileAtomic(std::string_view gbk_path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return false;
  std::wstring temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                      std::to_wstring(counter++) + L".tmp";
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) { ok = false; break; }
    done += n;
  }
  if (ok && !FlushFileBuffers(h)) ok = false;
  if (!CloseHandle(h)) ok = false;
  if (ok && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = false;
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace zevrin::sys
