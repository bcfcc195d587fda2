// The settings window: navigation column, account bar, tab strip with the seven pages, its loop.
#include "panel/views/panel_window_win32.h"

#include "panel/control_ids.h"
#include "panel/views/dialog_keys_win32.h"
#include "system/build_info.h"
#include "system/system.h"

namespace zevrin::views {

namespace ids = panel_ids;

namespace {

// Equals the right edge of the tab strip that Build places: 213 + 676 = 889.
constexpr int kPanelWidth = 889;
constexpr int kPanelDesignHeight = 720;
constexpr COLORREF kPanelBackground = RGB(246, 248, 252);

struct NavEntry {
  const char* caption;
  Rect96 rect;
  NavButton button;
  int id;
};

// Build creates nav_[i] from entry i, so the order here is also the order of creation, and the
// first entry is the button that gets the focus when Run starts.
constexpr NavEntry kNav[8] = {
    {"插件首页", {20, 169, 170, 50}, NavButton::kFront, ids::kNavFront},
    {"插件设置", {20, 226, 170, 50}, NavButton::kSettings, ids::kNavSettings},
    {"人设设置", {20, 281, 170, 55}, NavButton::kPersona, ids::kNavPersona},
    {"自定义API", {20, 343, 170, 55}, NavButton::kCustomApi, ids::kNavCustomApi},
    {"授权用户", {20, 405, 170, 55}, NavButton::kUsers, ids::kNavUsers},
    {"关于我们", {19, 469, 170, 55}, NavButton::kAbout, ids::kNavAbout},
    {"为爱发电", {20, 535, 170, 55}, NavButton::kDonate, ids::kNavDonate},
    {"使用统计", {20, 597, 170, 55}, NavButton::kUsage, ids::kNavUsage},
};

// Indexed by page number, so the order must be that of the views array in Build; the names serve
// both as tab captions and as page window titles.
const char* const kPageNames[kPageCount] = {"首页", "账号配置", "聊天设置", "自定义API", "授权用户", "关于我们", "为爱发电", "使用统计"};

}  // namespace

PanelWindowView::PanelWindowView(PanelServices& services) : services_(services) {}

// The panel's own windows go first: they are owned by the panel window and were made with a
// reference to this object as their frame.
PanelWindowView::~PanelWindowView() {
  owned_.clear();
  window_.Destroy();
}

// Creates the window, its controls, the pages and finally the presenter, which needs the pages'
// presenters. Callbacks set before that look presenter_ up only when they run. If a window cannot
// be created the presenter stays empty, and Run then returns at once.
bool PanelWindowView::Build() {
  HostWindowArgs args;
  args.rect = {0, 0, kPanelWidth, kPanelDesignHeight};
  args.title = kPanelTitle;
  args.style = WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_SYSMENU;
  args.ex_style = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
  args.background = kPanelBackground;
  if (!window_.Create(args)) return false;
  // A caption-less window: its empty areas drag it.
  window_.is_drag_area = [](POINT) { return true; };
  window_.on_close = [this] {
    // A close request may arrive while Build is still working and no presenter exists; then the
    // flag alone is set.
    if (presenter_) {
      presenter_->OnCloseClicked();
    } else {
      closed_ = true;
    }
  };

  nav_box_.Create(window_, "", {0, -7, 216, 679}, ids::kNavBox);
  account_box_.Create(window_, "", {214, -7, 680, 134}, ids::kAccountBox);
  logo_.Create(window_, {25, 19, 152, 144}, ids::kLogo);
  logo_.SetResourceImage(kArtLogo);
  for (int i = 0; i < static_cast<int>(std::size(kNav)); ++i) {
    nav_[i].Create(window_, kNav[i].caption, kNav[i].rect, kNav[i].id, 15);
    // Copied per button, so that each callback keeps its own value after the loop has moved on.
    const NavButton b = kNav[i].button;
    nav_[i].on_click = [this, b] { presenter_->OnNavButton(b); };
  }

  const Rect96 bar{214, -7, 680, 134};
  avatar_.Create(window_, Inside(bar, {14, 27, 80, 80}), ids::kAvatar);
  nickname_.Create(window_, "账号昵称", Inside(bar, {138, 47, 136, 24}), ids::kNickname, 15, true);
  accounts_.Create(window_, Inside(bar, {126, 89, 160, 20}), ids::kAccountList);
  accounts_.on_select = [this](int i) { presenter_->OnAccountPicked(i); };
  export_.Create(window_, "导出当前账号配置", Inside(bar, {304, 44, 98, 74}), ids::kExport);
  // The style is added after creation so that the long caption can break into several lines on the
  // narrow button.
  SetWindowLongPtrW(export_.hwnd(), GWL_STYLE, GetWindowLongPtrW(export_.hwnd(), GWL_STYLE) | BS_MULTILINE);
  export_.on_click = [this] { presenter_->OnExportClicked(); };
  minimise_.Create(window_, "-", Inside(bar, {517, -1, 80, 32}), ids::kMinimise, 16);
  minimise_.on_click = [this] { presenter_->OnMinimiseClicked(); };
  close_.Create(window_, "X", Inside(bar, {597, -1, 80, 32}), ids::kClose, 16);
  close_.on_click = [this] { presenter_->OnCloseClicked(); };

  tabs_.Create(window_, {213, 113, 676, 558}, ids::kTabs,
               std::vector<std::string>(std::begin(kPageNames), std::end(kPageNames)));
  // A tab picked directly only switches the page windows; it does not go through the presenter.
  tabs_.on_select = [this](int page) { ShowPageWindow(page); };

  // Pages are siblings of the tab strip above it in the z-order. They cover the whole strip, so its
  // tabs stay hidden (the side buttons navigate) and page positions are relative to its corner.
  const PixelRect area = window_.Scaled({213, 113, 676, 558});
  // The null places belong to pages that come from factories and are filled just below. One that
  // stays null still gets its host window in the loop, so pages_ can be used with every page
  // number.
  PageView* views[kPageCount] = {&front_, &account_settings_, &chat_settings_, nullptr, nullptr, &about_, &donation_, nullptr};
  if (PageViewFactory f = CustomApiPageFactory()) custom_api_ = f();
  if (PageViewFactory f = AuthorisedUsersPageFactory()) authorised_users_ = f();
  views[kPageCustomApi] = custom_api_.get();
  views[kPageAuthorisedUsers] = authorised_users_.get();
  if (PageViewFactory f = UsagePageFactory()) usage_ = f();
  views[kPageUsage] = usage_.get();
  for (int i = 0; i < kPageCount; ++i) {
    HostWindowArgs page;
    page.parent = window_.hwnd();
    page.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    page.title = kPageNames[i];
    page.id = ids::kPageBase + i;
    page.dpi = window_.Dpi();
    if (!pages_[i].Create(page)) return false;
    // HWND_TOP lifts the page above its sibling, the tab strip. The area is already scaled to
    // pixels, from the same rectangle as the strip.
    SetWindowPos(pages_[i].hwnd(), HWND_TOP, area.x, area.y, area.width, area.height, SWP_NOACTIVATE);
    // The page receives this window as its frame while presenter_ is still empty, so during its
    // Create it can use the state and services but must not trigger the panel's callbacks.
    if (views[i]) views[i]->Create(pages_[i], *this);
  }
  front_.on_group_link = [this] { presenter_->OnGroupLinkClicked(); };

  PanelPages slots;
  // Valid only now, as the page's presenter must exist before presenter() is called.
  slots.account_settings = &account_settings_.presenter();
  slots.chat_settings = &chat_settings_.presenter();
  slots.custom_api = custom_api_ ? custom_api_->Presenter() : nullptr;
  slots.authorised_users = authorised_users_ ? authorised_users_->Presenter() : nullptr;
  slots.usage = usage_ ? usage_->Presenter() : nullptr;
  presenter_.emplace(*this, state_, services_, slots);
  ShowPageWindow(kPageFront);
  return true;
}

// Opens the presenter, shows the window and pumps messages until something sets closed_, the
// window disappears or PumpMessages returns false. If Open already led to Close, the window is
// never shown and only the cleanup runs.
void PanelWindowView::Run() {
  if (!presenter_) return;
  presenter_->Open();
  if (!closed_) {
    ShowWindow(window_.hwnd(), SW_SHOW);
    SetForegroundWindow(window_.hwnd());
    AddDialogWindow(window_.hwnd());
    // Keyboard users start where the window's reading order starts.
    SetFocus(nav_[0].hwnd());
    while (!closed_ && IsWindow(window_.hwnd())) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      if (!PumpMessages()) break;
    }
  }
  owned_.clear();
  window_.Destroy();
}

