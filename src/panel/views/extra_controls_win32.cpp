// List box, password edit, Enter edit, appending to an edit, and the pop-up menu.
#include "panel/views/extra_controls_win32.h"

#include "panel/views/dialog_keys_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>

namespace zevrin::views {

// ---- ListBox

ListBox::~ListBox() {
  // The subclass holds a raw pointer to this object, so it is removed before the object goes; a
  // later message would otherwise reach a dead ListBox. IsWindow covers a list box that was
  // already destroyed together with its parent.
  if (hwnd_ && IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, &ListBox::Subclass, 0);
}

// The subclass is installed only once the control exists, and it carries the address of this
// object, so a created ListBox must stay where it is in memory.
bool ListBox::Create(HostWindow& parent, const Rect96& rect, int id, bool horizontal_scroll) {
  DWORD style = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP;
  if (horizontal_scroll) style |= WS_HSCROLL;
  if (!CreateControl(parent, L"LISTBOX", "", style, WS_EX_CLIENTEDGE, rect, id)) return false;
  SetWindowSubclass(hwnd_, &ListBox::Subclass, 0, reinterpret_cast<DWORD_PTR>(this));
  return true;
}

// Refills the list with suppress_ set, so that no notification during the refill reaches
// on_select, and with drawing off, so that the entries do not flicker in one by one. Each text is
// measured as it is added, because a list box does not work out its horizontal scroll range
// itself.
void ListBox::SetItems(const std::vector<std::string>& items) {
  suppress_ = true;
  SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
  int widest = 0;
  HDC dc = GetDC(hwnd_);
  // A DC from GetDC starts with the system font. The widths are right only with the control's own
  // font selected, and the old font goes back before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)));
  for (const std::string& item : items) {
    const std::wstring w = Wide(item);
    SendMessageW(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    SIZE size{};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  // The scroll range is the widest text plus 8 pixels of air: a longest entry of 300 pixels gives
  // 308, an empty list gives 8.
  SendMessageW(hwnd_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
  SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
  // Turning WM_SETREDRAW back on does not repaint what changed meanwhile, so the whole list is
  // invalidated.
  InvalidateRect(hwnd_, nullptr, TRUE);
  suppress_ = false;
}

void ListBox::Select(int index) {
  suppress_ = true;
  SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  suppress_ = false;
}

// LB_GETCURSEL answers LB_ERR, which is -1, when nothing is selected; that is the same value
// Select takes for "none".
int ListBox::Selected() const { return static_cast<int>(SendMessageW(hwnd_, LB_GETCURSEL, 0, 0)); }

void ListBox::OnCommand(int code) {
  if (code == LBN_SELCHANGE && !suppress_ && on_select) on_select(Selected());
}

// Finds a screen point for a menu that has no mouse position: just inside the left edge and at the
// bottom of the selected item. Without a selection, or when the item's rectangle cannot be read, p
// keeps the client area's top left corner.
void ListBox::OnKeyboardMenu() {
  if (!on_context_menu) return;
  POINT p{0, 0};
  const int item = Selected();
  RECT r{};
  if (item >= 0 && SendMessageW(hwnd_, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
    p = {r.left + ScaleToDpi(8, parent_ ? parent_->Dpi() : kDesignDpi), r.bottom};
  ClientToScreen(hwnd_, &p);
  on_context_menu(p);
}

LRESULT CALLBACK ListBox::Subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<ListBox*>(data);
  if (msg == WM_CONTEXTMENU && self->on_context_menu) {
    // WM_CONTEXTMENU carries signed 16-bit screen coordinates. The casts keep the sign for a
    // monitor left of or above the primary one: a low word of 0xFFF6 becomes -10, not 65526. The
    // pair -1, -1 means that the keyboard asked for the menu.
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    if (p.x == -1 && p.y == -1) {
      self->OnKeyboardMenu();  // from the keyboard outside the dialog loop
    } else {
      self->on_context_menu(p);
    }
    // Answered here, so the default handling does not pass the message on to the parent.
    return 0;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

// ---- PasswordEdit

bool PasswordEdit::Create(HostWindow& parent, const Rect96& rect, int id) {
  return CreateControl(parent, L"EDIT", "", ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, WS_EX_CLIENTEDGE, rect, id);
}

// ---- EnterEdit

EnterEdit::~EnterEdit() {
  if (hwnd_ && IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, &EnterEdit::Subclass, 0);
}

bool EnterEdit::Create(HostWindow& parent, const Rect96& rect, int id) {
  // Without ES_AUTOHSCROLL a multi-line edit wraps long text at its right border. ES_WANTRETURN is
  // left out, since Subclass claims Enter itself.
  if (!CreateControl(parent, L"EDIT", "", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
                     WS_EX_CLIENTEDGE, rect, id))
    return false;
  SetWindowSubclass(hwnd_, &EnterEdit::Subclass, 0, reinterpret_cast<DWORD_PTR>(this));
  return true;
}

LRESULT CALLBACK EnterEdit::Subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<EnterEdit*>(data);
  switch (msg) {
    // The dialog manager asks with the pending message in lp, or with null for a general question.
    // Only the Enter key press gets the extra flag, so Tab and the other keys keep their usual
    // dialog meaning.
    case WM_GETDLGCODE:
      // Enter is ours, not the dialog manager's default button.
      if (lp && reinterpret_cast<MSG*>(lp)->message == WM_KEYDOWN && reinterpret_cast<MSG*>(lp)->wParam == VK_RETURN)
        return DLGC_WANTALLKEYS | DefSubclassProc(hwnd, msg, wp, lp);
      break;
    case WM_KEYDOWN:
      if (wp == VK_RETURN) {
        // Enter is swallowed even when no handler is set.
        if (self->on_enter) self->on_enter();
        return 0;
      }
      break;
    case WM_CHAR:
      // TranslateMessage turns the key press into a separate WM_CHAR, so stopping WM_KEYDOWN alone
      // would still let the break in. Enter arrives as '\r', Ctrl+Enter as '\n'.
      if (wp == '\r' || wp == '\n') return 0;  // no line break, no beep
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

// ---- Transcript

namespace {
constexpr int kBarWidth96 = 17;
// From the WM_APP range, which the system's own control classes do not use.
constexpr UINT kSyncBarMessage = WM_APP + 0x51;  // posted to the edit itself
}  // namespace

Transcript::~Transcript() {
  if (hwnd_ && IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, &Transcript::Subclass, 0);
}

// Splits the rectangle between the edit and its bar: a width of 300 gives 283 for the text and 17
// for the bar. SyncBar needs both windows, so it runs last; the shown_ values start at -1, so this
// first call always fills the bar.
bool Transcript::Create(HostWindow& parent, const Rect96& rect, int id, int bar_id) {
  const Rect96 text{rect.x, rect.y, rect.width - kBarWidth96, rect.height};
  if (!CreateControl(parent, L"EDIT", "", ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_TABSTOP,
                     WS_EX_CLIENTEDGE, text, id))
    return false;
  SendMessageW(hwnd_, EM_SETLIMITTEXT, 0, 0);  // 0: as much as the system allows
  if (!bar_.Create(parent, {rect.x + rect.width - kBarWidth96, rect.y, kBarWidth96, rect.height}, bar_id)) return false;
  SetWindowSubclass(hwnd_, &Transcript::Subclass, 0, reinterpret_cast<DWORD_PTR>(this));
  SyncBar();
  return true;
}

bool Transcript::Bar::Create(HostWindow& parent, const Rect96& rect, int id) {
  return CreateControl(parent, L"SCROLLBAR", "", SBS_VERT, 0, rect, id);
}

// A position past the end selects the end; no need to ask for the length first.
void Transcript::Append(const std::string& gbk) { ReplaceFrom(INT_MAX, gbk); }

void Transcript::ReplaceFrom(int from, const std::string& gbk) {
  appending_ = true;
  SendMessageW(hwnd_, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(INT_MAX));
  SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Wide(gbk).c_str()));
  SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
  appending_ = false;
  // The bar follows from the message loop, so that the text is shown first.
  if (!sync_posted_) sync_posted_ = PostMessageW(hwnd_, kSyncBarMessage, 0, 0) != FALSE;
}

// Divides the height of the edit's formatting rectangle by the height of its font. A rectangle of
// 200 pixels and a font of 16 give 12, as a partly visible line does not count. The inner max
// prevents a division by zero, the outer one keeps a page at one line or more.
int Transcript::VisibleLines() const {
  RECT area{};
  SendMessageW(hwnd_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  return std::max(1, static_cast<int>(area.bottom - area.top) / std::max(1, static_cast<int>(tm.tmHeight)));
}

// Compares the edit's line count and first visible line with what the bar last showed and returns
// early when both are the same, which keeps the many calls from Subclass cheap. The page size is
// measured on the first call and then kept.
void Transcript::SyncBar() {
  const int lines = static_cast<int>(SendMessageW(hwnd_, EM_GETLINECOUNT, 0, 0));
  const int first = static_cast<int>(SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0));
  if (shown_page_ < 0) shown_page_ = VisibleLines();
  if (lines == shown_lines_ && first == shown_first_) return;
  shown_lines_ = lines;
  shown_first_ = first;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  // nMax is inclusive, and the bar stops at nMax - nPage + 1. With 100 lines and a page of 12 the
  // range is 0 to 99 and the last position 88, the same limit that Scroll uses.
  // SIF_DISABLENOSCROLL greys the bar out instead of hiding it when all lines fit.
  info.nMax = std::max(0, lines - 1);
  info.nPage = static_cast<UINT>(shown_page_);
  info.nPos = first;
  // No redraw here: the bar paints with the window's next paint, after the text it follows.
  SetScrollInfo(bar_.hwnd(), SB_CTL, &info, FALSE);
  InvalidateRect(bar_.hwnd(), nullptr, FALSE);
}

void Transcript::Scroll(int code) {
  const int lines = static_cast<int>(SendMessageW(hwnd_, EM_GETLINECOUNT, 0, 0));
  const int first = static_cast<int>(SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0));
  const int page = std::max(1, shown_page_);
  int target = first;
  switch (code) {
    case SB_LINEUP: target = first - 1; break;
    case SB_LINEDOWN: target = first + 1; break;
    case SB_PAGEUP: target = first - page; break;
    case SB_PAGEDOWN: target = first + page; break;
    case SB_TOP: target = 0; break;
    case SB_BOTTOM: target = lines; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      // The thumb position is read from the bar because the scroll message itself carries only 16
      // bits of it.
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(bar_.hwnd(), SB_CTL, &info);
      target = info.nTrackPos;
      break;
    }
    default: return;  // SB_ENDSCROLL
  }
  target = std::clamp(target, 0, std::max(0, lines - page));
  if (target != first) SendMessageW(hwnd_, EM_LINESCROLL, 0, target - first);
  SyncBar();
}

LRESULT CALLBACK Transcript::Subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<Transcript*>(data);
  if (msg == kSyncBarMessage) {
    // Cleared before the update, so that an append from now on can post a new message.
    self->sync_posted_ = false;
    self->SyncBar();
    return 0;
  }
  // The edit handles the message first, because SyncBar reads the line count and view that result
  // from it. The queries SyncBar sends are not among the cases below, so it does not call itself
  // again.
  const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
  switch (msg) {
    // Whatever may move the text or its view: the program's changes, the wheel, keys, dragging a selection.
    case WM_SETTEXT:
    case EM_REPLACESEL:
    case EM_SCROLLCARET:
    case EM_LINESCROLL:
    case EM_SCROLL:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_TIMER:
    case WM_SIZE:
      if (!self->appending_) self->SyncBar();
      break;
    default:
      break;
  }
  return result;
}

// ---- Helpers

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // LF and CR are below 0x40: never the trail byte of a GBK character.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Item i gets the command id i + 1, because TrackPopupMenu returns 0 when the menu is dismissed.
// Subtracting 1 at the end gives the index back: id 1 becomes 0, and no choice becomes -1.
int ShowPopupMenu(HWND owner, const std::vector<std::string>& items, const POINT* at) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return -1;
  for (std::size_t i = 0; i < items.size(); ++i)
    AppendMenuW(menu, MF_STRING, i + 1, Wide(items[i]).c_str());
  POINT p{};
  if (at) {
    p = *at;
  } else {
    GetCursorPos(&p);
  }
  // Opened by the keyboard: the first item lit (the menu's loop takes the key), so that Enter
  // chooses it as in any menu.
  if (OpeningMenuByKeyboard()) PostMessageW(owner, WM_KEYDOWN, VK_DOWN, 0);
  // The owner must be the foreground window, or the menu does not close on a click elsewhere.
  SetForegroundWindow(owner);
  const int chosen = static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, 0, owner, nullptr));
  // The empty message makes the owner's queue turn once after the menu has closed; without it the
  // next menu may vanish as soon as it opens.
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return chosen - 1;
}

}  // namespace zevrin::views
