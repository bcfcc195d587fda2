// Win32 variant of the system port: registry, MessageBoxW, the process heap and W file functions.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "system/file_calls_win32.h"
#include "system/system.h"

namespace zevrin::sys {
namespace {

// Converts GBK paths and texts to UTF-16, calls the wide Win32 functions and converts what comes
// back to GBK. File contents, moves, deletions and stamps go through the table behind FileCalls;
// directories, the registry and the shell are called directly. StatFile first asks by path through
// QueryByPath and opens a handle in StampByHandle only when that gives no answer or no change
// time. LastErrorText reads the thread's last error, so it must follow the failing call directly.
std::wstring WidePath(std::string_view gbk_path) {
  std::u16string u = GbkToUtf16(gbk_path);
  return std::wstring(u.begin(), u.end());
}

std::wstring Wide(std::string_view gbk) { return WidePath(gbk); }

}  // namespace

std::string ProductName() {
  wchar_t value[256] = {};
  // The size is in bytes, not characters: 256 wide characters are 512 bytes. RegGetValueW ends the
  // string with a null itself, and a value that does not fit is an error, which gives an empty
  // name.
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
    // For C:\a\b the parts are C:, which is skipped below, then C:\a and C:\a\b. Each parent must
    // exist before its child can be made.
    if (i == path.size() || path[i] == L'\\' || path[i] == L'/') {
      std::wstring part = path.substr(0, i);
      if (part.size() == 2 && part[1] == L':') continue;  // a drive name
      if (!CreateDirectoryW(part.c_str(), nullptr)) {
        DWORD e = GetLastError();
        // An existing parent may answer with access denied instead of already exists, so neither
        // stops the walk; the attribute check at the end decides.
        if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) return false;
      }
    }
  }
  DWORD attr = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
  // test a missing path would pass as a directory.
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
  // The shell allocates the path and the caller frees it, whether or not the call succeeded; null
  // is accepted here.
  CoTaskMemFree(path);
  return folder;
}

