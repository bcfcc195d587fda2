// The 账号配置 page: which endpoint, key and model entry the current account uses, its persona, the
// defaults, the debug and endpoint-manager windows; and the export of the account to the desktop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "panel/panel_state.h"

namespace zevrin {

// The three drop-down lists of the page.
enum class SettingList { kKey, kModel, kEndpoint };  // 组合框1, 组合框2, 组合框3

class AccountSettingsView {
 public:
  virtual ~AccountSettingsView() = default;
  // Replaces the items; setting items or the selection calls nothing back.
  virtual void SetListItems(SettingList list, const std::vector<std::string>& items) = 0;
  virtual void SelectListItem(SettingList list, int index) = 0;
  virtual void SetPersona(const std::string& text) = 0;
  virtual std::string Persona() const = 0;
  // Windows of their own, owned by the panel (modeless).
  virtual void OpenDebugWindow() = 0;
  virtual void OpenEndpointManager() = 0;
  // A message box owned by the panel (a refused write).
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
};

class AccountSettingsPresenter {
 public:
  AccountSettingsPresenter(AccountSettingsView& view, PanelState& state);

  void FillSettingLists();     // from the entry lists' sizes
  void LoadAccountSettings();  // the current account's stored choices and persona

  void OnListPicked(SettingList list, int index);
  void OnSaveClicked();
  void OnRestoreDefaultsClicked();
  void OnDebugClicked();
  void OnEndpointManagerClicked();

 private:
  AccountSettingsView& view_;
  PanelState& state_;
  std::vector<std::string> items_[3];
};

// Writes the current account's name, number and persona (with its line breaks) to
// "<account>(<nickname>).txt" in `folder` (GBK, no byte-order mark, no final line break). False when
// no account is current or the write fails; `path` then names the file it could not write.
bool ExportAccountSettings(const PanelState& state, const std::string& folder, std::string* path = nullptr);
// The file name of the export: the nickname without the characters a file name cannot hold.
std::string ExportFileName(std::string_view account, std::string_view nickname);
// The exported text.
std::string ExportText(std::string_view account, std::string_view nickname, std::string_view persona);

}  // namespace zevrin
