// Win32 history file access: the system port's whole-file read and atomic replace (temp file and
// MoveFileExW), behind the seams the tests use.
#include <atomic>

#include "conversation/history_io.h"
#include "system/system.h"

namespace zevrin::history_io {
namespace {

std::atomic<bool> g_fail_writes{false};
std::atomic<bool> g_fail_removals{false};

}  // namespace

bool ReadWholeFile(std::string_view gbk_path, Bytes* out) { return sys::ReadFile(gbk_path, out); }

bool ReplaceWholeFile(std::string_view gbk_path, std::string_view content) {
  if (g_fail_writes.load()) return false;
  return sys::WriteFileAtomic(gbk_path, content);
}

bool FileExists(std::string_view gbk_path) { return sys::FileExists(gbk_path); }

bool RemoveFile(std::string_view gbk_path) {
  if (g_fail_removals.load()) return false;
  return sys::RemoveFile(gbk_path);
}

void FailWritesForTest(bool fail) { g_fail_writes.store(fail); }
void FailRemovalsForTest(bool fail) { g_fail_removals.store(fail); }

}  // namespace zevrin::history_io
