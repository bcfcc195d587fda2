// 部署配置.ini as people save it (UTF-16 or UTF-8 with a byte-order mark, UTF-8 without one, GBK):
// decoded once into memory and read again only when its stamp changes; saved whole in the encoding
// it came in, through a temporary file and a rename.
#include <memory>
#include <mutex>

#include "config/deployment.h"
#include "config/ini_text.h"
#include "config/paths.h"
#include "formats/codec.h"
#include "system/system.h"

namespace zevrin {
namespace {

enum class FileEncoding { kGbk, kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view b) {
  std::size_t i = 0;
  while (i < b.size()) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) { ++i; continue; }
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) { n = 2; lo = 0xA0; }
    else if (c == 0xED) { n = 2; hi = 0x9F; }
    else if (c >= 0xE1 && c <= 0xEF) n = 2;
    else if (c == 0xF0) { n = 3; lo = 0x90; }
    else if (c == 0xF4) { n = 3; hi = 0x8F; }
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else return false;
    if (i + n >= b.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      unsigned char t = static_cast<unsigned char>(b[i + k]);
      unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (t < l || t > h) return false;
    }
    i += n + 1;
  }
  return true;
}

bool HasHighBytes(std::string_view b) {
  for (char c : b)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

FileEncoding Detect(std::string_view bytes) {
  if (bytes.substr(0, 2) == kUtf16LeBom) return FileEncoding::kUtf16Le;
  if (bytes.substr(0, 2) == kUtf16BeBom) return FileEncoding::kUtf16Be;
  if (bytes.substr(0, 3) == kUtf8Bom) return FileEncoding::kUtf8Bom;
  if (HasHighBytes(bytes) && IsUtf8(bytes)) return FileEncoding::kUtf8;
  return FileEncoding::kGbk;
}

std::string_view Bom(FileEncoding e) {
  switch (e) {
    case FileEncoding::kUtf8Bom: return kUtf8Bom;
    case FileEncoding::kUtf16Le: return kUtf16LeBom;
    case FileEncoding::kUtf16Be: return kUtf16BeBom;
    default: return {};
  }
}

bool IsUtf16(FileEncoding e) { return e == FileEncoding::kUtf16Le || e == FileEncoding::kUtf16Be; }

std::u16string Utf16Units(std::string_view bytes, bool big_endian) {
  std::u16string u;
  u.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    u.push_back(static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a)));
  }
  return u;
}

