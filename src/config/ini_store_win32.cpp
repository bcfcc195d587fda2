// Win32 INI variant: the private-profile W functions, with every text converted from and to GBK.
#include <windows.h>

#include <string_view>
#include <vector>

#include "config/ini_store.h"
#include "config/ini_store_port.h"
#include "formats/codec.h"
#include "system/file_calls_win32.h"

namespace zevrin::ini_port {
namespace {

std::wstring Wide(const std::string& gbk) {
  std::u16string u = GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(const wchar_t* w, std::size_t n) {
  return Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(w), n));
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The private-profile functions answer a file they cannot open (another program holds it) as a
// missing key. When that answer came, an open as theirs tells the two apart.
bool Unreadable(const std::wstring& path) {
  HANDLE h = sys::FileCalls().create_file(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    sys::FileCalls().close(h);
    return false;
  }
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Characters asked for: any value of 10,239 or more characters is at least kIniValueLimit bytes,
// so this buffer always holds enough for the byte cap, with room for the closing-quote rule.
constexpr DWORD kReadChars = 16384;

}  // namespace

std::string Read(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& default_value, bool* unreadable) {
  std::wstring p = Wide(path), s = Wide(section), k = Wide(key), d = Wide(default_value);
  std::vector<wchar_t> buf(kReadChars, L'\0');
  DWORD n = GetPrivateProfileStringW(s.c_str(), k.c_str(), d.c_str(), buf.data(), kReadChars, p.c_str());
  if (n >= kReadChars) n = kReadChars - 1;
  std::wstring_view given = d;  // the default comes back without its trailing blanks
  while (!given.empty() && given.back() == L' ') given.remove_suffix(1);
  *unreadable = n == given.size() && std::wstring_view(buf.data(), n) == given && Unreadable(p);
  return Narrow(buf.data(), n);
}

bool Write(const std::string& path, const std::string& section, const std::string& key,
           const std::string& value) {
  std::wstring p = Wide(path), s = Wide(section), k = Wide(key), v = Wide(value);
  return WritePrivateProfileStringW(s.c_str(), k.c_str(), v.c_str(), p.c_str()) != FALSE;
}

// Deleting from a missing file must change nothing, whatever the system's version does with it.
bool RemoveKey(const std::string& path, const std::string& section, const std::string& key) {
  std::wstring p = Wide(path), s = Wide(section), k = Wide(key);
  if (!FileExists(p)) return true;
  return WritePrivateProfileStringW(s.c_str(), k.c_str(), nullptr, p.c_str()) != FALSE;
}

bool RemoveSection(const std::string& path, const std::string& section) {
  std::wstring p = Wide(path), s = Wide(section);
  if (!FileExists(p)) return true;
  return WritePrivateProfileStringW(s.c_str(), nullptr, nullptr, p.c_str()) != FALSE;
}

// The system may keep a parsed copy of a recently used file (Wine does) and reload it only when its
// write time moved, so a replace by rename at an equal time would go on reading the old file. All
// three NULL is the documented flush of that copy.
void ForgetFile(const std::string& path) {
  std::wstring p = Wide(path);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, p.c_str());
}

std::vector<std::string> Sections(const std::string& path, bool* unreadable) {
  std::wstring p = Wide(path);
  std::vector<std::string> names;
  *unreadable = false;
  // The function reports a full buffer as size - 2; grow until the whole list fits.
  for (DWORD size = 65536; size <= (1u << 26); size *= 4) {
    std::vector<wchar_t> buf(size, L'\0');
    DWORD n = GetPrivateProfileSectionNamesW(buf.data(), size, p.c_str());
    if (n + 2 >= size) continue;
    for (DWORD i = 0; i < n && buf[i] != L'\0';) {
      std::size_t len = wcslen(&buf[i]);
      names.push_back(Narrow(&buf[i], len));
      i += static_cast<DWORD>(len) + 1;
    }
    break;
  }
  *unreadable = names.empty() && Unreadable(p);
  return names;
}

}  // namespace zevrin::ini_port
