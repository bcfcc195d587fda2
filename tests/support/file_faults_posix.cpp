// FileFaults' wrappers over the POSIX call table.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "formats/codec.h"
#include "support/file_faults.h"
#include "support/file_faults_port.h"
#include "system/file_calls_posix.h"

namespace zevrin::testing {
namespace {

// Wraps four calls of the POSIX table: each wrapper asks the shared fault state, then forwards to
// the default call or alters its result. Paths arrive in UTF-8 and are converted to GBK, the
// encoding in which tests name files. O_RDONLY is no bit of its own, so a read-only open is
// recognised by comparing the masked access mode.
int Open(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) == O_RDONLY && file_faults_port::ReadFails(Utf8ToGbk(path))) {
    errno = EMFILE;
    return -1;
  }
  return sys::DefaultFileCalls().open(path, flags, mode);
}

int Rename(const char* from, const char* to) {
  const std::size_t n = std::strlen(from);
  // The hook runs before the real rename, while the file still has its temporary name.
  if (n > 4 && std::strcmp(from + n - 4, ".tmp") == 0) file_faults_port::BeforeRename(Utf8ToGbk(from));
  return sys::DefaultFileCalls().rename(from, to);
}

bool g_still_change_times = false;

int Stat(const char* path, struct stat* st) {
  const int r = sys::DefaultFileCalls().stat(path, st);
  if (r != 0) return r;
  std::uint64_t inode = 0;
  if (file_faults_port::InodeHandedBack(Utf8ToGbk(path), &inode)) st->st_ino = static_cast<ino_t>(inode);
  if (g_still_change_times) st->st_ctim = st->st_mtim;
  return r;
}

// Has no path to compare, so only the change time is altered here, never the inode.
int Fstat(int fd, struct stat* st) {
  const int r = sys::DefaultFileCalls().fstat(fd, st);
  if (r == 0 && g_still_change_times) st->st_ctim = st->st_mtim;
  return r;
}

}  // namespace

namespace file_faults_port {

void Install() {
  // This flag lives outside the shared state that FileFaults resets, so a previous test's setting
  // is dropped here.
  g_still_change_times = false;
  sys::FileCalls().open = &Open;
  sys::FileCalls().rename = &Rename;
  sys::FileCalls().stat = &Stat;
  sys::FileCalls().fstat = &Fstat;
}

void Uninstall() { sys::FileCalls() = sys::DefaultFileCalls(); }

void ChangeTimeFollowsWriteTime() { g_still_change_times = true; }

}  // namespace file_faults_port

bool SetWriteTime(const std::string& gbk_path, std::int64_t write_time) {
  // Leaves the access time alone and splits nanoseconds into seconds and rest: 1500000000 becomes
  // 1 s and 500000000 ns.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {write_time / 1000000000, write_time % 1000000000}};
  return ::utimensat(AT_FDCWD, GbkToUtf8(gbk_path).c_str(), times, 0) == 0;
}

}  // namespace zevrin::testing
