// Win32: the 本群人设 window: the group's persona in a multi-line box, 保存 and 关闭. The panel is
// disabled while it shows, as under a dialog box, and gets the focus back where it was.
#include "panel/views/group_persona_win32.h"

#include "panel/group_persona.h"
#include "panel/views/extra_controls_win32.h"

namespace zevrin::views {
namespace {

namespace ids = panel_ids;

class GroupPersonaWindow : public OwnedWindow, public GroupPersonaView {
 public:
  GroupPersonaWindow(PanelFrame& frame, const std::string& account, const GroupRow& group,
                     std::function<void()> saved)
      : frame_(frame), presenter_(*this, account, group.number, group.name, std::move(saved)) {}
  ~GroupPersonaWindow() override {
    window_.on_destroyed = nullptr;
    window_.Destroy();
    GiveBackOwner();
  }

  bool Create() {
    owner_ = frame_.Window();
    return_focus_ = GetFocus();
    HostWindowArgs args = OwnedWindowArgs(frame_, kGroupPersonaTitle, {0, 0, 480, 372});
    args.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;  // a dialog: no minimise box
    args.ex_style = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
    if (!window_.Create(args)) return false;
    window_.on_close = [this] { presenter_.CloseRequested(); };
    window_.on_cancel = [this] { presenter_.CloseRequested(); };
    // Destroyed by its owner going (the panel closing): the owner's state no longer matters, but
    // nothing must stay disabled.
    window_.on_destroyed = [this] { GiveBackOwner(); };

    heading_.Create(window_, "", {12, 10, 440, 22}, ids::kGpHeading);
    text_.Create(window_, {12, 38, 440, 210}, ids::kGpText, Edit::kMultiLine);
    hint_.Create(window_, "只对本账号在这个群里的回答有效；留空则用账号的人设。可以写多行。", {12, 254, 440, 22},
                 ids::kGpHint);
    save_.Create(window_, "保存", {252, 288, 96, 32}, ids::kGpSave);
    close_.Create(window_, "关闭", {356, 288, 96, 32}, ids::kGpClose);
    save_.on_click = [this] { presenter_.Save(); };
    close_.on_click = [this] { presenter_.CloseRequested(); };

    presenter_.Open();
    AddDialogWindow(window_.hwnd());
    if (owner_) EnableWindow(owner_, FALSE);
    ShowWindow(window_.hwnd(), SW_SHOW);
    SetFocus(text_.hwnd());
    const int end = GetWindowTextLengthW(text_.hwnd());
    SendMessageW(text_.hwnd(), EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    return true;
  }
  HWND hwnd() const override { return window_.hwnd(); }

  void SetHeading(const std::string& text) override { heading_.SetText(text); }
  void SetPersonaText(const std::string& text) override { text_.SetText(WithCrLf(text)); }
  std::string PersonaText() const override { return text_.Text(); }
  void ShowMessage(std::string_view text, std::string_view title) override {
    AskUser(window_.hwnd(), std::string(text), std::string(title), MB_OK | MB_ICONWARNING);
  }
  bool Confirm(std::string_view text, std::string_view title) override { return AskYesNo(window_.hwnd(), text, title); }
  void Close() override {
    // The owner first: a window destroyed while its owner is disabled hands the activation elsewhere.
    GiveBackOwner();
    window_.Destroy();
    if (owner_ && IsWindow(owner_)) {
      SetActiveWindow(owner_);
      if (return_focus_ && IsWindow(return_focus_) && IsWindowVisible(return_focus_)) SetFocus(return_focus_);
    }
  }

 private:
  void GiveBackOwner() {
    if (owner_ && IsWindow(owner_)) EnableWindow(owner_, TRUE);
  }

  PanelFrame& frame_;
  HWND owner_ = nullptr;
  HWND return_focus_ = nullptr;
  GroupPersonaPresenter presenter_;
  HostWindow window_;
  Label heading_, hint_;
  Edit text_;
  Button save_, close_;
};

}  // namespace

std::unique_ptr<OwnedWindow> OpenGroupPersonaWindow(PanelFrame& frame, const std::string& account,
                                                    const GroupRow& group, std::function<void()> saved) {
  return MakeOwnedWindow<GroupPersonaWindow>(frame, account, group, std::move(saved));
}

}  // namespace zevrin::views
