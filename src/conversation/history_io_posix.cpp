// POSIX history file access: GBK paths become UTF-8 names; writes go to a temp file and rename(2).
#include "conversation/history_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace zevrin::history_io {
namespace {

std::atomic<bool> g_fail_writes{false};
std::atomic<bool> g_fail_removals{false};
std::atomic<unsigned> g_temp_counter{0};

std::string NativePath(std::string_view gbk_path) { return GbkToUtf8(gbk_path); }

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
  out->clear();
  int fd = ::open(NativePath(gbk_path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out->reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) out->clear();
  return ok;
}

bool ReplaceWholeFile(std::string_view gbk_path, std::string_view content) {
  if (g_fail_writes.load()) return false;
  const std::string target = NativePath(gbk_path);
  if (target.empty()) return false;
  // Unique per process and call, so two processes sharing a data directory never share a temp file.
  const std::string temp = target + ".tmp" + std::to_string(::getpid()) + "_" +
                           std::to_string(g_temp_counter.fetch_add(1));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool FileExists(std::string_view gbk_path) {
  struct stat st {};
  return ::stat(NativePath(gbk_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(std::string_view gbk_path) {
  if (g_fail_removals.load()) return false;
  return ::unlink(NativePath(gbk_path).c_str()) == 0;
}

void FailWritesForTest(bool fail) { g_fail_writes.store(fail); }
void FailRemovalsForTest(bool fail) { g_fail_removals.store(fail); }

}  // namespace zevrin::history_io
