// Win32: the 接口管理 window: three lists side by side, each with its edit and buttons.
#include "panel/views/endpoint_manager_win32.h"

#include "panel/endpoint_manager.h"
#include "panel/views/debug_chat_win32.h"
#include "panel/views/extra_controls_win32.h"

namespace zevrin::views {
namespace {

namespace ids = panel_ids;

// Builds a window that edits three entry lists side by side, with dialogue settings shared below
// them, all driven by one EndpointManagerPresenter. The columns are made in a loop, and their ids
// come from the list number and an offset: list 2 with offset 3 gives kEmListBase + 23, so offsets
// must stay below 10 to keep lists apart. Callbacks pass their EntryListKind, and the presenter
// answers through the view overrides, where At and Input find the column again.
int Id(int list, int offset) { return ids::kEmListBase + 10 * list + offset; }

class EndpointManagerWindow : public OwnedWindow, public EndpointManagerView {
 public:
  explicit EndpointManagerWindow(PanelFrame& frame)
      : frame_(frame), presenter_(*this, [this] {
          // The presenter calls this to pass changes on to the panel's lists and to the open debug
          // windows. It reads frame_, which is declared before presenter_ and so is already set
          // when the presenter is constructed.
          frame_.RefreshSettingLists();
          RefreshDebugChatWindows();
        }) {}

  bool Create() {
    if (!window_.Create(OwnedWindowArgs(frame_, kEndpointManagerTitle, {0, 0, 916, 714}))) return false;
    window_.on_close = [this] { presenter_.CloseRequested(); };
    window_.on_cancel = [this] { presenter_.CloseRequested(); };

    hint_.Create(window_, "账号按编号选用条目（如 接口2）；移动或删除条目会改变编号所指的内容。密钥保存后只显示末四位。",
                 {12, 8, 876, 20}, ids::kEmHint);
    const char* titles[] = {"接口", "密钥", "对话模型"};
    for (int n = 0; n < 3; ++n) {
      Column& c = columns_[n];
      const EntryListKind list = kEntryListKinds[n];
      const int x = 12 + n * 296;
      c.box.Create(window_, titles[n], {x, 32, 284, 352}, Id(n, ids::kEmBox));
      c.rows.Create(window_, {x + 10, 56, 264, 184}, Id(n, ids::kEmRows), true);
      c.rows.on_select = [this, list](int) { presenter_.RowSelected(list); };
      if (list == EntryListKind::kKey) {
        c.key_input.Create(window_, {x + 10, 248, 264, 24}, Id(n, ids::kEmInput));
      } else {
        c.input.Create(window_, {x + 10, 248, 264, 24}, Id(n, ids::kEmInput));
      }
      Input(list).on_return = [this, list] { presenter_.EnterPressed(list); };
      struct {
        Button* button;
        const char* caption;
        int offset;
        Rect96 rect;
        void (EndpointManagerPresenter::*action)(EntryListKind);
      } buttons[] = {
          {&c.add, "添加", ids::kEmAdd, {x + 10, 282, 80, 28}, &EndpointManagerPresenter::Add},
          {&c.change, "修改", ids::kEmChange, {x + 102, 282, 80, 28}, &EndpointManagerPresenter::Change},
          {&c.remove, "删除", ids::kEmDelete, {x + 194, 282, 80, 28}, &EndpointManagerPresenter::Delete},
          {&c.up, "上移", ids::kEmUp, {x + 10, 318, 80, 28}, &EndpointManagerPresenter::MoveUp},
          {&c.down, "下移", ids::kEmDown, {x + 102, 318, 80, 28}, &EndpointManagerPresenter::MoveDown},
      };
      for (auto& b : buttons) {
        b.button->Create(window_, b.caption, b.rect, Id(n, b.offset));
        auto action = b.action;
        b.button->on_click = [this, list, action] { (presenter_.*action)(list); };
      }
    }
    // The [对话] part, five to a row in reading order: field i of kDialogueFields, or (-1 - i) switch
    // i of kDialogueSwitches. The failure hint, the fallbacks and the model's parameters follow.
    constexpr int kGrid[3][5] = {{0, 1, 2, 3, 4}, {5, 6, 7, 8, -3}, {9, 10, -4, -1, -2}};
    dialogue_box_.Create(window_, "对话设置", {12, 392, 876, 226}, ids::kEmDialogueBox);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 5; ++column) {
        const int item = kGrid[row][column], x = 24 + column * 172, y = 414 + row * 34;
        if (item < 0) {
          CheckBox& box = switches_[-1 - item];
          box.Create(window_, kDialogueSwitches[-1 - item].key, {x, y, 160, 24}, ids::kEmSwitchIds[-1 - item]);
          box.on_toggle = [this](bool) { presenter_.DialogueEdited(); };
          continue;
        }
        dialogue_labels_[item].Create(window_, kDialogueFields[item].key, {x, y + 4, 88, 20},
                                      ids::kEmDialogueLabelBase + item);
        dialogue_[item].Create(window_, {x + 90, y, 70, 24}, ids::kEmDialogueBase + item);
      }
    }
    constexpr int kHint = kDialogueFieldCount - 1;
    dialogue_labels_[kHint].Create(window_, kDialogueFields[kHint].key, {24, 520, 84, 20}, ids::kEmDialogueLabelBase + kHint);
    dialogue_[kHint].Create(window_, {112, 516, 764, 24}, ids::kEmDialogueBase + kHint);
    for (Edit& edit : dialogue_) edit.on_change = [this](const std::string&) { presenter_.DialogueEdited(); };
    for (int n = 0; n < 3; ++n) {
      const int x = 24 + n * 172;
      fallback_labels_[n].Create(window_, FallbackKey(kEntryListKinds[n]), {x, 554, 88, 20}, ids::kEmFallbackLabelBase + n);
      fallback_[n].Create(window_, {x + 90, 550, 70, 24}, ids::kEmFallbackBase + n);
      fallback_[n].on_change = [this](const std::string&) { presenter_.DialogueEdited(); };
    }
    // The object of the model selected in the list above.
    parameters_label_.Create(window_, "所选模型参数", {24, 588, 92, 20}, ids::kEmParametersLabel);
    parameters_.Create(window_, {120, 584, 756, 24}, ids::kEmParameters);
    parameters_.on_change = [this](const std::string&) { presenter_.ModelParametersEdited(); };
    // Left of 保存 there is room for one more button.
    status_.Create(window_, "", {12, 634, 460, 24}, ids::kEmStatus);
    // The word filter's own window, owned by the panel like this one.
    content_filter_.Create(window_, "内容过滤…", {580, 628, 100, 32}, ids::kEmContentFilter);
    content_filter_.on_click = [this] { frame_.OpenOwnedWindow(OwnedWindowKind::kContentFilter); };
    save_.Create(window_, "保存", {688, 628, 96, 32}, ids::kEmSave);
    close_.Create(window_, "关闭", {792, 628, 96, 32}, ids::kEmClose);
    save_.on_click = [this] { presenter_.Save(); };
    close_.on_click = [this] { presenter_.CloseRequested(); };

