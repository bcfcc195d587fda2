// The 账号配置 page's presenter and the export of the current account.
#include "panel/account_settings_page.h"

#include "config/entry_lists.h"
#include "config/persona.h"
#include "config/settings.h"
#include "formats/gbk_text.h"
#include "panel/save_failure.h"
#include "system/build_info.h"
#include "system/system.h"

namespace zevrin {

namespace {

// Ties one drop-down to its entry list, the setting key that stores the choice, and the entry used
// when nothing is stored.
struct ListKey {
  EntryListKind kind;
  const char* key;
  const char* default_entry;
};

// kEndpoint leaves the switch and takes the final return, so every path yields a value, even for a
// number outside the enum.
ListKey KeyOf(SettingList list) {
  switch (list) {
    case SettingList::kKey: return {EntryListKind::kKey, kKeyApiKey, kDefaultKeyEntry};
    case SettingList::kModel: return {EntryListKind::kModel, kKeyModel, kDefaultModelEntry};
    case SettingList::kEndpoint: break;
  }
  return {EntryListKind::kEndpoint, kKeyEndpoint, kDefaultEndpointEntry};
}

constexpr SettingList kLists[] = {SettingList::kKey, SettingList::kModel, SettingList::kEndpoint};

}  // namespace

// Both references are kept, not copied, so the view and the panel state must outlive the
// presenter.
AccountSettingsPresenter::AccountSettingsPresenter(AccountSettingsView& view, PanelState& state)
    : view_(view), state_(state) {}

// Must run before LoadAccountSettings and OnListPicked, which both look entries up in items_.
void AccountSettingsPresenter::FillSettingLists() {
  for (SettingList list : kLists) {
    const ListKey k = KeyOf(list);
    // The enum value is the array index, so a further SettingList value needs a larger items_ and
    // its own place in kLists.
    std::vector<std::string>& items = items_[static_cast<int>(list)];
    items.clear();
    const int n = EntryCount(k.kind);
    // Names count from 1 while list positions count from 0: position 0 holds the entry word
    // followed by "1".
    for (int i = 1; i <= n; ++i) items.push_back(EntryWord(k.kind) + std::to_string(i));
    view_.SetListItems(list, items);
  }
}

void AccountSettingsPresenter::LoadAccountSettings() {
  for (SettingList list : kLists) {
    const ListKey k = KeyOf(list);
    const std::string value = ReadSetting(kRobotConfigFile, state_.current_account, k.key, k.default_entry);
    const std::vector<std::string>& items = items_[static_cast<int>(list)];
    // The setting holds the entry's name, so its position is found by comparing whole strings. A
    // name that matches no item makes no selection call.
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == value) {
        view_.SelectListItem(list, static_cast<int>(i));
        break;
      }
    }
  }
  view_.SetPersona(ReadPersona(state_.current_account));
}

void AccountSettingsPresenter::OnListPicked(SettingList list, int index) {
  const std::vector<std::string>& items = items_[static_cast<int>(list)];
  // Without an account there is no section to write to.
  if (state_.current_account.empty() || index < 0 || index >= static_cast<int>(items.size())) return;
  // Stores the item's text, not its index, because LoadAccountSettings compares text.
  if (!WriteSetting(kRobotConfigFile, state_.current_account, KeyOf(list).key, items[static_cast<std::size_t>(index)]))
    view_.ShowMessage(SettingSaveFailedText(kRobotConfigFile), kSaveFailedTitle);
}

void AccountSettingsPresenter::OnSaveClicked() {
  if (state_.current_account.empty()) return;
  // The box keeps the text either way: a refused save loses nothing typed.
  if (!WritePersona(state_.current_account, view_.Persona()))
    view_.ShowMessage(SettingSaveFailedText(kRobotConfigFile), kSaveFailedTitle);
}

void AccountSettingsPresenter::OnRestoreDefaultsClicked() {
  if (state_.current_account.empty()) return;
  // Keys are deleted one by one with no rollback: if the third fails, the first two stay deleted.
  for (const char* key : {kKeyApiKey, kKeyModel, kKeyEndpoint, kKeyPersona}) {
    if (!DeleteSettingKey(kRobotConfigFile, state_.current_account, key)) {
      // What the page shows stays: it is what the user had, and the file may still hold part of it.
      view_.ShowMessage(SettingSaveFailedText(kRobotConfigFile), kSaveFailedTitle);
      return;
    }
  }
  // With the keys gone, this reads the default entries back into the page.
  LoadAccountSettings();
}

void AccountSettingsPresenter::OnDebugClicked() { view_.OpenDebugWindow(); }

void AccountSettingsPresenter::OnEndpointManagerClicked() { view_.OpenEndpointManager(); }

std::string ExportFileName(std::string_view account, std::string_view nickname) {
  std::string clean;
  for (std::size_t i = 0; i < nickname.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(nickname[i]);
    // A GBK trail byte can equal '\' or '|', so the pair is copied whole before the checks below.
    // A lead byte with nothing after it goes on as a single byte.
    if (gbk::IsLeadByte(c) && i + 1 < nickname.size()) {
      clean.append(nickname.substr(i, 2));  // a double-byte character is never one of the refused
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        // Continues the for loop, dropping the character: account 12345 with nickname "a/b" gives
        // "12345(ab).txt".
        continue;
      default:
        clean.push_back(static_cast<char>(c));
    }
  }
  return std::string(account) + "(" + clean + ").txt";
}

std::string ExportText(std::string_view account, std::string_view nickname, std::string_view persona) {
  std::string text = "机器人名称：";
  text.append(nickname);
  text += "\r\n机器人账号：";
  text.append(account);
  text += "\r\n---------- 人设设置 ----------\r\n人设：";
  text.append(persona);
  return text;
}

// The folder is joined as it stands, so it must end with a separator. The path is set before the
// folder check, so an empty folder still reports a file name, while a missing account leaves it
// untouched.
bool ExportAccountSettings(const PanelState& state, const std::string& folder, std::string* path) {
  if (state.current_account.empty()) return false;
  const std::string nickname = state.CurrentNickname();
  const std::string file = folder + ExportFileName(state.current_account, nickname);
  if (path) *path = file;
  if (folder.empty()) return false;
  // The persona comes from the settings, so text typed on the page but not yet saved is not
  // exported.
  const std::string text = ExportText(state.current_account, nickname, ReadPersona(state.current_account));
  return sys::WriteFileAtomic(file, text);
}

}  // namespace zevrin
