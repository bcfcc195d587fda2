// POSIX history file access: GBK paths become UTF-8 names; a rewrite is a complete side file renamed
// into place.
#include "conversation/history_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "system/system.h"

namespace zevrin::history_io {
namespace {

std::atomic<bool> g_fail_writes{false};
std::atomic<bool> g_fail_removals{false};

std::string NativePath(std::string_view gbk_path) { return GbkToUtf8(gbk_path); }

// Written whole under kPartialSuffix, then renamed to kCompleteSuffix: a file under the second name
// is always complete, so a reader may fall back on it.
constexpr char kPartialSuffix[] = ".tmp";
constexpr char kCompleteSuffix[] = ".new";

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool ReadWholeFile(std::string_view gbk_path, Bytes* out) {
  if (sys::ReadFile(gbk_path, out)) return true;
  // A replacement cut short between its unlink and its rename left the complete new content here.
  return !sys::FileExists(gbk_path) && sys::ReadFile(std::string(gbk_path) + kCompleteSuffix, out);
}

bool ReplaceWholeFile(std::string_view gbk_path, std::string_view content) {
  if (g_fail_writes.load()) return false;
  const std::string target = NativePath(gbk_path);
  if (target.empty()) return false;
  // One writer per pair at a time (the pair lock), so the two side names are fixed.
  const std::string partial = target + kPartialSuffix;
  const std::string complete = target + kCompleteSuffix;
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(partial.c_str(), complete.c_str()) != 0) {
    ::unlink(partial.c_str());
    return false;
  }
  // Renaming over an existing file makes ext4 push the new data out at once (about 0.25 ms per
  // answer); removing the old file first avoids that, and the complete copy bridges the gap.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
    ::unlink(complete.c_str());
    return false;
  }
  return ::rename(complete.c_str(), target.c_str()) == 0;
}

bool FileExists(std::string_view gbk_path) {
  return sys::FileExists(gbk_path) || sys::FileExists(std::string(gbk_path) + kCompleteSuffix);
}

bool RemoveFile(std::string_view gbk_path) {
  if (g_fail_removals.load()) return false;
  const bool there = sys::FileExists(gbk_path);
  if (there && !sys::RemoveFile(gbk_path)) return false;
  const bool side_removed = sys::RemoveFile(std::string(gbk_path) + kCompleteSuffix);
  return there || side_removed;
}

void FailWritesForTest(bool fail) { g_fail_writes.store(fail); }
void FailRemovalsForTest(bool fail) { g_fail_removals.store(fail); }

}  // namespace zevrin::history_io
