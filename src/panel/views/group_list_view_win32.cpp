// The 聊天设置 page's window: the two switches, the number search, the group table with its menu and
// the rules box.
#include "panel/control_ids.h"
#include "panel/views/extra_controls_win32.h"
#include "panel/views/group_persona_win32.h"
#include "panel/views/panel_pages_win32.h"

namespace zevrin::views {

namespace ids = panel_ids;

// Builds the group page and carries events both ways: a toggle, a typed search, a selected row or
// a save goes straight to the presenter, and the methods below are what it calls to change the
// page. Create must come first, as it fills frame_ and presenter_. The handlers keep a reference
// to the presenter inside the optional, so it must not be emplaced again while the controls live.
// The view itself keeps only the rows, the menu position and the persona window.
void GroupListPageView::Create(HostWindow& page, PanelFrame& frame) {
  frame_ = &frame;
  presenter_.emplace(*this, frame.State(), frame.Services());
  GroupListPresenter& p = *presenter_;

  global_label_.Create(page, "全局设置：", {24, 40, 60, 30});
  private_switch_.Create(page, "私聊开关", {104, 40, 80, 30}, ids::kPrivateSwitch);
  group_switch_.Create(page, "群聊开关", {192, 40, 80, 30}, ids::kGroupSwitch);
  search_label_.Create(page, "群号搜索：", {296, 39, 72, 32});
  search_.Create(page, {352, 40, 300, 32}, ids::kSearch);

  const Rect96 list_box{16, 88, 636, 270};
  list_box_.Create(page, "群聊列表", list_box, ids::kGroupListBox);
  table_.Create(page, Inside(list_box, {22, 35, 592, 211}), ids::kGroupTable,
                {{"ID", 80}, {"群名", 310}, {"群号", 120}, {"本群人设", 70}});

  const Rect96 rules_box{19, 366, 632, 152};
  rules_box_.Create(page, "群设置", rules_box, ids::kRulesBox);
  group_label_.Create(page, "请选择群", Inside(rules_box, {16, 21, 600, 24}), ids::kGroupLabel);
  reply_all_.Create(page, "全部回复", Inside(rules_box, {16, 55, 70, 32}), ids::kReplyAll);
  at_mode_.Create(page, "@模式", Inside(rules_box, {100, 55, 56, 32}), ids::kAtMode);
  prefix_label_.Create(page, "前缀模式", Inside(rules_box, {180, 55, 60, 32}));
  prefix_.Create(page, Inside(rules_box, {245, 55, 120, 32}), ids::kPrefix);
  prefix_hint_.Create(page, "* 前缀为空将关闭前缀模式", Inside(rules_box, {376, 55, 170, 32}));
  save_.Create(page, "保存设置", Inside(rules_box, {256, 106, 120, 32}), ids::kSaveRules);

  private_switch_.on_toggle = [&p](bool on) { p.OnSwitchClicked(ChatSwitch::kPrivate, on); };
  group_switch_.on_toggle = [&p](bool on) { p.OnSwitchClicked(ChatSwitch::kGroup, on); };
  search_.on_change = [&p](const std::string& text) { p.OnSearchChanged(text); };
  table_.on_select = [&p](int row) { p.OnRowSelected(row); };
  table_.on_context_menu = [this, &p](int row, POINT at) {
    // Stored before the presenter runs, because a ShowMenu call made from OnContextMenu opens the
    // menu at this point.
    menu_at_ = at;
    p.OnContextMenu(row);
  };
  // The rule controls have no handlers of their own: ticks and prefix stay in them until the
  // presenter reads them back.
  save_.on_click = [&p] { p.OnSaveClicked(); };
}

void GroupListPageView::SetSwitch(ChatSwitch which, bool on) {
  (which == ChatSwitch::kPrivate ? private_switch_ : group_switch_).SetChecked(on);
}

void GroupListPageView::SetRows(const std::vector<GroupRow>& rows) {
  rows_ = rows;
  // The callback indexes rows_ unchecked, so the count given here and rows_ must change together.
  table_.SetRows(static_cast<int>(rows_.size()), [this](int row, int column) -> std::string {
    const GroupRow& r = rows_[static_cast<std::size_t>(row)];
    switch (column) {
      case 0: return r.id;
      case 1: return r.name;
      case 2: return r.number;
      default: return r.has_persona ? kGroupPersonaMark : "";
    }
  });
}

void GroupListPageView::SetRow(int row, const GroupRow& r) {
  // A row outside the list, such as -1, is ignored.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  rows_[static_cast<std::size_t>(row)] = r;
  ListView_RedrawItems(table_.hwnd(), row, row);
}

int GroupListPageView::ShowMenu(const std::vector<std::string>& items) {
  return ShowPopupMenu(frame_->Window(), items, &menu_at_);
}

void GroupListPageView::OpenGroupPersona(const std::string& account, const GroupRow& group) {
  // The old window must go before the new one opens: its destructor enables the panel again, which
  // would undo the disabling done by the new window.
  persona_window_.reset();
  // Copied because the save callback outlives the `group` reference.
  const std::string number = group.number;
  persona_window_ = OpenGroupPersonaWindow(*frame_, account, group, [this, number] {
    presenter_->OnGroupPersonaSaved(number);
  });
}

void GroupListPageView::ShowMessage(std::string_view text, std::string_view title) {
  AskUser(frame_->Window(), std::string(text), std::string(title), MB_OK | MB_ICONWARNING);
}

void GroupListPageView::SetRules(bool reply_all, bool at_mode, const std::string& prefix) {
  reply_all_.SetChecked(reply_all);
  at_mode_.SetChecked(at_mode);
  prefix_.SetText(prefix);
}

}  // namespace zevrin::views
