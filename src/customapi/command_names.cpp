// Guards CustomCommandNames: the panel's thread swaps the snapshot, message threads copy the pointer.
#include "customapi/command_names.h"

#include <algorithm>
#include <mutex>

#include "config/ini_store.h"
#include "config/paths.h"
#include "config/settings.h"

namespace zevrin {
namespace {

std::mutex& NamesMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const CommandNameList>& NamesSlot() {
  static std::shared_ptr<const CommandNameList> names = std::make_shared<const CommandNameList>();
  return names;
}

}  // namespace

std::shared_ptr<const CommandNameList> CustomCommandNames() {
  std::lock_guard<std::mutex> lock(NamesMutex());
  return NamesSlot();
}

void ReplaceCustomCommandNames(CommandNameList names) {
  auto fresh = std::make_shared<const CommandNameList>(std::move(names));
  std::lock_guard<std::mutex> lock(NamesMutex());
  // `fresh` outlives the guard, so the old snapshot is freed after the lock is released.
  NamesSlot().swap(fresh);
}

void LoadCustomCommandNames() { ReplaceCustomCommandNames(SectionNames(SettingPath(kCustomApiFile))); }

bool IsCustomCommand(std::string_view text) {
  const auto names = CustomCommandNames();
  return std::find(names->begin(), names->end(), text) != names->end();
}

}  // namespace zevrin
