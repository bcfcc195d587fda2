// The private-profile text rules as the reference implementation behaves, on GBK bytes.
#include "config/ini_text.h"

#include "formats/gbk_text.h"

namespace zevrin::ini_text {
namespace {

// The blanks of the format: ASCII control blanks, space and ^Z. All lie below 0x40, so they are never
// the trail byte of a double-byte character and byte-wise trimming is safe on GBK.
inline bool IsBlank(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x09 && u <= 0x0D) || u == 0x1A || u == 0x20;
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

}  // namespace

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

std::optional<std::string> SectionName(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  std::size_t close = LastCloseBracket(line);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(Trim(line.substr(1, close - 1)));
}

Key KeyLine(std::string_view line) {
  Key k;
  std::size_t eq = line.find('=');  // '=' is below 0x40: never a trail byte
  if (eq == std::string_view::npos) {
    k.name = std::string(line);
  } else {
    k.name = std::string(TrimRight(line.substr(0, eq)));
    k.has_value = true;
    k.value = std::string(TrimLeft(line.substr(eq + 1)));
  }
  return k;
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
    if (std::optional<std::string> name = SectionName(line)) {
      p.push_back(Section{std::move(*name), {}});
      continue;
    }
    p.back().keys.push_back(KeyLine(line));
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

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

const Section* FindSection(const Profile& p, std::string_view name) {
  std::string_view n = Trim(name);
  for (const Section& s : p)
    if (SameName(s.name, n)) return &s;
  return nullptr;
}

Section* FindSection(Profile& p, std::string_view name) {
  return const_cast<Section*>(FindSection(static_cast<const Profile&>(p), name));
}

const Key* FindKey(const Section* s, std::string_view name) {
  if (!s) return nullptr;
  std::string_view n = Trim(name);
  for (const Key& k : s->keys)
    if (SameName(k.name, n)) return &k;
  return nullptr;
}

Key* FindKey(Section* s, std::string_view name) {
  return const_cast<Key*>(FindKey(static_cast<const Section*>(s), name));
}

}  // namespace zevrin::ini_text
