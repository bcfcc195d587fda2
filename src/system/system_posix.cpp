// POSIX variant of the system port: os-release, stderr in place of message boxes, UTF-8 file names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "system/file_calls_posix.h"
#include "system/system.h"

namespace zevrin::sys {
namespace {

// Converts GBK paths and texts to UTF-8, makes the matching POSIX call and converts names and
// texts back to GBK. A path that is empty after conversion is refused before the system sees it.
// Opening, reading, writing, stat, rename and unlink of files go through the one table behind
// FileCalls, while making and opening directories call the system directly. LastErrorText reads
// errno, so it must be called straight after the failing call, before another call can overwrite
// it.
std::string NativePath(std::string_view gbk_path) { return GbkToUtf8(gbk_path); }

// Strips one pair of matching quotes. The size test leaves a lone quote alone, since it is both
// front and back. Backslash escapes inside the quotes stay as they are.
std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

std::string OsReleaseValue(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Key and '=' are compared together from the start of the line, so a search for NAME does not
    // stop at PRETTY_NAME= or at a commented line. The first match wins.
    if (line.compare(0, key.size() + 1, key + "=") == 0) return Unquote(line.substr(key.size() + 1));
  }
  return {};
}

}  // namespace

std::string ProductName() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::string name = OsReleaseValue(file, "PRETTY_NAME");
    // NAME is the fallback within the same file; the second file is read only when the first gave
    // neither value.
    if (name.empty()) name = OsReleaseValue(file, "NAME");
    if (!name.empty()) return Utf8ToGbk(name);
  }
  return {};
}

