// Readers and writers of the six setting files, each forming its path anew.
#include "config/settings.h"

#include "config/ini_store.h"
#include "config/paths.h"

namespace zevrin {

std::string ReadSetting(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view default_value) {
  // Until SetDataDirectory has run the directory is empty, so the path is the bare file name.
  return ReadValue(SettingPath(file), section, key, default_value);
}

bool WriteSetting(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value) {
  // On false, LastIniFailure gives the reason, but only when asked on this same thread.
  return WriteValue(SettingPath(file), section, key, value);
}

bool DeleteSettingKey(std::string_view file, std::string_view section, std::string_view key) {
  return DeleteKey(SettingPath(file), section, key);
}

bool DeleteSettingSection(std::string_view file, std::string_view section) {
  return DeleteSection(SettingPath(file), section);
}

// Plain decimal without padding or grouping: 10001 becomes "10001".
std::string QqText(std::int64_t number) { return std::to_string(number); }

std::string GroupRuleKey(std::string_view group, std::string_view suffix) {
  // Nothing is put between the two parts, so a suffix that needs a separator must bring its own.
  return std::string(group) + std::string(suffix);
}

bool ReadSwitch(std::string_view file, std::string_view section, std::string_view key) {
  // A missing key is judged as kSwitchOff.
  return IsOn(ReadSetting(file, section, key, kSwitchOff));
}

}  // namespace zevrin