std::string Utf16Bytes(std::u16string_view u, bool big_endian) {
  std::string out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

// The file's bytes after its byte-order mark, as GBK.
std::string ToGbk(std::string_view body, FileEncoding e) {
  switch (e) {
    case FileEncoding::kGbk: return std::string(body);
    case FileEncoding::kUtf8:
    case FileEncoding::kUtf8Bom: return Utf16ToGbk(Utf8ToUtf16(body));
    case FileEncoding::kUtf16Le: return Utf16ToGbk(Utf16Units(body, false));
    case FileEncoding::kUtf16Be: return Utf16ToGbk(Utf16Units(body, true));
  }
  return {};
}

std::string FromGbk(std::string_view gbk, FileEncoding e) {
  switch (e) {
    case FileEncoding::kGbk: return std::string(gbk);
    case FileEncoding::kUtf8:
    case FileEncoding::kUtf8Bom: return GbkToUtf8(gbk);
    case FileEncoding::kUtf16Le: return Utf16Bytes(GbkToUtf16(gbk), false);
    case FileEncoding::kUtf16Be: return Utf16Bytes(GbkToUtf16(gbk), true);
  }
  return {};
}

struct Snapshot {
  FileEncoding encoding = FileEncoding::kGbk;
  ini_text::Profile profile = ini_text::Profile(1);
};

struct Cache {
  std::mutex mutex;
  std::string path;
  sys::FileStamp stamp;
  bool settled = false;  // the stamp was settled when read: the snapshot may be served again
  std::shared_ptr<const Snapshot> snapshot;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

std::shared_ptr<const Snapshot> Decode(const Bytes& bytes) {
  auto s = std::make_shared<Snapshot>();
  s->encoding = Detect(bytes);
  s->profile = ini_text::Parse(ToGbk(std::string_view(bytes).substr(Bom(s->encoding).size()), s->encoding));
  return s;
}

std::shared_ptr<const Snapshot> Load(const std::string& path) {
  Cache& c = TheCache();
  // The look at the file happens under the lock too: Windows will not replace a file that any handle
  // holds, so a save must never meet one of ours.
  std::lock_guard<std::mutex> lock(c.mutex);
  sys::FileStamp stamp = sys::StatFile(path);
  if (c.snapshot && c.path == path && c.stamp == stamp && c.settled) return c.snapshot;
  Bytes bytes;
  if (stamp.exists && !sys::ReadFile(path, &bytes)) {
    // Held by a writer for a moment (Windows): the last text read stands, and the next call tries again.
    if (c.snapshot && c.path == path) return c.snapshot;
    return Decode({});
  }
  // Stamped before the read: a change during the read is seen at the next call. A stamp within a tick
  // of the clock may not move with the next change, so such a text is read again until it settles.
  c.snapshot = Decode(bytes);
  c.path = path;
  c.stamp = stamp;
  c.settled = sys::StampIsSettled(stamp);
  return c.snapshot;
}

const ini_text::Key* Find(const Snapshot& s, std::string_view section, std::string_view key) {
  const ini_text::Key* k = ini_text::FindKey(ini_text::FindSection(s.profile, section), key);
  return k && k->has_value ? k : nullptr;
}

// One line of the file: its bytes as stored (terminator included) and its text as GBK.
struct Line {
  std::string raw;
  std::string gbk;
  bool terminated = false;
};

std::vector<Line> SplitLines(std::string_view body, FileEncoding e) {
  std::vector<Line> lines;
  const std::size_t unit = IsUtf16(e) ? 2 : 1;
  auto at = [&](std::size_t i) -> unsigned {
    if (unit == 1) return static_cast<unsigned char>(body[i]);
    unsigned char a = static_cast<unsigned char>(body[i]), b = static_cast<unsigned char>(body[i + 1]);
    return e == FileEncoding::kUtf16Be ? (a << 8 | b) : (b << 8 | a);
  };
  const std::size_t end = body.size() - body.size() % unit;
  std::size_t start = 0;
  while (start < end) {
    std::size_t i = start;
    while (i < end && at(i) != '\n' && at(i) != '\r') i += unit;
    std::size_t text_end = i;
    if (i < end) {
      bool cr = at(i) == '\r';
      i += unit;
      if (cr && i < end && at(i) == '\n') i += unit;
    }
    Line line;
    line.raw = std::string(body.substr(start, i - start));
    line.gbk = ToGbk(body.substr(start, text_end - start), e);
    line.terminated = i > text_end;
    lines.push_back(std::move(line));
    start = i;
  }
  // A stray odd byte after the last UTF-16 unit is half a character that no read sees: kept, it would
  // shift every unit written after it (a section added at the end) and make them unreadable.
  return lines;
}

const DeploymentKey* Given(const DeploymentSection& s, std::string_view name) {
  for (const DeploymentKey& k : s.keys)
    if (ini_text::SameName(ini_text::Trim(k.name), name)) return &k;
  return nullptr;
}

// The first section of each given name gets exactly the given keys: a line whose value already reads
// as given stays byte for byte, another is rewritten in its place, a key not given is removed and a
// missing one is added after the section's last line. Lines without "=" stay; a missing section is
// added at the end; every other line keeps its bytes.
std::string Rewrite(std::string_view body, FileEncoding e, const std::vector<DeploymentSection>& sections) {
  std::vector<Line> lines = SplitLines(body, e);
  const std::string eol = FromGbk("\r\n", e);
  auto key_line = [&](const DeploymentKey& k) { return FromGbk(k.name + "=" + k.value, e) + eol; };

  std::vector<bool> seen(sections.size(), false);
  std::vector<std::string> out;
  std::vector<std::string> appended;  // per output line, keys to add after it
  const DeploymentSection* current = nullptr;
  std::vector<bool> written;
  std::size_t insert_after = 0;  // output index after which the current section's new keys go
  auto close_section = [&]() {
    if (!current) return;
    std::string add;
    for (std::size_t i = 0; i < current->keys.size(); ++i)
      if (!written[i]) add += key_line(current->keys[i]);
    appended[insert_after] += add;
    current = nullptr;
  };
  bool in_copy = false;  // inside a later copy of a section we write: the first one holds its keys
  for (Line& line : lines) {
    std::string_view text = ini_text::Trim(line.gbk);
    if (std::optional<std::string> name = ini_text::SectionName(text)) {
      close_section();
      in_copy = false;
      for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!ini_text::SameName(*name, ini_text::Trim(sections[i].name))) continue;
        if (seen[i]) {
          in_copy = true;
        } else {
          seen[i] = true;
          current = &sections[i];
          written.assign(current->keys.size(), false);
        }
        break;
      }
      if (in_copy) continue;  // a damaged file keeps one section of each name
      if (current && !line.terminated) line.raw += eol;
      out.push_back(std::move(line.raw));
      appended.emplace_back();
      insert_after = out.size() - 1;
      continue;
    }
    // A copy's comments and blank lines stay; its keys are replaced by those of the first.
    if (in_copy && !text.empty() && text.front() != ';') continue;
    if (current && !text.empty()) {
      ini_text::Key k = ini_text::KeyLine(text);
      const DeploymentKey* g = Given(*current, k.name);
      // A line without "=" that names a given key would hide it from reads: it is replaced too.
      if (k.has_value || g) {
        if (!g) continue;  // removed
        std::size_t index = static_cast<std::size_t>(g - current->keys.data());
        if (written[index]) continue;  // a later copy that no read sees
        written[index] = true;
        if (!k.has_value || ini_text::Unquote(k.value) != g->value) {
          line.raw = key_line(*g);  // ends with its own line end
          line.terminated = true;
        }
      }
      if (!line.terminated) line.raw += eol;
      out.push_back(std::move(line.raw));
      appended.emplace_back();
      insert_after = out.size() - 1;
      continue;
    }
    out.push_back(std::move(line.raw));
    appended.emplace_back();
  }
  close_section();

  std::string result;
  for (std::size_t i = 0; i < out.size(); ++i) result += out[i] + appended[i];
  bool needs_eol = !lines.empty() && !lines.back().terminated;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (seen[i]) continue;
    if (needs_eol) result += eol;
    needs_eol = false;
    result += FromGbk("[" + sections[i].name + "]", e) + eol;
    for (const DeploymentKey& k : sections[i].keys) result += key_line(k);
  }
  return result;
}

