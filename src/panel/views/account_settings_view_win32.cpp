// The 账号配置 page's window: three entry lists, the persona box and its buttons.
#include "panel/control_ids.h"
#include "panel/views/panel_pages_win32.h"
#include "system/build_info.h"

namespace zevrin::views {

namespace ids = panel_ids;

// The presenter is emplaced before any control exists because the handlers below keep a reference
// to the object inside presenter_; emplacing it again would leave them with a dead one. frame_ is
// set first too, since the presenter's requests come back through it to open windows and show
// messages.
void AccountSettingsPageView::Create(HostWindow& page, PanelFrame& frame) {
  frame_ = &frame;
  presenter_.emplace(*this, frame.State());
  AccountSettingsPresenter& p = *presenter_;

  advert_.Create(page, std::string("定制专属人设请联系：") + kMakerContact, {32, 35, 256, 24}, ids::kPersonaAdvert);
  // The labels reach their drop-down lists: at this font "密钥：" is wider than 30 pixels.
  key_label_.Create(page, "密钥：", {310, 33, 50, 30});
  // Heights given to a drop-down are those of the closed field: DropDown::Create adds 200 for the
  // opened list, so 20 here becomes 220 before scaling.
  keys_.Create(page, {360, 38, 230, 20}, ids::kKeyList);
  model_label_.Create(page, "模型：", {310, 83, 50, 30});
  models_.Create(page, {360, 88, 230, 30}, ids::kModelList);
  endpoint_label_.Create(page, "接口：", {14, 88, 50, 30});
  endpoints_.Create(page, {64, 88, 230, 20}, ids::kEndpointList);
  persona_label_.Create(page, "人设：", {14, 133, 50, 30});
  persona_.Create(page, {64, 135, 526, 201}, ids::kPersona, Edit::kMultiLine);
  hint_.Create(page, "数据自动保存，不填为默认值", {42, 381, 224, 32}, ids::kPersonaHint);
  restore_.Create(page, "恢复默认", {306, 380, 150, 40}, ids::kRestoreDefaults);
  save_.Create(page, "保存配置", {467, 380, 150, 40}, ids::kSavePersona);
  endpoint_manager_.Create(page, "接口管理", {232, 448, 150, 40}, ids::kEndpointManager);
  debug_.Create(page, "调试", {392, 448, 150, 40}, ids::kDebug);

  // These fire only for the user's picks. Filling or selecting from code is muted inside DropDown,
  // so the presenter can set a list without being called back.
  keys_.on_select = [&p](int i) { p.OnListPicked(SettingList::kKey, i); };
  models_.on_select = [&p](int i) { p.OnListPicked(SettingList::kModel, i); };
  endpoints_.on_select = [&p](int i) { p.OnListPicked(SettingList::kEndpoint, i); };
  restore_.on_click = [&p] { p.OnRestoreDefaultsClicked(); };
  save_.on_click = [&p] { p.OnSaveClicked(); };
  debug_.on_click = [&p] { p.OnDebugClicked(); };
  endpoint_manager_.on_click = [&p] { p.OnEndpointManagerClicked(); };
}

// The endpoint case leaves the switch for the final return, so a value outside the enum also
// yields a real control.
DropDown& AccountSettingsPageView::List(SettingList list) {
  switch (list) {
    case SettingList::kKey: return keys_;
    case SettingList::kModel: return models_;
    case SettingList::kEndpoint: break;
  }
  return endpoints_;
}

// Refilling drops the old selection, so SelectListItem has to come after this call, not before it.
void AccountSettingsPageView::SetListItems(SettingList list, const std::vector<std::string>& items) {
  List(list).SetItems(items);
}

// An index of -1 leaves the list with nothing selected.
void AccountSettingsPageView::SelectListItem(SettingList list, int index) { List(list).Select(index); }

void AccountSettingsPageView::OpenDebugWindow() { frame_->OpenOwnedWindow(OwnedWindowKind::kDebugChat); }

void AccountSettingsPageView::OpenEndpointManager() {
  frame_->OpenOwnedWindow(OwnedWindowKind::kEndpointManager);
}

}  // namespace zevrin::views

namespace zevrin::views {

// Returns only once the user has closed the box; the panel's window owns it and takes no input
// until then.
void AccountSettingsPageView::ShowMessage(std::string_view text, std::string_view title) {
  AskUser(frame_->Window(), std::string(text), std::string(title), MB_OK | MB_ICONWARNING);
}

}  // namespace zevrin::views