void PanelWindowView::ShowPage(int page) {
  tabs_.Select(page);
  // Called directly, so the page changes whether or not selecting the tab from code reports back
  // through on_select.
  ShowPageWindow(page);
}

// Hides the other pages before showing the chosen one, so two never overlap. A number out of
// range, such as -1, hides them all and shows none.
void PanelWindowView::ShowPageWindow(int page) {
  for (int i = 0; i < kPageCount; ++i) {
    if (i != page) pages_[i].SetVisible(false);
  }
  if (page >= 0 && page < kPageCount) pages_[page].SetVisible(true);
}

void PanelWindowView::SetHeight(int height) {
  RECT rc{};
  GetWindowRect(window_.hwnd(), &rc);
  // The current width is already in screen pixels and is passed back unchanged; only the new
  // height is scaled to the window's DPI.
  SetWindowPos(window_.hwnd(), nullptr, 0, 0, rc.right - rc.left, ScaleToDpi(height, window_.Dpi()),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PanelWindowView::Minimise() { ShowWindow(window_.hwnd(), SW_MINIMIZE); }

// Only sets the flag. The windows are destroyed in Run after its loop ends, so a button's click
// handler can return before its button goes away.
void PanelWindowView::Close() { closed_ = true; }

bool PanelWindowView::AskOkCancel(const std::string& text) {
  return MessageBoxW(window_.hwnd(), Wide(text).c_str(), nullptr, MB_OKCANCEL) == IDOK;
}

void PanelWindowView::OpenInBrowser(const std::string& url) { sys::OpenInBrowser(url); }

// Keeps at most one window per kind. A living one is restored if minimised and brought forward. If
// the user has closed it, its handle is no longer a window, and the slot is filled with a new one.
void PanelWindowView::OpenOwnedWindow(OwnedWindowKind kind) {
  std::unique_ptr<OwnedWindow>& slot = owned_[kind];
  if (slot && IsWindow(slot->hwnd())) {
    ShowWindow(slot->hwnd(), SW_SHOWNORMAL);
    SetForegroundWindow(slot->hwnd());
    return;
  }
  OwnedWindowFactory factory = OwnedWindowFactoryFor(kind);
  slot = factory ? factory(*this) : nullptr;
  // The slot stays empty when the kind has no factory or the window could not be created.
  if (!slot || !slot->hwnd()) return;
  AddDialogWindow(slot->hwnd());
  // A window that put the focus nowhere of its own gets it on its first control, as a dialog does.
  HWND focus = GetFocus();
  // Focus on a control inside the new window is left alone; focus on the window itself or anywhere
  // else moves to the first tab stop.
  if (focus != slot->hwnd() && IsChild(slot->hwnd(), focus)) return;
  const std::vector<HWND> stops = TabOrder(slot->hwnd());
  if (!stops.empty()) SetFocus(stops.front());
}

void PanelWindowView::RefreshSettingLists() {
  // The lists are filled before the account's choices are loaded, as a choice can only be shown
  // among entries that are already there.
  account_settings_.presenter().FillSettingLists();
  account_settings_.presenter().LoadAccountSettings();
}

// ---- Loading window

bool LoadingWindowView::Create() {
  HostWindowArgs args;
  args.rect = {0, 0, 918, 474};
  args.title = kLoadingTitle;
  args.style = WS_POPUP | WS_BORDER;
  args.ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  if (!window_.Create(args)) return false;
  picture_.Create(window_, {8, 8, 712, 360});
  picture_.SetResourceImage(kArtLoading);
  text_.Create(window_, "插件正在载入中...", {248, 392, 380, 58}, ids::kLoadingText, 24, true, true);
  notice_.Create(window_,
                 std::string("ZevrinGPT 由 ") + kAuthorName +
                     " 制作，免费提供给大家使用。\r\n\r\n如果你是付费得到的，请向卖家退款。",
                 {728, 12, 180, 200}, 0, 13, false, false, Label::kWrapping);
  contact_.Create(window_, std::string("联系作者：") + kMakerContact + "\r\n问题与建议欢迎反馈。", {728, 240, 184, 112},
                  0, 13, false, false, Label::kWrapping);
  // Shown without activation, so the loading window does not take the keyboard from the program in
  // use. UpdateWindow then paints it directly, without waiting for a message loop.
  ShowWindow(window_.hwnd(), SW_SHOWNOACTIVATE);
  UpdateWindow(window_.hwnd());
  return true;
}

}  // namespace zevrin::views
