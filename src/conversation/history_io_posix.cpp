// POSIX history file access: GBK paths become UTF-8 names; a rewrite is a complete side file renamed
// into place.
#include "conversation/history_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "system/file_calls_posix.h"

namespace zevrin::history_io {
namespace {

std::atomic<bool> g_fail_writes{false};
std::atomic<bool> g_fail_removals{false};

std::string NativePath(std::string_view gbk_path) { return GbkToUtf8(gbk_path); }

// Written whole under kPartialSuffix, then renamed to kCompleteSuffix: a file under the second name
// is always complete, so a reader may fall back on it.
constexpr std::string_view kPartialSuffix = ".tmp";
constexpr std::string_view kCompleteSuffix = ".new";

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = sys::FileCalls().write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

sys::FileStamp StatReadable(std::string_view gbk_path, std::string* source) {
  *source = std::string(gbk_path);
  sys::FileStamp stamp = sys::StatFile(gbk_path);
  if (stamp.exists) return stamp;
  // A replacement cut short between its unlink and its rename left the complete new content here.
  std::string side = std::string(gbk_path) + std::string(kCompleteSuffix);
  sys::FileStamp side_stamp = sys::StatFile(side);
  if (side_stamp.exists) *source = std::move(side);
  return side_stamp;
}

bool ReplaceWholeFile(std::string_view gbk_path, std::string_view content, sys::FileStamp* written) {
  if (g_fail_writes.load()) return false;
  const std::string target = NativePath(gbk_path);
  if (target.empty()) return false;
  const sys::PosixFileCalls& c = sys::FileCalls();
  // One writer per pair at a time (the pair lock), so the two side names are fixed.
  const std::string partial = target + std::string(kPartialSuffix);
  const std::string complete = target + std::string(kCompleteSuffix);
  int fd = c.open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  // The renames move the inode's change time, so its stamp is taken after them, through a second
  // descriptor: the close of the first still reports a failed write before anything is replaced.
  const int probe = ok && written ? ::dup(fd) : -1;
  if (c.close(fd) != 0) ok = false;
  auto give_up = [&](const std::string& side) {
    c.unlink(side.c_str());
    if (probe >= 0) ::close(probe);
    return false;
  };
  if (!ok || c.rename(partial.c_str(), complete.c_str()) != 0) return give_up(partial);
  // Renaming over an existing file makes ext4 push the new data out at once (about 0.25 ms per
  // answer); removing the old file first avoids that, and the complete copy bridges the gap.
  if (c.unlink(target.c_str()) != 0 && errno != ENOENT) return give_up(complete);
  if (c.rename(complete.c_str(), target.c_str()) != 0) {
    if (probe >= 0) ::close(probe);
    return false;
  }
  if (written) {
    struct stat st {};
    const bool stamped = probe >= 0 && c.fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
    *written = stamped ? sys::StampOf(st) : sys::FileStamp{};
  }
  if (probe >= 0) ::close(probe);
  return true;
}

bool ReadBlocks(std::string_view gbk_path, const std::function<bool(std::string_view block)>& take) {
  const std::string path = NativePath(gbk_path);
  if (path.empty()) return false;
  const sys::PosixFileCalls& c = sys::FileCalls();
  int fd = c.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  constexpr std::size_t kBlock = 256u << 10;
  std::unique_ptr<char[]> buf(new char[kBlock]);
  bool ok = true;
  for (;;) {
    ssize_t n = c.read(fd, buf.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0 || !take(std::string_view(buf.get(), static_cast<std::size_t>(n)))) break;
  }
  c.close(fd);
  return ok;
}

bool FileExists(std::string_view gbk_path) {
  return sys::FileExists(gbk_path) || sys::FileExists(std::string(gbk_path) + std::string(kCompleteSuffix));
}

Removal RemoveFile(std::string_view gbk_path) {
  if (g_fail_removals.load()) return FileExists(gbk_path) ? Removal::kFailed : Removal::kNothingThere;
  const std::string target = NativePath(gbk_path);
  if (target.empty()) return Removal::kNothingThere;
  const sys::PosixFileCalls& c = sys::FileCalls();
  // The unlinks say whether anything was there; a look at the file is needed only when one fails.
  const bool removed = c.unlink(target.c_str()) == 0;
  if (!removed && errno != ENOENT && sys::FileExists(gbk_path)) return Removal::kFailed;
  const bool side_removed = c.unlink((target + std::string(kCompleteSuffix)).c_str()) == 0;
  if (removed || side_removed) return Removal::kRemoved;
  return errno != ENOENT && sys::FileExists(std::string(gbk_path) + std::string(kCompleteSuffix))
             ? Removal::kFailed
             : Removal::kNothingThere;
}

void FinishLeftovers(std::string_view gbk_dir, const std::vector<std::string>& names, const HoldHistory& hold) {
  const std::string dir(gbk_dir);
  for (const std::string& name : names) {
    const std::string side = dir + name;
    if (EndsWith(name, std::string(".txt") + std::string(kPartialSuffix))) {
      hold(side.substr(0, side.size() - kPartialSuffix.size()), [&] { sys::RemoveFile(side); });  // never complete
    } else if (EndsWith(name, std::string(".txt") + std::string(kCompleteSuffix))) {
      const std::string target = side.substr(0, side.size() - kCompleteSuffix.size());
      // The read takes the complete copy only while the history itself is missing.
      hold(target, [&] {
        if (sys::FileExists(target) || !sys::MoveFileOver(side, target)) sys::RemoveFile(side);
      });
    }
  }
}

std::string LastErrorText() {
  const int error = errno;
  char buf[128] = {};
  // The GNU form returns its text, which need not be in buf.
  const char* text = ::strerror_r(error, buf, sizeof buf);
  return std::string(text ? text : "") + " (errno " + std::to_string(error) + ")";
}

void FailWritesForTest(bool fail) { g_fail_writes.store(fail); }
void FailRemovalsForTest(bool fail) { g_fail_removals.store(fail); }

}  // namespace zevrin::history_io
