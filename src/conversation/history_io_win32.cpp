// Win32 history file access: the system port's atomic replace (temp file and MoveFileExW), behind the
// seams the tests use.
#include <windows.h>

#include <atomic>
#include <memory>

#include "conversation/history_io.h"
#include "system/file_calls_win32.h"

namespace zevrin::history_io {
namespace {

std::atomic<bool> g_fail_writes{false};
std::atomic<bool> g_fail_removals{false};

// The port's temporary files: <history>.<process>.<counter>.tmp, never complete. The history's name,
// or empty for any other name.
std::string_view HistoryOfTemporary(std::string_view name) {
  constexpr std::string_view kTail = ".tmp";
  if (name.size() <= kTail.size() || name.substr(name.size() - kTail.size()) != kTail) return {};
  std::string_view rest = name.substr(0, name.size() - kTail.size());
  for (int part = 0; part < 2; ++part) {
    std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == rest.size()) return {};
    for (char c : rest.substr(dot + 1))
      if (c < '0' || c > '9') return {};
    rest = rest.substr(0, dot);
  }
  return rest.size() > 4 && rest.substr(rest.size() - 4) == ".txt" ? rest : std::string_view();
}

}  // namespace

sys::FileStamp StatReadable(std::string_view gbk_path, std::string* source) {
  *source = std::string(gbk_path);
  return sys::StatFile(gbk_path);
}

bool ReplaceWholeFile(std::string_view gbk_path, std::string_view content, sys::FileStamp* written) {
  if (g_fail_writes.load()) return false;
  if (!sys::WriteFileAtomic(gbk_path, content)) return false;
  if (written) *written = sys::StatFile(gbk_path);
  return true;
}

bool ReadBlocks(std::string_view gbk_path, const std::function<bool(std::string_view block)>& take) {
  const std::u16string wide = GbkToUtf16(gbk_path);
  if (wide.empty()) return false;
  const sys::Win32FileCalls& c = sys::FileCalls();
  // Shared for writing and deletion: a reader never stops the next rewrite's rename.
  HANDLE h = c.create_file(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  constexpr DWORD kBlock = 256u << 10;
  std::unique_ptr<char[]> buf(new char[kBlock]);
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!c.read_file(h, buf.get(), kBlock, &n, nullptr)) ok = false;
    if (!ok || n == 0 || !take(std::string_view(buf.get(), n))) break;
  }
  c.close(h);
  return ok;
}

bool FileExists(std::string_view gbk_path) { return sys::FileExists(gbk_path); }

Removal RemoveFile(std::string_view gbk_path) {
  if (!sys::FileExists(gbk_path)) return Removal::kNothingThere;
  if (g_fail_removals.load()) return Removal::kFailed;
  return sys::RemoveFile(gbk_path) ? Removal::kRemoved : Removal::kFailed;
}

void FinishLeftovers(std::string_view gbk_dir, const std::vector<std::string>& names, const HoldHistory& hold) {
  // MoveFileExW replaces in one step, so a leftover is always an unfinished temporary file.
  const std::string dir(gbk_dir);
  for (const std::string& name : names) {
    const std::string_view history = HistoryOfTemporary(name);
    if (!history.empty()) hold(dir + std::string(history), [&] { sys::RemoveFile(dir + name); });
  }
}

std::string LastErrorText() { return "Windows 错误 " + std::to_string(GetLastError()); }

void FailWritesForTest(bool fail) { g_fail_writes.store(fail); }
void FailRemovalsForTest(bool fail) { g_fail_removals.store(fail); }

}  // namespace zevrin::history_io
