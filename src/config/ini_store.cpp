// The rules common to both INI variants: names lose their leading control bytes before a read, and
// what comes back is cut to the buffers the callers were built around. Above both, the values read
// are kept per file and asked for again only when the file's stamp changed.
#include "config/ini_store.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "config/ini_store_port.h"
#include "formats/gbk_text.h"
#include "system/system.h"

namespace zevrin {
namespace {

// Views into the caller's text: a read builds no string before it knows it must ask the file.
std::string_view DropLeadingControls(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && static_cast<unsigned char>(name[i]) <= 32) ++i;
  return name.substr(i);
}

// A NUL ends a name or value at the platform interface; cut there so both variants see the same text.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// ---- What was read, per file.

// Values read under one stamp of one file. A file with more distinct lookups than this is served by
// the variant beyond them, which keeps a file of many users or groups from growing the memory.
constexpr std::size_t kValuesPerFile = 4096;

struct FileEntry {
  explicit FileEntry(std::string p) : path(std::move(p)) {}
  const std::string path;
  FileEntry* next = nullptr;  // bucket chain; set before the entry is published

  // Readers of one file share this lock; other files never wait for it.
  std::shared_mutex mutex;
  sys::FileStamp stamp;  // what the kept values were read under; valid only while `kept`
  bool kept = false;
  std::unordered_map<std::string, std::string> values;
  std::vector<std::string> sections;
  bool has_sections = false;
  // The stamp the system's reader last read the file under, kept or not: another stamp now means
  // that reader's own copy (Wine's profile cache goes by write time alone) may be out of date.
  sys::FileStamp port_stamp;
  bool port_read = false;
};

// True when the system's reader must forget its copy before it reads under `stamp`.
bool PortCopyStale(const FileEntry& e, const sys::FileStamp& stamp) { return e.port_read && e.port_stamp != stamp; }

void NotePortRead(FileEntry* e, const sys::FileStamp& stamp) {
  std::unique_lock<std::shared_mutex> lock(e->mutex);
  e->port_stamp = stamp;
  e->port_read = true;
}

// Entries are found without a lock: chains only grow at their head, and entries live as long as the
// library (a host reads a handful of files).
class FileTable {
 public:
  FileEntry* Get(std::string_view path) {
    std::atomic<FileEntry*>& head = buckets_[std::hash<std::string_view>{}(path) % kBuckets];
    FileEntry* first = head.load(std::memory_order_acquire);
    for (FileEntry* e = first; e; e = e->next)
      if (e->path == path) return e;
    auto fresh = std::make_unique<FileEntry>(std::string(path));
    for (;;) {
      fresh->next = first;
      if (head.compare_exchange_weak(first, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh.release();
      // Another thread added to this chain: it may have added this very path.
      for (FileEntry* e = first; e; e = e->next)
        if (e->path == path) return e;
    }
  }

  ~FileTable() {
    for (auto& head : buckets_) {
      for (FileEntry* e = head.load(); e;) {
        FileEntry* next = e->next;
        delete e;
        e = next;
      }
    }
  }

 private:
  static constexpr std::size_t kBuckets = 64;
  std::atomic<FileEntry*> buckets_[kBuckets] = {};
};

FileTable& Files() {
  static FileTable table;
  return table;
}

// The stamps a thread already took inside its current IniReadScope. Plain data only: nothing for the
// thread's exit to destroy.
struct ScopeState {
  int depth = 0;
  int count = 0;
  struct Seen {
    const FileEntry* entry;
    sys::FileStamp stamp;
  } seen[8];
};
thread_local ScopeState t_scope;

sys::FileStamp CurrentStamp(const FileEntry* e) {
  if (t_scope.depth > 0) {
    for (int i = 0; i < t_scope.count; ++i)
      if (t_scope.seen[i].entry == e) return t_scope.seen[i].stamp;
  }
  sys::FileStamp stamp = sys::StatFile(e->path);
  if (t_scope.depth > 0 && t_scope.count < static_cast<int>(std::size(t_scope.seen)))
    t_scope.seen[t_scope.count++] = {e, stamp};
  return stamp;
}

void ForgetInScope(const FileEntry* e) {
  for (int i = 0; i < t_scope.count; ++i) {
    if (t_scope.seen[i].entry == e) {
      t_scope.seen[i] = t_scope.seen[--t_scope.count];
      return;
    }
  }
}

// Keeps a value only when it surely belongs to `stamp`: the stamp is old enough that a change would
// have moved it, and the file still has it after the read.
template <class Store>
void Keep(FileEntry* e, const sys::FileStamp& stamp, Store store) {
  if (!sys::StampIsSettled(stamp) || sys::StatFile(e->path) != stamp) return;
  std::unique_lock<std::shared_mutex> lock(e->mutex);
  if (!e->kept || e->stamp != stamp) {
    e->values.clear();
    e->sections.clear();
    e->has_sections = false;
    e->stamp = stamp;
    e->kept = true;
  }
  store(*e);
}

// After a write: whatever was kept may be out of date, whatever the stamp says. Reads name the file
// without leading control bytes; drop under both names.
void Drop(const std::string& written_path) {
  const std::string read_path(DropLeadingControls(written_path));
  if (read_path != written_path && !read_path.empty()) Drop(read_path);
  FileEntry* e = Files().Get(written_path);
  ForgetInScope(e);
  std::unique_lock<std::shared_mutex> lock(e->mutex);
  e->kept = false;
  e->values.clear();
  e->sections.clear();
  e->has_sections = false;
}

std::string CachedRead(std::string_view path, std::string_view section, std::string_view key,
                       std::string_view default_value) {
  FileEntry* e = Files().Get(path);
  const sys::FileStamp stamp = CurrentStamp(e);
  std::string query;
  query.reserve(section.size() + key.size() + default_value.size() + 2);
  query.append(section);
  query.push_back('\0');
  query.append(key);
  query.push_back('\0');
  query.append(default_value);
  bool changed = false;
  {
    std::shared_lock<std::shared_mutex> lock(e->mutex);
    if (e->kept && e->stamp == stamp) {
      auto it = e->values.find(query);
      if (it != e->values.end()) return it->second;
    }
    changed = PortCopyStale(*e, stamp);
  }
  if (changed) ini_port::ForgetFile(std::string(path));
  bool unreadable = false;
  std::string value = gbk::Head(ini_port::Read(std::string(path), std::string(section), std::string(key),
                                                   std::string(default_value), &unreadable),
                                    kIniValueLimit);
  if (unreadable) return value;  // this message's default; the next one reads the file again
  NotePortRead(e, stamp);
  Keep(e, stamp, [&](FileEntry& f) {
    if (f.values.size() < kValuesPerFile) f.values.emplace(std::move(query), value);
  });
  return value;
}

std::vector<std::string> CachedSections(const std::string& path) {
  FileEntry* e = Files().Get(path);
  const sys::FileStamp stamp = CurrentStamp(e);
  bool changed = false;
  {
    std::shared_lock<std::shared_mutex> lock(e->mutex);
    if (e->kept && e->stamp == stamp && e->has_sections) return e->sections;
    changed = PortCopyStale(*e, stamp);
  }
  if (changed) ini_port::ForgetFile(path);
  bool unreadable = false;
  std::vector<std::string> all = ini_port::Sections(path, &unreadable);
  if (unreadable) return all;
  NotePortRead(e, stamp);
  Keep(e, stamp, [&](FileEntry& f) {
    f.sections = all;
    f.has_sections = true;
  });
  return all;
}

// Plain data, like ScopeState: a thread's exit must find nothing of ours to destroy.
struct Failure {
  char text[256];
};
thread_local Failure t_failure;

// Right after the port's call, before anything else can change the system's last error.
bool Noted(bool ok) {
  if (!ok) {
    const std::string why = gbk::Head(sys::LastErrorText(), sizeof t_failure.text - 1);
    why.copy(t_failure.text, why.size());
    t_failure.text[why.size()] = '\0';
  }
  return ok;
}

}  // namespace

std::string LastIniFailure() { return t_failure.text; }

IniReadScope::IniReadScope() {
  if (t_scope.depth++ == 0) t_scope.count = 0;
}

IniReadScope::~IniReadScope() { --t_scope.depth; }

std::string ReadValue(std::string_view path, std::string_view section, std::string_view key,
                      std::string_view default_value) {
  const std::string_view p = DropLeadingControls(UpToNul(path));
  const std::string_view s = DropLeadingControls(UpToNul(section));
  const std::string_view k = DropLeadingControls(UpToNul(key));
  if (p.empty() || s.empty() || k.empty()) return {};
  return CachedRead(p, s, k, UpToNul(default_value));
}

bool WriteValue(std::string_view path, std::string_view section, std::string_view key,
                std::string_view value) {
  const std::string p(UpToNul(path));
  if (p.empty()) return false;
  const bool ok = Noted(ini_port::Write(p, std::string(UpToNul(section)), std::string(UpToNul(key)),
                                        std::string(UpToNul(value))));
  Drop(p);
  return ok;
}

bool DeleteKey(std::string_view path, std::string_view section, std::string_view key) {
  const std::string p(UpToNul(path));
  if (p.empty()) return false;
  const bool ok = Noted(ini_port::RemoveKey(p, std::string(UpToNul(section)), std::string(UpToNul(key))));
  Drop(p);
  return ok;
}

bool DeleteSection(std::string_view path, std::string_view section) {
  const std::string p(UpToNul(path));
  if (p.empty()) return false;
  const bool ok = Noted(ini_port::RemoveSection(p, std::string(UpToNul(section))));
  Drop(p);
  return ok;
}

std::vector<std::string> SectionNames(std::string_view path) {
  const std::string p(UpToNul(path));
  if (p.empty()) return {};
  std::vector<std::string> all = CachedSections(p);
  // The list came in one buffer: each name and its NUL, one more NUL at the end. A name that does not
  // fit whole is left out rather than listed cut.
  std::vector<std::string> listed;
  std::size_t room = kIniSectionListLimit - 1;
  for (std::string& name : all) {
    std::size_t need = name.size() + 1;
    if (need >= room) break;
    room -= need;
    listed.push_back(std::move(name));
  }
  return listed;
}

}  // namespace zevrin