void OpenInBrowser(std::string_view url) {
  ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The leading :: picks the Win32 function; without it this function would call itself.
void ExitProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

void* AllocProcessHeap(std::size_t bytes) {
  // The block is zeroed, and zero bytes become one. It belongs to the process heap, so it must be
  // freed through FreeProcessHeap and not with free or delete.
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

namespace {

// The file's identity through a handle: dearer (100-300 us under Wine), so only for file systems
// whose path query gives no change time.
FileStamp StampByHandle(const std::wstring& path) {
  FileStamp f;
  const Win32FileCalls& c = FileCalls();
  // query_file is looked up by name at run time and may be null; the file then gets the default
  // stamp.
  if (!c.query_file) return f;
  // No access rights asked: the query works while another process holds the file open for writing.
  HANDLE h = c.create_file(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return f;
  // The fixed part comes whole even when the name at its end does not fit (a buffer overflow warning).
  union {
    // The union gives the raw room the alignment of the structure and adds 1024 bytes behind it
    // for the file name.
    FILE_ALL_INFORMATION all;
    char room[sizeof(FILE_ALL_INFORMATION) + 1024];
  } info{};
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = c.query_file(h, &io, &info, sizeof info, FileAllInformation);
  c.close(h);
  constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
  // The backup flag lets directories open as well, so they are turned away here. An overflow
  // status is accepted because the fields read below lie before the name.
  if ((status != 0 && status != kBufferOverflow) || info.all.StandardInformation.Directory) return f;
  f.exists = true;
  f.size = static_cast<std::uint64_t>(info.all.StandardInformation.EndOfFile.QuadPart);
  // Times stay in the 100 ns ticks of the file system, the unit FileClockNow and
  // FileClockTicksPerSecond use.
  f.write_time = info.all.BasicInformation.LastWriteTime.QuadPart;
  // The volume stays 0: a path's file can be replaced by rename only from its own volume.
  f.index = static_cast<std::uint64_t>(info.all.InternalInformation.IndexNumber.QuadPart);
  f.change_time = info.all.BasicInformation.ChangeTime.QuadPart;
  return f;
}

// The two pointers belong together: free releases the string buffer that to_nt allocates.
struct NtPathCalls {
  BOOLEAN(NTAPI* to_nt)(PCWSTR dos, PUNICODE_STRING nt, PCWSTR* part, PVOID reserved) = nullptr;
  VOID(NTAPI* free)(PUNICODE_STRING text) = nullptr;
};

// Looked up once, on first use, and kept for the life of the process. Either pointer may be null,
// which QueryByPath tests before using them.
const NtPathCalls& NtPath() {
  static const NtPathCalls calls = [] {
    NtPathCalls c;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    c.to_nt = reinterpret_cast<decltype(c.to_nt)>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U")));
    c.free = reinterpret_cast<decltype(c.free)>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlFreeUnicodeString")));
    return c;
  }();
  return calls;
}

// kMissing is a final answer, while kUnanswered means that the path query could not tell and the
// handle must be tried.
enum class PathQuery { kFound, kMissing, kUnanswered };

// Fills info without the caller opening the file. The DOS path is first turned into an NT path,
// the form the query expects; a path that cannot be converted counts as missing.
PathQuery QueryByPath(const std::wstring& path, FILE_NETWORK_OPEN_INFORMATION* info) {
  const Win32FileCalls& c = FileCalls();
  const NtPathCalls& nt = NtPath();
  if (!c.query_attributes || !nt.to_nt || !nt.free) return PathQuery::kUnanswered;
  UNICODE_STRING name{};
  if (!nt.to_nt(path.c_str(), &name, nullptr, nullptr)) return PathQuery::kMissing;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  const NTSTATUS status = c.query_attributes(&attributes, info);
  // attributes only points at name, so the string is released after the query and before the
  // status is examined, which covers every outcome.
  nt.free(&name);
  if (status == 0) return PathQuery::kFound;
  constexpr NTSTATUS kNameInvalid = static_cast<NTSTATUS>(0xC0000033L);
  constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
  constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
  // These three statuses say that there is no such file. Others, such as a refusal or a sharing
  // conflict, do not prove that, so they become kUnanswered.
  if (status == kNameInvalid || status == kNameNotFound || status == kPathNotFound) return PathQuery::kMissing;
  return PathQuery::kUnanswered;
}

}  // namespace

// The stamp from the path query leaves volume and index at their defaults and relies on size,
// write time and change time. A stamp from StampByHandle also carries the index.
FileStamp StatFile(std::string_view gbk_path) {
  FileStamp f;
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return f;
  FILE_NETWORK_OPEN_INFORMATION info{};
  switch (QueryByPath(path, &info)) {
    case PathQuery::kMissing: return f;
    case PathQuery::kUnanswered: return StampByHandle(path);
    case PathQuery::kFound: break;
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return f;
  // Without a change time (FAT) a replace at equal size and time shows only in the identity.
  if (info.ChangeTime.QuadPart == 0) return StampByHandle(path);
  f.exists = true;
  f.size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
  f.write_time = info.LastWriteTime.QuadPart;
  f.change_time = info.ChangeTime.QuadPart;
  return f;
}

std::int64_t FileClockNow() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  // Joined as unsigned so that the low half is not sign-extended: high 1 and low 5 give
  // 4294967301. The result is in 100 ns ticks since 1601, like the file times above.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Ten million ticks of 100 ns make a second, so half a second is 5000000 ticks.
std::int64_t FileClockTicksPerSecond() { return 10000000; }

bool FileExists(std::string_view gbk_path) {
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return false;
  DWORD attr = FileCalls().attributes(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveFile(std::string_view gbk_path) {
  std::wstring path = WidePath(gbk_path);
  return !path.empty() && FileCalls().delete_file(path.c_str());
}

namespace {

// All three sharing modes are granted, so reading does not stop another process from writing,
// renaming or deleting the file. An empty path gives the same invalid handle as a failed open.
HANDLE OpenForReading(std::string_view gbk_path) {
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  return FileCalls().create_file(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ReadRest(HANDLE h, Bytes* out, std::uint64_t limit) {
  char buf[65536];
  while (out->size() < limit) {
    // Never asks for more than the buffer holds or the limit leaves: with a limit of 70000, a full
    // first read of 65536 leaves 4464 to ask for.
    DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(sizeof buf, limit - out->size()));
    DWORD n = 0;
    if (!FileCalls().read_file(h, buf, want, &n, nullptr)) return false;
    // Success with zero bytes is the end of the file, which may come before the limit.
    if (n == 0) break;
    out->append(buf, n);
  }
  return true;
}

}  // namespace

bool ReadFile(std::string_view gbk_path, Bytes* out) {
  out->clear();
  HANDLE h = OpenForReading(gbk_path);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The largest 64-bit value as the limit means reading to the end of the file.
  bool ok = ReadRest(h, out, ~std::uint64_t{0});
  FileCalls().close(h);
  if (!ok) out->clear();
  return ok;
}

bool WriteFileAtomic(std::string_view gbk_path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::wstring path = WidePath(gbk_path);
  if (path.empty()) return false;
  const Win32FileCalls& c = FileCalls();
  // The temporary file lies beside the target, hence on the same volume, so the move is a rename.
  // Process id and counter keep concurrent writers apart.
  std::wstring temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                      std::to_wstring(counter++) + L".tmp";
  HANDLE h = c.create_file(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 MiB: 2.5 MiB
    // takes three writes when each is complete.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD n = 0;
    if (!c.write_file(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) { ok = false; break; }
    done += n;
  }
  if (ok && !c.flush(h)) ok = false;
  // The file was opened without sharing, so it must be closed before it can be moved. A failed
  // close counts as a failed write.
  if (!c.close(h)) ok = false;
  if (ok && !c.move_file(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = false;
  if (!ok) {
    const DWORD reason = GetLastError();  // the cleanup must not hide why the write failed
    c.delete_file(temp.c_str());
    SetLastError(reason);
  }
  return ok;
}

std::string LastErrorText() {
  // Taken first, since the calls below may change the last error.
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // The system allocates the text, so it is copied by length and then released with LocalFree.
  // When there is no message, words stays empty and the code alone identifies the error.
  std::wstring words = n && text ? std::wstring(text, n) : std::wstring();
  LocalFree(text);
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ')) words.pop_back();
  std::string out = Utf16ToGbk(std::u16string(words.begin(), words.end()));
  // The code too: it is what a search or a support question needs.
  return (out.empty() ? std::string("错误") : out + " ") + "(" + std::to_string(code) + ")";
}

std::vector<std::string> FileNames(std::string_view gbk_dir) {
  std::vector<std::string> names;
  std::wstring dir = WidePath(gbk_dir);
  if (dir.empty()) return names;
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  WIN32_FIND_DATAW data{};
  // The search takes a pattern, not a directory, so D:\data becomes D:\data\*.
  HANDLE h = FindFirstFileW((dir + L"*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    // continue in a do-while goes to the condition, so the next entry is still fetched. This also
    // drops the . and .. entries.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    names.push_back(Utf16ToGbk(std::u16string(reinterpret_cast<const char16_t*>(data.cFileName))));
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return names;
}

bool MoveFileOver(std::string_view gbk_from, std::string_view gbk_to) {
  std::wstring from = WidePath(gbk_from), to = WidePath(gbk_to);
  // Without the copy flag a move to another volume fails instead of turning into a copy.
  return !from.empty() && !to.empty() &&
         FileCalls().move_file(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

Win32FileCalls DefaultFileCalls() {
  // The initializers are positional and must follow the field order of Win32FileCalls. The last
  // two come from ntdll by name and may be null; their users test for that.
  return Win32FileCalls{&::CreateFileW, &::ReadFile,   &::WriteFile,   &::SetFilePointerEx,
                        &::FlushFileBuffers, &::CloseHandle, &::MoveFileExW, &::DeleteFileW,
                        &::GetFileAttributesW,
                        reinterpret_cast<decltype(Win32FileCalls::query_file)>(reinterpret_cast<void*>(
                            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile"))),
                        reinterpret_cast<decltype(Win32FileCalls::query_attributes)>(reinterpret_cast<void*>(
                            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryFullAttributesFile")))};
}

// One table for the whole process, built on first use. The reference is mutable, so a replaced
// entry affects later calls.
Win32FileCalls& FileCalls() {
  static Win32FileCalls calls = DefaultFileCalls();
  return calls;
}

}  // namespace zevrin::sys
