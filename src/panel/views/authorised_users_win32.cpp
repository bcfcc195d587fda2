// Win32: the 授权用户 page: the report list, the pop-up menu and the overlay 外形框1.
#include "panel/views/authorised_users_win32.h"

#include "panel/authorised_users.h"
#include "panel/control_ids.h"
#include "panel/views/extra_controls_win32.h"

namespace zevrin::views {
namespace {

namespace ids = panel_ids;

class AuthorisedUsersPage : public PageView, public PanelPage, public AuthorisedUsersView {
 public:
  void Create(HostWindow& page, PanelFrame& frame) override {
    frame_ = &frame;
    list_.Create(page, {18, 35, 640, 488}, ids::kUsersList, {{"序号", 100}, {"授权用户", 160}, {"用户名", 350}});
    // The overlay lies over the list: the list must not paint over it.
    SetWindowLongPtrW(list_.hwnd(), GWL_STYLE, GetWindowLongPtrW(list_.hwnd(), GWL_STYLE) | WS_CLIPSIBLINGS);
    list_.on_context_menu = [this](int, POINT at) {
      menu_at_ = at;
      presenter_.RightClicked();
    };

    HostWindowArgs args;
    args.parent = page.hwnd();
    args.rect = {126, 163, 424, 232};
    args.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_BORDER;  // hidden until 添加授权
    args.background = RGB(240, 244, 250);
    args.id = ids::kUsersOverlay;
    args.dpi = page.Dpi();
    overlay_.Create(args);
    title_.Create(overlay_, "添加授权", {88, 35, 248, 48}, ids::kUsersOverlayTitle, 20, true, true);
    input_.Create(overlay_, {16, 99, 392, 48}, ids::kUsersInput);
    confirm_.Create(overlay_, "确定", {69, 160, 120, 48}, ids::kUsersConfirm);
    back_.Create(overlay_, "返回", {224, 160, 120, 48}, ids::kUsersBack);
    confirm_.on_click = [this] { presenter_.Confirm(); };
    back_.on_click = [this] { presenter_.Back(); };
    // A small dialog: Enter confirms, Esc goes back, Tab stays inside while it shows.
    overlay_.SetModal(true);
    overlay_.on_default = [this] { presenter_.Confirm(); };
    overlay_.on_cancel = [this] { presenter_.Back(); };
  }
  PanelPage* Presenter() override { return this; }
  void OnAccountChanged() override { presenter_.LoadAuthorisedUsers(); }

  void SetRows(const std::vector<Row>& rows) override {
    rows_ = rows;
    list_.SetRows(static_cast<int>(rows_.size()), [this](int r, int c) {
      return r < static_cast<int>(rows_.size()) && c >= 0 && c < 3 ? rows_[r][c] : std::string();
    });
    InvalidateRect(list_.hwnd(), nullptr, TRUE);
  }
  int SelectedRow() override { return list_.Selected(); }
  int ShowMenu(const std::vector<std::string>& items) override {
    return ShowPopupMenu(frame_->Window(), items, &menu_at_);
  }
  void ShowOverlay(bool shown) override {
    if (shown) SetWindowPos(overlay_.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The list beneath is out of reach while the overlay shows.
    list_.SetEnabled(!shown);
    overlay_.SetVisible(shown);
    if (shown) {
      SetFocus(input_.hwnd());
      SendMessageW(input_.hwnd(), EM_SETSEL, 0, -1);
    } else if (IsWindowVisible(list_.hwnd())) {
      SetFocus(list_.hwnd());
    }
  }
  std::string InputText() override { return input_.Text(); }
  void ShowMessage(std::string_view text, std::string_view title) override {
    AskUser(frame_->Window(), std::string(text), std::string(title), MB_OK | MB_ICONINFORMATION);
  }

 private:
  PanelFrame* frame_ = nullptr;
  POINT menu_at_{};  // where the click or the keyboard asked for the menu
  AuthorisedUsersPresenter presenter_{*this, [this] { return frame_->State().current_account; }};
  std::vector<Row> rows_;
  ReportList list_;
  HostWindow overlay_;
  Label title_;
  Edit input_;
  Button confirm_, back_;
};

}  // namespace

std::unique_ptr<PageView> MakeAuthorisedUsersPage() { return std::make_unique<AuthorisedUsersPage>(); }

}  // namespace zevrin::views
