// The rules common to both INI variants: names lose their leading control bytes before a read, and
// what comes back is cut to the buffers the callers were built around.
#include "config/ini_store.h"

#include "config/ini_store_port.h"
#include "formats/gbk_text.h"

namespace zevrin {
namespace {

std::string DropLeadingControls(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && static_cast<unsigned char>(name[i]) <= 32) ++i;
  return std::string(name.substr(i));
}

// A NUL ends a name or value at the platform interface; cut there so both variants see the same text.
std::string UpToNul(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

// The longest prefix of at most `limit` bytes that does not end inside a double-byte character.
std::string CutAtBoundary(std::string value, std::size_t limit) {
  if (value.size() <= limit) return value;
  std::size_t end = 0;
  for (std::size_t i = 0; i < value.size();) {
    std::size_t w = (gbk::IsLeadByte(static_cast<unsigned char>(value[i])) && i + 1 < value.size()) ? 2 : 1;
    if (i + w > limit) break;
    i += w;
    end = i;
  }
  value.resize(end);
  return value;
}

}  // namespace

std::string ReadValue(std::string_view path, std::string_view section, std::string_view key,
                      std::string_view default_value) {
  std::string p = DropLeadingControls(UpToNul(path));
  std::string s = DropLeadingControls(UpToNul(section));
  std::string k = DropLeadingControls(UpToNul(key));
  if (p.empty() || s.empty() || k.empty()) return {};
  return CutAtBoundary(ini_port::Read(p, s, k, UpToNul(default_value)), kIniValueLimit);
}

bool WriteValue(std::string_view path, std::string_view section, std::string_view key,
                std::string_view value) {
  std::string p = UpToNul(path);
  if (p.empty()) return false;
  return ini_port::Write(p, UpToNul(section), UpToNul(key), UpToNul(value));
}

bool DeleteKey(std::string_view path, std::string_view section, std::string_view key) {
  std::string p = UpToNul(path);
  if (p.empty()) return false;
  return ini_port::RemoveKey(p, UpToNul(section), UpToNul(key));
}

bool DeleteSection(std::string_view path, std::string_view section) {
  std::string p = UpToNul(path);
  if (p.empty()) return false;
  return ini_port::RemoveSection(p, UpToNul(section));
}

std::vector<std::string> SectionNames(std::string_view path) {
  std::string p = UpToNul(path);
  if (p.empty()) return {};
  std::vector<std::string> all = ini_port::Sections(p);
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