bool MakeDirectory(std::string_view gbk_path) {
  std::string path = NativePath(gbk_path);
  if (path.empty()) return false;
  // UTF-8 never has '/' inside a multi-byte character, so splitting here is safe.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    // The loop starts at 1, so the leading slash of an absolute path never yields an empty part:
    // /a/b makes /a, then /a/b.
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // mkdir also gives EEXIST for a plain file of that name, so this check is what proves the result
  // is a directory.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ShowMessageBox(std::string_view gbk_title, std::string_view gbk_text, int /*style*/) {
  std::string line = GbkToUtf8(gbk_title) + "\n" + GbkToUtf8(gbk_text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string DesktopFolder() {
  const char* xdg = std::getenv("XDG_DESKTOP_DIR");
  const char* home = std::getenv("HOME");
  // A variable that is set but empty counts as unset. The slash added below lets a caller append a
  // file name directly.
  std::string dir = xdg && *xdg ? xdg : (home && *home ? std::string(home) + "/Desktop" : std::string());
  if (dir.empty()) return {};
  if (dir.back() != '/') dir += '/';
  return Utf8ToGbk(dir);
}

void OpenInBrowser(std::string_view url) {
  std::fprintf(stderr, "open in browser: %s\n", GbkToUtf8(url).c_str());
}

void ExitProcess(int code) {
  // _Exit runs no atexit handlers or static destructors and need not flush stdio, so buffered
  // output is flushed first.
  std::fflush(nullptr);
  std::_Exit(code);
}

// calloc may return null for zero bytes; asking for one keeps null meaning failure. The block
// comes zeroed.
void* AllocProcessHeap(std::size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }
void FreeProcessHeap(void* block) { std::free(block); }

LocalTime LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  LocalTime t;
  // tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1. The weekday stays
  // 0 for Sunday.
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.weekday = tm.tm_wday;
  return t;
}

FileStamp StatFile(std::string_view gbk_path) {
  FileStamp f;
  struct stat st {};
  std::string path = NativePath(gbk_path);
  // stat follows symbolic links, so a link to a regular file gets its target's stamp. Directories
  // and failures get the default stamp.
  if (path.empty() || FileCalls().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return f;
  return StampOf(st);
}

FileStamp StampOf(const struct stat& st) {
  FileStamp f;
  f.exists = true;
  f.size = static_cast<std::uint64_t>(st.st_size);
  // Nanoseconds since 1970 in one number: 2 s and 5 ns become 2000000005. FileClockNow and
  // FileClockTicksPerSecond use the same unit, so all of them must change together.
  f.write_time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  f.volume = static_cast<std::uint64_t>(st.st_dev);
  f.index = static_cast<std::uint64_t>(st.st_ino);
  f.change_time = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return f;
}

std::int64_t FileClockNow() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t FileClockTicksPerSecond() { return 1000000000; }

bool FileExists(std::string_view gbk_path) {
  struct stat st {};
  std::string path = NativePath(gbk_path);
  return !path.empty() && FileCalls().stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(std::string_view gbk_path) {
  std::string path = NativePath(gbk_path);
  return !path.empty() && FileCalls().unlink(path.c_str()) == 0;
}

namespace {

// Appends until read returns 0, the end of the file; a short read only means another turn. After a
// failure out may hold a part of the file, which ReadFile clears.
bool ReadRest(int fd, Bytes* out) {
  char buf[65536];
  for (;;) {
    ssize_t n = FileCalls().read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool ReadFile(std::string_view gbk_path, Bytes* out) {
  out->clear();
  std::string path = NativePath(gbk_path);
  if (path.empty()) return false;
  int fd = FileCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ReadRest(fd, out);
  // close may overwrite errno, so the error of the read is saved before it.
  const int error = errno;
  FileCalls().close(fd);
  if (!ok) {
    out->clear();
    errno = error;  // the caller may tell why
  }
  return ok;
}

bool WriteFileAtomic(std::string_view gbk_path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::string path = NativePath(gbk_path);
  if (path.empty()) return false;
  // The temporary file sits beside the target because rename cannot cross file systems. Process id
  // and counter keep processes and threads from sharing a name: the first call in process 812
  // turns a.ini into a.ini.812.0.tmp.
  std::string temp = path + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
  const PosixFileCalls& c = FileCalls();
  // A replaced file keeps its permissions: a settings file kept private to its owner stays so.
  mode_t mode = 0644;
  struct stat old {};
  if (c.stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  int fd = c.open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = c.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { ok = false; break; }
    // write may take fewer bytes than offered, and the next turn resumes there: after 4096 of
    // 10000 bytes, 5904 remain.
    done += static_cast<std::size_t>(n);
  }
  // The data is synced before the rename gives it the final name; otherwise a crash could leave
  // that name with incomplete content.
  if (ok && c.fsync(fd) != 0) ok = false;
  if (c.close(fd) != 0) ok = false;
  if (ok && c.rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    const int reason = errno;  // the cleanup must not hide why the write failed
    c.unlink(temp.c_str());
    errno = reason;
  }
  return ok;
}

std::string LastErrorText() {
  const int code = errno;
  char buf[256] = {};
  // The GNU strerror_r returns its text, the XSI one fills the buffer.
  auto text = [&](auto result) -> std::string {
    // The lambda is generic so that the branch not fitting the return type is discarded and the
    // code compiles with either variant.
    if constexpr (std::is_same_v<decltype(result), char*>) {
      return result ? result : "";
    } else {
      return result == 0 ? buf : "";
    }
  };
  std::string words = text(strerror_r(code, buf, sizeof buf));
  if (words.empty()) words = "error " + std::to_string(code);
  return Utf8ToGbk(words);
}

std::vector<std::string> FileNames(std::string_view gbk_dir) {
  std::vector<std::string> names;
  std::string dir = NativePath(gbk_dir);
  DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    struct stat st {};
    // d_name is relative to the listed directory, not to the working directory, so stat needs the
    // joined path.
    std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
    if (FileCalls().stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(Utf8ToGbk(name));
  }
  ::closedir(d);
  return names;
}

bool MoveFileOver(std::string_view gbk_from, std::string_view gbk_to) {
  std::string from = NativePath(gbk_from), to = NativePath(gbk_to);
  return !from.empty() && !to.empty() && FileCalls().rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// open is variadic, so this wrapper gives the table a function with three fixed parameters.
int OpenCall(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int StatCall(const char* path, struct stat* st) { return ::stat(path, st); }
int FstatCall(int fd, struct stat* st) { return ::fstat(fd, st); }

}  // namespace

PosixFileCalls DefaultFileCalls() {
  // The initializers are positional and must follow the field order of PosixFileCalls.
  return PosixFileCalls{&OpenCall, &::read, &::write, &::lseek, &::fsync, &::close,
                        &::rename, &::unlink, &StatCall, &FstatCall};
}

// Built on first use and returned by mutable reference: a replaced entry affects later file calls
// of the whole process.
PosixFileCalls& FileCalls() {
  static PosixFileCalls calls = DefaultFileCalls();
  return calls;
}

}  // namespace zevrin::sys
