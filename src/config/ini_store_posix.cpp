// POSIX INI variant: our own reader and writer of the private-profile rules as the reference
// implementation behaves (file parsed whole, rewritten whole), on GBK bytes with UTF-8 file names.
// A rewrite goes to a temporary file that is renamed over the old one under a per-file lock; the
// file calls go through the system port's table, where tests make them fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "config/ini_store.h"
#include "config/ini_store_port.h"
#include "config/ini_text.h"
#include "formats/codec.h"
#include "system/file_calls_posix.h"

namespace zevrin::ini_port {

using namespace ini_text;

namespace {

std::string DiskName(const std::string& gbk_path) { return GbkToUtf8(gbk_path); }

enum class Loaded { kText, kMissing, kUnreadable };

// A file that is there but cannot be read (out of descriptors, no permission, an I/O error) is not an
// empty one: whoever reads or rewrites it must know.
Loaded Load(const std::string& disk, std::string* text) {
  const sys::PosixFileCalls& c = sys::FileCalls();
  const int fd = c.open(disk.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Loaded::kMissing : Loaded::kUnreadable;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = c.read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text->append(buf, static_cast<std::size_t>(n));
  }
  c.close(fd);
  if (ok) return Loaded::kText;
  text->clear();
  return Loaded::kUnreadable;
}

std::mutex& FileLock(const std::string& disk) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard<std::mutex> lock(table_mutex);
  std::unique_ptr<std::mutex>& m = table[disk];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

// Writes the whole file beside the old one and renames it over it: readers see old or new, never half.
bool Store(const std::string& disk, const Profile& p) {
  static std::atomic<unsigned> counter{0};
  std::string text = Serialize(p);
  std::string temp = disk + ".tmp" + std::to_string(static_cast<long>(getpid())) + "_" +
                     std::to_string(counter.fetch_add(1));
  const sys::PosixFileCalls& c = sys::FileCalls();
  int fd = c.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  if (c.stat(disk.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t w = c.write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (c.close(fd) != 0) ok = false;
  if (ok && c.rename(temp.c_str(), disk.c_str()) != 0) ok = false;
  if (!ok) {
    const int reason = errno;  // the cleanup must not hide why the write failed
    c.unlink(temp.c_str());
    errno = reason;
  }
  return ok;
}

}  // namespace

std::string Read(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& default_value, bool* unreadable) {
  std::string_view def = default_value;
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  std::string text;
  const Loaded loaded = Load(DiskName(path), &text);
  *unreadable = loaded == Loaded::kUnreadable;
  if (loaded != Loaded::kText) return Unquote(def);
  Profile p = Parse(text);
  Key* k = FindKey(FindSection(p, section), key);
  if (k && k->has_value) return Unquote(k->value);
  return Unquote(def);
}

bool Write(const std::string& path, const std::string& section, const std::string& key,
           const std::string& value) {
  std::string disk = DiskName(path);
  std::lock_guard<std::mutex> lock(FileLock(disk));
  std::string text;
  // The rewrite carries every other line of the file: without them it would wipe them.
  if (Load(disk, &text) == Loaded::kUnreadable) return false;
  Profile p = Parse(text);
  std::string v(TrimLeft(value));
  Section* s = FindSection(p, section);
  if (!s) {
    // A new name keeps its trailing blanks until the file is next read.
    p.push_back(Section{std::string(TrimLeft(section)), {}});
    s = &p.back();
  }
  Key* k = FindKey(s, key);
  if (k && k->has_value && k->value == v) return true;
  if (!k) {
    s->keys.push_back(Key{std::string(TrimLeft(key)), false, {}});
    k = &s->keys.back();
  }
  k->has_value = true;
  k->value = std::move(v);
  return Store(disk, p);
}

bool RemoveKey(const std::string& path, const std::string& section, const std::string& key) {
  std::string disk = DiskName(path);
  std::lock_guard<std::mutex> lock(FileLock(disk));
  std::string text;
  const Loaded loaded = Load(disk, &text);
  if (loaded != Loaded::kText) return loaded == Loaded::kMissing;
  Profile p = Parse(text);
  Section* s = FindSection(p, section);
  if (!s) return true;
  std::string_view n = Trim(key);
  for (auto it = s->keys.begin(); it != s->keys.end(); ++it) {
    if (SameName(it->name, n)) {
      s->keys.erase(it);
      return Store(disk, p);
    }
  }
  return true;
}

bool RemoveSection(const std::string& path, const std::string& section) {
  std::string disk = DiskName(path);
  std::lock_guard<std::mutex> lock(FileLock(disk));
  std::string text;
  const Loaded loaded = Load(disk, &text);
  if (loaded != Loaded::kText) return loaded == Loaded::kMissing;
  Profile p = Parse(text);
  // The section name is compared as given, without trimming, like the reference.
  for (auto it = p.begin(); it != p.end(); ++it) {
    if (!it->name.empty() && SameName(it->name, section)) {
      p.erase(it);
      return Store(disk, p);
    }
  }
  return true;
}

std::vector<std::string> Sections(const std::string& path, bool* unreadable) {
  std::string text;
  const Loaded loaded = Load(DiskName(path), &text);
  *unreadable = loaded == Loaded::kUnreadable;
  if (loaded != Loaded::kText) return {};
  std::vector<std::string> names;
  for (Section& s : Parse(text))
    if (!s.name.empty()) names.push_back(std::move(s.name));
  return names;
}

// Every read here parses the file anew: there is no copy to drop.
void ForgetFile(const std::string&) {}

}  // namespace zevrin::ini_port
