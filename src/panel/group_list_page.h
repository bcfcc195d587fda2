// The 聊天设置 page: the account's private and group chat switches, its groups from the host, the
// number search, the three reply rules of a group and the menu that opens its own persona.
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
  bool has_persona = false;  // the group has its own persona for the account
};

// What the list's persona column shows for a group with its own persona.
inline constexpr char kGroupPersonaMark[] = "已设置";
// The group list's pop-up menu.
inline constexpr char kMenuGroupPersona[] = "本群人设…";

enum class ChatSwitch { kPrivate, kGroup };

class GroupListView {
 public:
  virtual ~GroupListView() = default;
  // Setters call nothing back.
  virtual void SetSwitch(ChatSwitch which, bool on) = 0;
  virtual void SetRows(const std::vector<GroupRow>& rows) = 0;  // replaces every row in one batch
  virtual void SelectRow(int row) = 0;                          // and scrolls it into view
  virtual void SetRow(int row, const GroupRow& r) = 0;         // one row's texts changed
  virtual void SetRules(bool reply_all, bool at_mode, const std::string& prefix) = 0;
  virtual bool ReplyAllTicked() const = 0;
  virtual bool AtModeTicked() const = 0;
  virtual std::string PrefixText() const = 0;
  // A message box owned by the panel (a refused write).
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
  // The pop-up menu where the user asked for it; the chosen item's index, -1 when dismissed.
  virtual int ShowMenu(const std::vector<std::string>& items) = 0;
  // The 本群人设 window of the group for the account, modal over the panel. When it saved, the view
  // calls OnGroupPersonaSaved.
  virtual void OpenGroupPersona(const std::string& account, const GroupRow& group) = 0;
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
  // A right click on the list or its menu keys; `row` is the row it is about (-1: none).
  void OnContextMenu(int row);
  // The group's persona was saved: its row shows whether it has one now.
  void OnGroupPersonaSaved(const std::string& group);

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