// A name or value that would read back as something else, or as further lines: a line break or NUL
// anywhere, "=" in a key name, "]" in a section name, a key name that reads as a section line, or
// blanks at either end of a name.
bool Writable(const std::vector<DeploymentSection>& sections) {
  auto plain = [](std::string_view t) { return t.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; };
  auto name_ok = [&](std::string_view n) { return !n.empty() && plain(n) && ini_text::Trim(n) == n; };
  for (const DeploymentSection& s : sections) {
    if (!name_ok(s.name) || s.name.find(']') != std::string::npos) return false;
    for (const DeploymentKey& k : s.keys) {
      if (!name_ok(k.name) || k.name.find('=') != std::string::npos || k.name.front() == '[') return false;
      if (!plain(k.value)) return false;
    }
  }
  return true;
}

constexpr int kSaveAttempts = 20;
constexpr std::int64_t kSaveRetryMs = 10;

}  // namespace

std::string ReadDeploymentValueAt(std::string_view path, std::string_view section, std::string_view key,
                                  std::string_view default_value) {
  std::shared_ptr<const Snapshot> s = Load(std::string(path));
  const ini_text::Key* k = Find(*s, section, key);
  return k ? ini_text::Unquote(k->value) : std::string(default_value);
}

std::string ReadDeploymentValue(std::string_view section, std::string_view key,
                                std::string_view default_value) {
  return ReadDeploymentValueAt(SettingPath(kDeploymentFile), section, key, default_value);
}

std::vector<DeploymentKey> ReadDeploymentSectionAt(std::string_view path, std::string_view section) {
  std::shared_ptr<const Snapshot> s = Load(std::string(path));
  std::vector<DeploymentKey> keys;
  const ini_text::Section* found = ini_text::FindSection(s->profile, section);
  if (!found || found->name.empty()) return keys;
  // As reads see them: the first line of a name decides, a later copy is never read.
  std::vector<const std::string*> names;
  for (const ini_text::Key& k : found->keys) {
    bool earlier = false;
    for (const std::string* n : names) earlier = earlier || ini_text::SameName(*n, k.name);
    if (earlier) continue;
    names.push_back(&k.name);
    if (k.has_value) keys.push_back(DeploymentKey{k.name, ini_text::Unquote(k.value)});
  }
  return keys;
}

std::vector<DeploymentKey> ReadDeploymentSection(std::string_view section) {
  return ReadDeploymentSectionAt(SettingPath(kDeploymentFile), section);
}

std::string DeploymentValueOf(const std::vector<DeploymentKey>& keys, std::string_view key,
                              std::string_view default_value) {
  for (const DeploymentKey& k : keys)
    if (ini_text::SameName(k.name, key)) return k.value;
  return std::string(default_value);
}

bool SaveDeploymentSectionsAt(std::string_view path, const std::vector<DeploymentSection>& sections) {
  if (!Writable(sections)) return false;
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);  // no read of ours holds the file meanwhile
  Bytes bytes;
  // A missing file starts empty; one that is there but cannot be read is not saved over, or every
  // section not being saved, and the file's encoding, would go.
  if (!sys::ReadFile(path, &bytes) && sys::StatFile(path).exists) return false;
  FileEncoding e = bytes.empty() ? FileEncoding::kGbk : Detect(bytes);
  std::string_view bom = Bom(e);
  std::string text = std::string(bom) + Rewrite(std::string_view(bytes).substr(bom.size()), e, sections);
  // Another program may hold the file for a moment (Windows then refuses the replace): a few more
  // tries before the save counts as failed.
  bool ok = false;
  for (int attempt = 0; attempt < kSaveAttempts && !ok; ++attempt) {
    if (attempt > 0) sys::SleepMs(kSaveRetryMs);
    ok = sys::WriteFileAtomic(path, text);
  }
  c.snapshot.reset();
  return ok;
}

std::string DecodeSettingsText(std::string_view bytes) {
  const FileEncoding e = Detect(bytes);
  return ToGbk(bytes.substr(Bom(e).size()), e);
}

bool SaveDeploymentSections(const std::vector<DeploymentSection>& sections) {
  return SaveDeploymentSectionsAt(SettingPath(kDeploymentFile), sections);
}

}  // namespace zevrin
