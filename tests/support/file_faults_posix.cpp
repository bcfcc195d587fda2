// FileFaults over the POSIX call table.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "formats/codec.h"
#include "support/file_faults.h"
#include "system/file_calls_posix.h"

namespace zevrin::testing {
namespace {

struct State {
  std::mutex mutex;
  std::string fail_path;  // native
  int fail_times = 0;
  int failed = 0;
  std::function<void(const std::string&)> before_rename;
};

State& TheState() {
  static State state;
  return state;
}

int Open(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) == O_RDONLY) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fail_times != 0 && s.fail_path == path) {
      if (s.fail_times > 0) --s.fail_times;
      ++s.failed;
      errno = EMFILE;
      return -1;
    }
  }
  return sys::DefaultFileCalls().open(path, flags, mode);
}

int Rename(const char* from, const char* to) {
  std::function<void(const std::string&)> hook;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    hook = s.before_rename;
  }
  const std::size_t n = std::strlen(from);
  if (hook && n > 4 && std::strcmp(from + n - 4, ".tmp") == 0) hook(Utf8ToGbk(from));
  return sys::DefaultFileCalls().rename(from, to);
}

int StillStat(const char* path, struct stat* st) {
  const int r = sys::DefaultFileCalls().stat(path, st);
  if (r == 0) st->st_ctim = st->st_mtim;
  return r;
}

int StillFstat(int fd, struct stat* st) {
  const int r = sys::DefaultFileCalls().fstat(fd, st);
  if (r == 0) st->st_ctim = st->st_mtim;
  return r;
}

}  // namespace

FileFaults::FileFaults() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fail_path.clear();
  s.fail_times = 0;
  s.failed = 0;
  s.before_rename = nullptr;
  sys::FileCalls().open = &Open;
  sys::FileCalls().rename = &Rename;
}

FileFaults::~FileFaults() {
  sys::FileCalls() = sys::DefaultFileCalls();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.before_rename = nullptr;
  s.fail_times = 0;
}

void FileFaults::FailReads(const std::string& gbk_path, int times) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fail_path = GbkToUtf8(gbk_path);
  s.fail_times = times;
}

int FileFaults::FailedReads() const {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.failed;
}

void FileFaults::BeforeTemporaryRename(std::function<void(const std::string& gbk_from)> hook) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.before_rename = std::move(hook);
}

void FileFaults::ChangeTimeFollowsWriteTime() {
  sys::FileCalls().stat = &StillStat;
  sys::FileCalls().fstat = &StillFstat;
}

bool SetWriteTime(const std::string& gbk_path, std::int64_t write_time) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {write_time / 1000000000, write_time % 1000000000}};
  return ::utimensat(AT_FDCWD, GbkToUtf8(gbk_path).c_str(), times, 0) == 0;
}

}  // namespace zevrin::testing
