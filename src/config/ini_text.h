// The private-profile text format on GBK bytes, apart from any file: parsing a whole file into its
// sections and keys, writing it back, and the name rules (blanks trimmed, ASCII case folded).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin::ini_text {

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

std::string_view TrimLeft(std::string_view t);
std::string_view TrimRight(std::string_view t);
std::string_view Trim(std::string_view t);

// Names compare with ASCII letters folded, never inside a double-byte character.
bool SameName(std::string_view a, std::string_view b);

// The section name when the trimmed line is a section line.
std::optional<std::string> SectionName(std::string_view trimmed_line);
// A trimmed line that is not a section line, read as a key.
Key KeyLine(std::string_view trimmed_line);

Profile Parse(std::string_view text);
std::string Serialize(const Profile& p);

// A value or default that is wholly enclosed in one kind of quotation mark is read without them.
std::string Unquote(std::string_view v);

Section* FindSection(Profile& p, std::string_view name);
const Section* FindSection(const Profile& p, std::string_view name);
// Within the first section of that name only, as the reference does.
Key* FindKey(Section* s, std::string_view name);
const Key* FindKey(const Section* s, std::string_view name);

}  // namespace zevrin::ini_text