    presenter_.Open();
    AddDialogWindow(window_.hwnd());
    ShowWindow(window_.hwnd(), SW_SHOW);
    return true;
  }
  HWND hwnd() const override { return window_.hwnd(); }

  void SetRows(EntryListKind list, const std::vector<std::string>& rows) override { At(list).rows.SetItems(rows); }
  void SelectRow(EntryListKind list, int row) override { At(list).rows.Select(row); }
  int SelectedRow(EntryListKind list) override { return At(list).rows.Selected(); }
  std::string InputText(EntryListKind list) override { return Input(list).Text(); }
  void SetInputText(EntryListKind list, std::string_view text) override { Input(list).SetText(std::string(text)); }
  void SetDialogueText(int field, std::string_view text) override { dialogue_[field].SetText(std::string(text)); }
  std::string DialogueText(int field) override { return dialogue_[field].Text(); }
  void SetDialogueSwitch(int index, bool on) override { switches_[index].SetChecked(on); }
  bool DialogueSwitchOn(int index) override { return switches_[index].Checked(); }
  void SetFallbackText(EntryListKind list, std::string_view text) override {
    fallback_[static_cast<int>(list)].SetText(std::string(text));
  }
  std::string FallbackText(EntryListKind list) override { return fallback_[static_cast<int>(list)].Text(); }
  void SetModelParametersText(std::string_view text) override { parameters_.SetText(std::string(text)); }
  std::string ModelParametersText() override { return parameters_.Text(); }
  void SetStatus(std::string_view text) override { status_.SetText(std::string(text)); }
  void ShowMessage(std::string_view text, std::string_view title) override {
    AskUser(window_.hwnd(), std::string(text), std::string(title), MB_OK | MB_ICONINFORMATION);
  }
  bool Confirm(std::string_view text, std::string_view title) override { return AskYesNo(window_.hwnd(), text, title); }
  void Close() override { window_.Destroy(); }

 private:
  struct Column {
    GroupBox box;
    ListBox rows;
    Edit input;
    PasswordEdit key_input;
    Button add, change, remove, up, down;
  };
  Column& At(EntryListKind list) { return columns_[static_cast<int>(list)]; }
  Control& Input(EntryListKind list) {
    // The cast gives both branches the common type Control&; PasswordEdit and Edit would otherwise
    // not combine in one conditional expression.
    return list == EntryListKind::kKey ? static_cast<Control&>(At(list).key_input) : At(list).input;
  }

  PanelFrame& frame_;
  EndpointManagerPresenter presenter_;
  HostWindow window_;
  Label hint_, status_;
  Column columns_[3];
  GroupBox dialogue_box_;
  Label dialogue_labels_[kDialogueFieldCount];
  Edit dialogue_[kDialogueFieldCount];
  CheckBox switches_[kDialogueSwitchCount];
  Label fallback_labels_[3];
  Edit fallback_[3];
  Label parameters_label_;
  Edit parameters_;
  Button save_, close_;
  Button content_filter_;
};

}  // namespace

std::unique_ptr<OwnedWindow> MakeEndpointManagerWindow(PanelFrame& frame) { return MakeOwnedWindow<EndpointManagerWindow>(frame); }

}  // namespace zevrin::views
