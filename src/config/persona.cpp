// The persona's stored form: escaped only when it must be, marked when it is.
#include "config/persona.h"

#include "config/settings.h"
#include "formats/gbk_text.h"
#include "system/build_info.h"

namespace zevrin {
namespace {

constexpr std::string_view kMarker = kPersonaLinesMarker;

bool NeedsEscaping(std::string_view text) {
  // A one-line text that happens to begin with the marker is escaped too: read back as it stands it
  // would be taken for the escaped form.
  return text.find_first_of("\r\n") != std::string_view::npos || text.substr(0, kMarker.size()) == kMarker;
}

bool IsBlankText(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::string EncodePersona(std::string_view text) {
  if (!NeedsEscaping(text)) return std::string(text);
  std::string out(kMarker);
  out.reserve(kMarker.size() + text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A double-byte character goes whole: its trail byte may equal '\'.
    if (gbk::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      out.append(text.substr(i, 2));
      ++i;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodePersona(std::string_view stored) {
  if (stored.substr(0, kMarker.size()) != kMarker) return std::string(stored);
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = kMarker.size(); i < stored.size(); ++i) {
    const char c = stored[i];
    if (gbk::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < stored.size()) {
      out.append(stored.substr(i, 2));
      ++i;
    } else if (c == '\\' && i + 1 < stored.size() && (stored[i + 1] == 'n' || stored[i + 1] == '\\')) {
      out += stored[i + 1] == 'n' ? "\r\n" : "\\";
      ++i;
    } else {
      out += c;  // a backslash before anything else (a hand edit) stays as it is
    }
  }
  return out;
}

std::string ReadPersona(std::string_view account) {
  return DecodePersona(ReadSetting(kRobotConfigFile, account, kKeyPersona, kDefaultPersona));
}

bool WritePersona(std::string_view account, std::string_view text) {
  return WriteSetting(kRobotConfigFile, account, kKeyPersona, EncodePersona(text));
}

std::string ReadGroupPersona(std::string_view account, std::string_view group) {
  std::string text = DecodePersona(ReadSetting(kGroupConfigFile, account, GroupRuleKey(group, kSuffixPersona), ""));
  if (IsBlankText(text)) text.clear();
  return text;
}

bool WriteGroupPersona(std::string_view account, std::string_view group, std::string_view text) {
  const std::string key = GroupRuleKey(group, kSuffixPersona);
  if (IsBlankText(text)) return DeleteSettingKey(kGroupConfigFile, account, key);
  return WriteSetting(kGroupConfigFile, account, key, EncodePersona(text));
}

}  // namespace zevrin
