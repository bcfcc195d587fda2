// POSIX INI variant: our own reader and writer of the private-profile rules as the reference
// implementation behaves (file parsed whole, rewritten whole), on GBK bytes with UTF-8 file names.
// A rewrite goes to a temporary file that is renamed over the old one under a per-file lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "config/ini_store.h"
#include "config/ini_store_port.h"
#include "formats/codec.h"
#include "formats/gbk_text.h"

namespace zevrin::ini_port {
namespace {

struct Key {
  std::string name;
  bool has_value = false;  // a line without "=" is kept, but reads as missing
  std::string value;
};

struct Section {
  std::string name;  // empty for the lines before the first section line
  std::vector<Key> keys;
};

using Profile = std::vector<Section>;

// The blanks of the format: ASCII control blanks, space and ^Z. All lie below 0x40, so they are never
// the trail byte of a double-byte character and byte-wise trimming is safe on GBK.
inline bool IsBlank(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x09 && u <= 0x0D) || u == 0x1A || u == 0x20;
}

std::string_view TrimLeft(std::string_view t) {
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  return t;
}

std::string_view TrimRight(std::string_view t) {
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  return t;
}

std::string_view Trim(std::string_view t) { return TrimRight(TrimLeft(t)); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    // A trail byte must not be folded: the bytes before matched, so both sides share boundaries.
    if (i > 0 && gbk::IsLeadByte(static_cast<unsigned char>(a[i - 1]))) {
      std::size_t j = 0;
      while (j < i) j += (gbk::IsLeadByte(static_cast<unsigned char>(a[j])) && j + 1 < a.size()) ? 2 : 1;
      if (j != i) return false;
    }
  }
  return true;
}

// Position of the last "]" after the first byte that starts a character, or npos.
std::size_t LastCloseBracket(std::string_view line) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ']' && i > 0) found = i;
    i += (gbk::IsLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size()) ? 2 : 1;
  }
  return found;
}

Profile Parse(std::string_view text) {
  Profile p(1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end;
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
    if (line.empty()) continue;
    if (line.front() == '[') {
      std::size_t close = LastCloseBracket(line);
      if (close != std::string_view::npos) {
        p.push_back(Section{std::string(Trim(line.substr(1, close - 1))), {}});
        continue;
      }
    }
    Key k;
    std::size_t eq = line.find('=');  // '=' is below 0x40: never a trail byte
    if (eq == std::string_view::npos) {
      k.name = std::string(line);
    } else {
      k.name = std::string(TrimRight(line.substr(0, eq)));
      k.has_value = true;
      k.value = std::string(TrimLeft(line.substr(eq + 1)));
    }
    p.back().keys.push_back(std::move(k));
  }
  return p;
}

std::string Serialize(const Profile& p) {
  std::string out;
  for (const Section& s : p) {
    if (!s.name.empty()) out += "[" + s.name + "]\r\n";
    for (const Key& k : s.keys) {
      out += k.name;
      if (k.has_value) out += "=" + k.value;
      out += "\r\n";
    }
  }
  return out;
}

// A value or default that is wholly enclosed in one kind of quotation mark is read without them.
std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

std::string DiskName(const std::string& gbk_path) { return GbkToUtf8(gbk_path); }

bool Load(const std::string& disk, std::string* text) {
  FILE* f = std::fopen(disk.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  std::fclose(f);
  return true;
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
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  if (::stat(disk.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), disk.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

Section* FindSection(Profile& p, std::string_view name) {
  std::string_view n = Trim(name);
  for (Section& s : p)
    if (SameName(s.name, n)) return &s;
  return nullptr;
}

// Within the first section of that name only, as the reference does.
Key* FindKey(Section* s, std::string_view name) {
  if (!s) return nullptr;
  std::string_view n = Trim(name);
  for (Key& k : s->keys)
    if (SameName(k.name, n)) return &k;
  return nullptr;
}

}  // namespace

std::string Read(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& default_value) {
  std::string_view def = default_value;
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  std::string text;
  if (!Load(DiskName(path), &text)) return Unquote(def);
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
  Load(disk, &text);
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
  if (!Load(disk, &text)) return true;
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
  if (!Load(disk, &text)) return true;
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

std::vector<std::string> Sections(const std::string& path) {
  std::string text;
  if (!Load(DiskName(path), &text)) return {};
  std::vector<std::string> names;
  for (Section& s : Parse(text))
    if (!s.name.empty()) names.push_back(std::move(s.name));
  return names;
}

}  // namespace zevrin::ini_port
