// The 聊天设置 page: the account's private and group chat switches, its groups from the host, the
// number search and the three reply rules of a group.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "panel/panel_state.h"

namespace zevrin {

struct GroupRow {
  std::string id;      // row number from 1
  std::string name;
  std::string number;  // group number in decimal
};

enum class ChatSwitch { kPrivate, kGroup };

class GroupListView {
 public:
  virtual ~GroupListView() = default;
  // Setters call nothing back.
  virtual void SetSwitch(ChatSwitch which, bool on) = 0;
  virtual void SetRows(const std::vector<GroupRow>& rows) = 0;  // replaces every row in one batch
  virtual void SelectRow(int row) = 0;                          // and scrolls it into view
  virtual void SetRules(bool reply_all, bool at_mode, const std::string& prefix) = 0;
  virtual bool ReplyAllTicked() const = 0;
  virtual bool AtModeTicked() const = 0;
  virtual std::string PrefixText() const = 0;
  // A message box owned by the panel (a refused write).
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
};

class GroupListPresenter {
 public:
  GroupListPresenter(GroupListView& view, PanelState& state, PanelServices& services);

  void LoadChatSwitches();
  void LoadGroupList();

  void OnSwitchClicked(ChatSwitch which, bool ticked);
  void OnSearchChanged(const std::string& text);
  void OnRowSelected(int row);  // -1: none
  void OnSaveClicked();

  int SelectedRow() const { return selected_; }
  const std::vector<GroupRow>& Rows() const { return rows_; }

 private:
  GroupListView& view_;
  PanelState& state_;
  PanelServices& services_;
  std::vector<GroupRow> rows_;
  int selected_ = -1;
};

}  // namespace zevrin
