// The host window class, the control wrappers, the UI font, DPI and the dialog-key message pump.
#include "panel/views/controls_win32.h"

#include <wincodec.h>

#include "panel/views/dialog_keys_win32.h"

#include <algorithm>
#include <mutex>
#include <tuple>

namespace zevrin::views {

namespace {

// Windows of this class send their messages to HostWindow::Procedure, which finds the C++ object
// through GWLP_USERDATA. Handle then passes a notification to the Control registered under the
// sender's handle, and the control calls the callback its owner set. Setters for text, selection
// and rows raise suppress_ meanwhile, so a change made by code is not reported as the user's. Text
// is GBK in the program and UTF-16 at the Windows calls. Fonts, the imaging factory and the class
// itself are shared and last until ReleaseUiResources.
constexpr wchar_t kHostClass[] = L"ZevrinPanelHost";

// Accepts null and leaves null behind, so cleanup can name every pointer whether or not it was
// ever filled.
template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// One factory for the panel's pictures (the panel's thread), released with the UI resources.
IWICImagingFactory* g_wic = nullptr;

// Created on first use, which needs COM initialised on this thread. A failure leaves null and is
// tried again at the next call; DecodeToBox treats null as a picture it cannot decode.
IWICImagingFactory* WicFactory() {
  if (!g_wic &&
      FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&g_wic))))
    g_wic = nullptr;
  return g_wic;
}


// The windows whose keys TranslateDialogMessage handles, in the order they were added. A
// function-local static, so it exists by the first call.
std::vector<HWND>& DialogWindows() {
  static std::vector<HWND> windows;  // the panel's thread only
  return windows;
}

// Holds everything that varies between two UiFont calls. A new font attribute has to join both the
// fields and operator<, or two different fonts would share one cache entry.
struct FontKey {
  int dpi, pixels;
  bool bold, underline;
  bool operator<(const FontKey& o) const {
    return std::tie(dpi, pixels, bold, underline) < std::tie(o.dpi, o.pixels, o.bold, o.underline);
  }
};

// Guards g_fonts, which UiFont and ReleaseUiResources touch only while holding it.
std::mutex g_font_mutex;
std::map<FontKey, HFONT> g_fonts;
bool g_class_registered = false;
ATOM g_class_atom = 0;  // what GetClassLongPtr(GCW_ATOM) gives for our windows

// Called once per matching font. The first call already answers the question, and returning 0 ends
// the enumeration.
int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// CreateFontW silently substitutes another face for a missing one, so its success says nothing
// about the face; enumerating by name does. DEFAULT_CHARSET keeps the search from being limited to
// one character set.
bool FontInstalled(const wchar_t* face) {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &lf, FontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

// Registers the class once and returns true at once on later calls. A class already registered
// under this name is accepted as well. Success depends on g_class_atom being set, because
// FromHandle recognises the panel's windows by it.
bool RegisterHostClass(WNDPROC procedure) {
  if (g_class_registered) return true;
  // No background brush is set here: each window has its own colour and fills itself on
  // WM_ERASEBKGND.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = procedure;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kHostClass;
  g_class_atom = RegisterClassExW(&wc);
  if (!g_class_atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    g_class_atom = static_cast<ATOM>(GetClassInfoExW(ModuleInstance(), kHostClass, &known));
  }
  g_class_registered = g_class_atom != 0;
  return g_class_registered;
}

}  // namespace

// On Windows wchar_t and char16_t are both 16 bits wide, so the units are copied one for one and
// surrogate pairs survive.
std::wstring Wide(std::string_view gbk) {
  std::u16string u = GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

// Takes the length explicitly, so the text needs no terminator and may be part of a larger buffer,
// as in Control::Text.
std::string Narrow(const wchar_t* wide, std::size_t length) {
  return Utf16ToGbk(std::u16string(reinterpret_cast<const char16_t*>(wide), length));
}

std::string Narrow(const std::wstring& wide) { return Narrow(wide.data(), wide.size()); }

// Finds the module that contains this function's own address. GetModuleHandleW(nullptr) would give
// the host program when this code runs from a DLL, and resources and the window class would be
// sought in the wrong place. The reference count is left alone, so callers must not free the
// handle.
HINSTANCE ModuleInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
  return module;
}

// GetDpiForWindow is looked up at run time because older Windows does not export it; linking to it
// directly would stop the module from loading there. Without it, or for a null window, the
// screen's DPI is used, and kDesignDpi if even that is not positive.
int WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi && hwnd) {
    UINT dpi = get_dpi(hwnd);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : kDesignDpi;
}

// Returns a cached font that callers may select but must never delete. The same four arguments
// give the same handle until ReleaseUiResources.
HFONT UiFont(int dpi, int pixels, bool bold, bool underline) {
  std::lock_guard<std::mutex> lock(g_font_mutex);
  HFONT& font = g_fonts[{dpi, pixels, bold, underline}];
  // A new key starts with a null handle. If CreateFontW fails, the entry stays null and the next
  // call tries again.
  if (!font) {
    static const wchar_t* face = FontInstalled(L"Microsoft YaHei UI") ? L"Microsoft YaHei UI" : L"SimSun";
    // A negative height asks for the height of the characters; a positive one would include the
    // internal leading and give smaller text.
    font = CreateFontW(-ScaleToDpi(pixels, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
  }
  return font;
}

// Call it once the panel's windows are gone: controls still showing would lose their fonts, and a
// class cannot be unregistered while a window of it exists. Everything released here is made again
// on demand, so the panel can be opened afresh afterwards.
void ReleaseUiResources() {
  Release(g_wic);
  {
    std::lock_guard<std::mutex> lock(g_font_mutex);
    for (auto& f : g_fonts) DeleteObject(f.second);
    g_fonts.clear();
  }
  // The class belongs to this module; a later load at another address registers it afresh.
  if (g_class_registered) UnregisterClassW(kHostClass, ModuleInstance());
  g_class_registered = false;
  g_class_atom = 0;
}

// ---- HostWindow

HostWindow::~HostWindow() {
  // The window goes first, while the object can still answer the messages DestroyWindow sends.
  // Controls that outlive it then lose their parent pointer, or their destructors would call
  // Detach on a dead object.
  Destroy();
  for (auto& c : controls_) c.second->parent_ = nullptr;
}

// The DPI has to be known before Scaled is used. A caller may fix it with args.dpi; otherwise the
// parent window's is taken. True means the window exists; its controls are created separately.
bool HostWindow::Create(const HostWindowArgs& args) {
  if (!RegisterHostClass(&HostWindow::Procedure)) return false;
  dpi_ = args.dpi > 0 ? args.dpi : WindowDpi(args.parent);
  background_ = CreateSolidBrush(args.background);
  PixelRect r = Scaled(args.rect);
  const bool child = (args.style & WS_CHILD) != 0;
  // A top-level window ignores the position in args.rect and is centred in the work area, which
  // leaves out the taskbar. One 1110 pixels wide in an area of 1920 starts (1920 - 1110) / 2 = 405
  // from its left edge. One larger than the area starts at the edge, so its caption stays
  // reachable.
  if (!child) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    r.x = work.left + std::max(0, static_cast<int>(work.right - work.left) - r.width) / 2;
    r.y = work.top + std::max(0, static_cast<int>(work.bottom - work.top) - r.height) / 2;
  }
  // CreateWindowExW reads the menu argument as a child id only for child windows; for others it
  // would be taken as a menu handle, so null is passed. `this` travels along for WM_NCCREATE,
  // which sets hwnd_ before this call returns.
  HWND hwnd = CreateWindowExW(args.ex_style, kHostClass, Wide(args.title).c_str(), args.style, r.x, r.y, r.width,
                              r.height, args.parent,
                              child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)) : nullptr,
                              ModuleInstance(), this);
  return hwnd != nullptr;
}

// May be called repeatedly. The brush is deleted after the window, which paints with it up to its
// end.
void HostWindow::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  if (background_) DeleteObject(background_);
  background_ = nullptr;
}

void HostWindow::SetVisible(bool visible) {
  if (hwnd_) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

// Keyed by handle, because that is what Windows sends with a notification. The map does not own
// the controls.
void HostWindow::Attach(Control* control) { controls_[control->hwnd()] = control; }

Control* HostWindow::ControlOf(HWND hwnd) const {
  auto it = controls_.find(hwnd);
  return it == controls_.end() ? nullptr : it->second;
}

// Null for a window of another class, whose GWLP_USERDATA holds something else and must not be
// read as a HostWindow.
HostWindow* HostWindow::FromHandle(HWND hwnd) {
  // The class atom, not the class name: a Tab looks at every window of the panel, and under Wine the
  // name is a copy the atom is not.
  if (!hwnd || !g_class_atom || GetClassLongPtrW(hwnd, GCW_ATOM) != g_class_atom) return nullptr;
  return reinterpret_cast<HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void HostWindow::SetModal(bool modal) { modal_ = modal; }

void HostWindow::Detach(Control* control) {
  for (auto it = controls_.begin(); it != controls_.end(); ++it) {
    if (it->second == control) {
      controls_.erase(it);
      return;
    }
  }
}

// Ties the window to its object at WM_NCCREATE, so even the messages sent during CreateWindowExW
// reach Handle.
LRESULT CALLBACK HostWindow::Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<HostWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO) have no object yet.
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  // The last message a window gets. Cutting the link on both sides keeps a later Destroy from
  // using a dead handle. It bypasses Handle, which works through hwnd_, now null.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return self->Handle(msg, wp, lp);
}

LRESULT HostWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      // Menus and dialog keys (IDOK, IDCANCEL) come without a control window.
      auto it = controls_.find(reinterpret_cast<HWND>(lp));
      // The high word is the notification code, such as BN_CLICKED or EN_CHANGE; each control
      // picks out the ones it knows.
      if (lp != 0 && it != controls_.end()) it->second->OnCommand(HIWORD(wp));
      return 0;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      auto it = controls_.find(item->hwndItem);
      if (it == controls_.end()) return FALSE;
      it->second->OnDraw(item);
      return TRUE;
    }
    case WM_VSCROLL: {
      auto it = controls_.find(reinterpret_cast<HWND>(lp));
      // lp names the scroll bar control. It is 0 when the window's own bar was moved, which no
      // Control stands for.
      if (lp == 0 || it == controls_.end()) return DefWindowProcW(hwnd_, msg, wp, lp);
      it->second->OnScroll(LOWORD(wp));
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lp);
      auto it = controls_.find(header->hwndFrom);
      // The control's result goes back to Windows, which acts on it for some codes, such as
      // NM_RCLICK in ReportList.
      return it != controls_.end() ? it->second->OnNotify(header) : 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wp);
      auto it = controls_.find(reinterpret_cast<HWND>(lp));
      if (it != controls_.end()) {
        // A control may supply its own brush; null from OnColour means the window's background is
        // used.
        if (HBRUSH own = it->second->OnColour(dc)) return reinterpret_cast<LRESULT>(own);
      }
      wchar_t cls[16] = {};
      GetClassNameW(reinterpret_cast<HWND>(lp), cls, 16);
      if (msg == WM_CTLCOLOREDIT || lstrcmpiW(cls, L"Edit") == 0) {
        // Edits (read-only ones send CTLCOLORSTATIC) keep an opaque background: scrolling repaints.
        if (msg == WM_CTLCOLOREDIT) return DefWindowProcW(hwnd_, msg, wp, lp);
        // The text background has to match the brush, or each line of a read-only edit would stand
        // on a strip of another colour. The colour is read back from the brush, the only place it
        // is kept.
        LOGBRUSH lb{};
        GetObjectW(background_, sizeof lb, &lb);
        SetBkColor(dc, lb.lbColor);
        return reinterpret_cast<LRESULT>(background_);
      }
      // One cached brush of the window's background: a null brush leaves ghost text behind.
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hwnd_, &rc);
      FillRect(reinterpret_cast<HDC>(wp), &rc, background_);
      return 1;
    }
    case WM_NCHITTEST: {
      LRESULT hit = DefWindowProcW(hwnd_, msg, wp, lp);
      // Answering HTCAPTION for a client point makes Windows move the window when it is dragged
      // there. Clicks at such points no longer arrive as client clicks.
      if (hit == HTCLIENT && is_drag_area) {
        // The casts keep the sign of screen coordinates, which are negative on a monitor left of
        // or above the main one: 0xFFF6 is -10, not 65526.
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        ScreenToClient(hwnd_, &p);
        if (is_drag_area(p)) return HTCAPTION;
      }
      return hit;
    }
    case WM_CLOSE:
      // A set on_close replaces the destruction, so the handler itself must destroy the window if
      // it is to close.
      if (on_close) {
        on_close();
      } else if (!(GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD)) {
        // A page or panel inside a window is never closed on its own: a multi-line edit sends its
        // parent WM_CLOSE on Esc.
        DestroyWindow(hwnd_);
      }
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the focus goes back where it was when the window was last left (after a
      // message box, say); the default puts it on the window itself, where no key does anything.
      if (!(GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD)) {
        // Remembers the focus only if it is inside this window. On return a non-zero high word
        // means the window is minimised, and a control that has since been hidden, disabled or
        // destroyed is passed over.
        if (LOWORD(wp) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus && IsChild(hwnd_, focus)) last_focus_ = focus;
        } else if (!HIWORD(wp) && last_focus_ && IsChild(hwnd_, last_focus_) && IsWindowVisible(last_focus_) &&
                   IsWindowEnabled(last_focus_)) {
          SetFocus(last_focus_);
          return 0;
        }
      }
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_DESTROY:
      // Leaves the key list before on_destroyed runs, so the pump no longer offers keys to a
      // window on its way out.
      RemoveDialogWindow(hwnd_);
      if (on_destroyed) on_destroyed();
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

// ---- Control

Control::~Control() {
  // Only the registration ends here. The native window stays until its parent is destroyed, and
  // its notifications find no entry and are ignored.
  if (parent_) parent_->Detach(this);
}

// Shared by the controls' Create methods. `parent` must already have its window, which gives the
// handle and the DPI for size and font. The control is attached last, so notifications sent during
// its creation reach no callback. On failure nothing is registered.
bool Control::CreateControl(HostWindow& parent, const wchar_t* window_class, const std::string& text, DWORD style,
                            DWORD ex_style, const Rect96& rect, int id, int font_pixels, bool bold) {
  const PixelRect r = parent.Scaled(rect);
  hwnd_ = CreateWindowExW(ex_style, window_class, Wide(text).c_str(), style | WS_CHILD | WS_VISIBLE, r.x, r.y,
                          r.width, r.height, parent.hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          ModuleInstance(), nullptr);
  if (!hwnd_) return false;
  id_ = id;
  parent_ = &parent;
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(parent.Dpi(), font_pixels, bold)), FALSE);
  parent.Attach(this);
  return true;
}

void Control::SetText(const std::string& gbk) {
  // Windows sends the change notification from inside SetWindowTextW, so raising the flag around
  // that one call is enough to keep on_change silent.
  suppress_ = true;
  SetWindowTextW(hwnd_, Wide(gbk).c_str());
  suppress_ = false;
}

// The buffer has room for the terminator: for "abc" n is 3, the buffer 4 and `got` 3.
// GetWindowTextLengthW may report more than there is, so the count actually copied decides the
// result.
std::string Control::Text() const {
  const int n = GetWindowTextLengthW(hwnd_);
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd_, w.data(), n + 1);
  return Narrow(w.data(), static_cast<std::size_t>(std::max(got, 0)));
}

void Control::SetVisible(bool visible) { ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }

void Control::SetEnabled(bool enabled) { EnableWindow(hwnd_, enabled); }

void Control::Move(const Rect96& rect) {
  // Rectangles are in design units and only the parent knows the scale, so a control without one
  // stays where it is.
  if (!parent_) return;
  const PixelRect r = parent_->Scaled(rect);
  MoveWindow(hwnd_, r.x, r.y, r.width, r.height, TRUE);
}

// ---- Buttons, labels, boxes

bool Button::Create(HostWindow& parent, const std::string& caption, const Rect96& rect, int id, int font_pixels) {
  return CreateControl(parent, L"BUTTON", caption, BS_PUSHBUTTON | WS_TABSTOP, 0, rect, id, font_pixels);
}

void Button::OnCommand(int code) {
  if (code == BN_CLICKED && on_click) on_click();
}

bool CheckBox::Create(HostWindow& parent, const std::string& caption, const Rect96& rect, int id) {
  return CreateControl(parent, L"BUTTON", caption, BS_AUTOCHECKBOX | WS_TABSTOP, 0, rect, id);
}

void CheckBox::SetChecked(bool checked) {
  suppress_ = true;
  SendMessageW(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  suppress_ = false;
}

bool CheckBox::Checked() const { return SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// BS_AUTOCHECKBOX flips the box before it notifies, so Checked() already gives the new state.
void CheckBox::OnCommand(int code) {
  if (code == BN_CLICKED && !suppress_ && on_toggle) on_toggle(Checked());
}

bool Label::Create(HostWindow& parent, const std::string& text, const Rect96& rect, int id, int font_pixels,
                   bool bold, bool centred, Lines lines) {
  // SS_CENTERIMAGE centres one line vertically; SS_ENDELLIPSIS cuts it with "…" rather than wrapping
  // it into half-shown glyphs below.
  const DWORD one_line = lines == kOneLine ? SS_CENTERIMAGE | SS_ENDELLIPSIS : 0;
  return CreateControl(parent, L"STATIC", text, (centred ? SS_CENTER : SS_LEFT) | SS_NOPREFIX | one_line, 0, rect,
                       id, font_pixels, bold);
}

bool GroupBox::Create(HostWindow& parent, const std::string& caption, const Rect96& rect, int id) {
  // WS_EX_TRANSPARENT: a parent with WS_CLIPCHILDREN still paints its background under the box,
  // which paints only its frame and caption.
  if (!CreateControl(parent, L"BUTTON", caption, BS_GROUPBOX, WS_EX_TRANSPARENT, rect, id)) return false;
  // Below the controls it frames, whatever the order of creation.
  SetWindowPos(hwnd_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

// ---- Drop-down list

bool DropDown::Create(HostWindow& parent, const Rect96& rect, int id) {
  // The creation height of a drop-down list includes its opened list.
  Rect96 r = rect;
  r.height += 200;
  return CreateControl(parent, WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, r, id);
}

// Resetting also drops the selection, so Select has to follow if something should be chosen.
void DropDown::SetItems(const std::vector<std::string>& items) {
  suppress_ = true;
  SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
  for (const std::string& item : items)
    SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
  suppress_ = false;
}

// An index of -1 clears the selection, and Selected() returns -1 while there is none.
void DropDown::Select(int index) {
  suppress_ = true;
  SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  suppress_ = false;
}

int DropDown::Selected() const { return static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)); }

int DropDown::Count() const { return static_cast<int>(SendMessageW(hwnd_, CB_GETCOUNT, 0, 0)); }

std::string DropDown::Item(int index) const {
  // The length leaves out the terminator that CB_GETLBTEXT writes, hence the extra element below.
  // An index outside the list gives CB_ERR and so an empty string.
  const LRESULT n = SendMessageW(hwnd_, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n == CB_ERR) return {};
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  SendMessageW(hwnd_, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(w.data()));
  return Narrow(w.data(), static_cast<std::size_t>(n));
}

void DropDown::OnCommand(int code) {
  if (code == CBN_SELCHANGE && !suppress_ && on_select) on_select(Selected());
}

// ---- Edit

bool Edit::Create(HostWindow& parent, const Rect96& rect, int id, Kind kind) {
  kind_ = kind;
  DWORD style = WS_TABSTOP;
  // Without ES_AUTOHSCROLL a single-line edit stops taking characters once its width is full.
  // ES_WANTRETURN lets Enter start a new line where dialog handling would otherwise press the
  // default button.
  if (kind == kSingleLine) {
    style |= ES_AUTOHSCROLL;
  } else {
    style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | ES_WANTRETURN;
    if (kind == kReadOnlyMultiLine) style |= ES_READONLY;
  }
  return CreateControl(parent, L"EDIT", "", style, WS_EX_CLIENTEDGE, rect, id);
}

void Edit::OnCommand(int code) {
  if (code == EN_CHANGE && !suppress_ && on_change) on_change(Text());
}

// ---- Link

bool Link::Create(HostWindow& parent, const std::string& caption, const Rect96& rect, int id) {
  // An owner-drawn button: focusable with Tab, pressed with Space, read by screen readers by its
  // caption, painted as a link on the parent's background.
  return CreateControl(parent, L"BUTTON", caption, BS_OWNERDRAW | WS_TABSTOP, 0, rect, id);
}

void Link::OnCommand(int code) {
  if (code == BN_CLICKED && on_click) on_click();
}

// Paints the whole item each time, whatever changed. The cached font is only borrowed and the DC
// belongs to Windows, so the previous font is selected again before returning.
void Link::OnDraw(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  FillRect(dc, &item->rcItem, parent_ ? parent_->Background() : GetSysColorBrush(COLOR_WINDOW));
  const std::wstring text = Wide(Text());
  HGDIOBJ old = SelectObject(dc, UiFont(parent_ ? parent_->Dpi() : kDesignDpi, 12, false, true));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 102, 204));
  RECT rc = item->rcItem;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &item->rcItem);
  SelectObject(dc, old);
}

// ---- Picture

namespace {

// Decodes and scales the image to fit `width` x `height` (aspect kept, centred on white).
HBITMAP DecodeToBox(const Bytes& encoded, int width, int height) {
  if (encoded.empty() || width <= 0 || height <= 0) return nullptr;
  IWICImagingFactory* factory = WicFactory();
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICBitmapScaler* scaler = nullptr;
  IWICFormatConverter* converter = nullptr;
  HBITMAP bitmap = nullptr;
  UINT iw = 0, ih = 0;
  std::vector<BYTE> pixels;
  UINT sw = 0, sh = 0;
  // The chain stops at the first failure, which leaves the later pointers null for the releases at
  // the end. The stream reads `encoded` in place without copying it, so the bytes must stay valid
  // until it is released. Only the first frame is used, so an animation shows as a still.
  bool ok = factory && SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromMemory(
                reinterpret_cast<BYTE*>(const_cast<char*>(encoded.data())), static_cast<DWORD>(encoded.size()))) &&
            SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&iw, &ih)) && iw > 0 && ih > 0;
  if (ok) {
    // The smaller ratio makes both sides fit: 200 x 100 in a 100 x 100 box gives min(0.5, 1) =
    // 0.5, so 100 x 50. The minimum of 1 keeps a very flat picture: 800 x 2 in the same box would
    // otherwise round to a height of 0.
    const double scale = std::min(static_cast<double>(width) / iw, static_cast<double>(height) / ih);
    sw = std::max(1u, static_cast<UINT>(iw * scale + 0.5));
    sh = std::max(1u, static_cast<UINT>(ih * scale + 0.5));
    ok = SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
         SUCCEEDED(scaler->Initialize(frame, sw, sh, WICBitmapInterpolationModeFant)) &&
         SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
         SUCCEEDED(converter->Initialize(scaler, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                         0.0, WICBitmapPaletteTypeCustom));
  }
  if (ok) {
    pixels.resize(static_cast<std::size_t>(sw) * sh * 4);
    ok = SUCCEEDED(converter->CopyPixels(nullptr, sw * 4, static_cast<UINT>(pixels.size()), pixels.data()));
  }
  if (ok) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
      auto* out = static_cast<BYTE*>(bits);
      // White fills the whole box first, so the margins beside a picture of another shape are
      // covered too.
      std::fill(out, out + static_cast<std::size_t>(width) * height * 4, BYTE{255});
      // Centres the scaled picture: 100 x 50 in a box of 100 x 100 gives ox 0 and oy 25.
      const int ox = (width - static_cast<int>(sw)) / 2, oy = (height - static_cast<int>(sh)) / 2;
      for (UINT y = 0; y < sh; ++y) {
        for (UINT x = 0; x < sw; ++x) {
          const BYTE* s = &pixels[(static_cast<std::size_t>(y) * sw + x) * 4];
          BYTE* d = &out[(static_cast<std::size_t>(oy + y) * width + ox + x) * 4];
          const int inverse = 255 - s[3];  // premultiplied over white
          // The colour is already multiplied by its alpha, so adding the missing share of white
          // completes the blend: a value of 50 at alpha 100 becomes 50 + 155 = 205. The cap guards
          // against sums above 255.
          for (int c = 0; c < 3; ++c) d[c] = static_cast<BYTE>(std::min(255, s[c] + inverse));
        }
      }
      // Alpha 0 throughout: the picture is already opaque on white, and a static control copies a
      // bitmap with alpha (a copy it hands back only on the next STM_SETIMAGE, leaked otherwise).
      for (std::size_t i = 3; i < static_cast<std::size_t>(width) * height * 4; i += 4) out[i] = 0;
    }
  }
  // Reached on success and failure alike. The bitmap holds its own pixels and passes to the
  // caller, who must delete it.
  Release(converter);
  Release(scaler);
  Release(frame);
  Release(decoder);
  Release(stream);
  return bitmap;
}

}  // namespace

// A static control does not delete a bitmap given to it with STM_SETIMAGE, so this object does.
Picture::~Picture() {
  if (bitmap_) DeleteObject(bitmap_);
}

bool Picture::Create(HostWindow& parent, const Rect96& rect, int id) {
  return CreateControl(parent, L"STATIC", "", SS_BITMAP | SS_CENTERIMAGE, 0, rect, id);
}

// Scales to the control's present client size, so the control must exist and a later resize needs
// a new call. Data that cannot be decoded clears the picture and returns false.
bool Picture::SetImage(const Bytes& encoded) {
  RECT rc{};
  GetClientRect(hwnd_, &rc);
  HBITMAP next = DecodeToBox(encoded, rc.right - rc.left, rc.bottom - rc.top);
  HBITMAP old = reinterpret_cast<HBITMAP>(
      SendMessageW(hwnd_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(next)));
  // STM_SETIMAGE may hand back a copy it made; ours is released either way.
  if (old && old != bitmap_) DeleteObject(old);
  // Deleted only after the control has been given the new one, so it never paints from a freed
  // bitmap.
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = next;
  InvalidateRect(hwnd_, nullptr, TRUE);
  return next != nullptr;
}

// A missing resource clears the picture like any undecodable image. Resource memory belongs to the
// module and is not freed here.
bool Picture::SetResourceImage(int resource_id) {
  HINSTANCE module = ModuleInstance();
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(resource_id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL data = res ? LoadResource(module, res) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return SetImage({});
  return SetImage(Bytes(static_cast<const char*>(bytes), SizeofResource(module, res)));
}

// ---- Report list

bool ReportList::Create(HostWindow& parent, const Rect96& rect, int id, const std::vector<Column>& columns) {
  // LVS_OWNERDATA means the list stores no texts. It keeps a row count and asks for each cell
  // through LVN_GETDISPINFOW, which OnNotify answers from cell_.
  if (!CreateControl(parent, WC_LISTVIEWW, "",
                     LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_BORDER, 0,
                     rect, id))
    return false;
  SendMessageW(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_GRIDLINES);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::wstring title = Wide(columns[i].title);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.pszText = title.data();
    col.cx = ScaleToDpi(columns[i].width, parent.Dpi());
    // The column's position comes back as iSubItem and is the second argument of the `cell`
    // function.
    col.iSubItem = static_cast<int>(i);
    SendMessageW(hwnd_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
  }
  return true;
}

// `cell` is called later, whenever a row is painted, so whatever it refers to must live until the
// next SetRows or the end of the list. It and rows_ are set before the count, which may make the
// list ask for texts.
void ReportList::SetRows(int rows, std::function<std::string(int, int)> cell) {
  suppress_ = true;
  cell_ = std::move(cell);
  rows_ = rows;
  // The list keeps its selection by row number, so an old one would fall on whatever now stands in
  // that row. Item -1 addresses all rows at once.
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hwnd_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  // One count for every row: the list asks for texts only while painting them.
  SendMessageW(hwnd_, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), 0);
  suppress_ = false;
}

// Clears first and then selects, so a row outside 0 to rows_ - 1, such as -1, just leaves nothing
// selected. on_select stays silent throughout.
void ReportList::Select(int row) {
  suppress_ = true;
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED;
  SendMessageW(hwnd_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  if (row >= 0 && row < rows_) {
    LVITEMW set{};
    set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    set.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(hwnd_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&set));
    SendMessageW(hwnd_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  }
  suppress_ = false;
}

// -1 as the start searches from the top; the result is also -1 when no row is selected.
int ReportList::Selected() const {
  return static_cast<int>(SendMessageW(hwnd_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

LRESULT ReportList::OnNotify(NMHDR* header) {
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
      LVITEMW& item = info->item;
      if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        // A request for a row beyond rows_, or before SetRows has run, gets an empty text.
        scratch_ = (cell_ && item.iItem >= 0 && item.iItem < rows_) ? Wide(cell_(item.iItem, item.iSubItem))
                                                                     : std::wstring();
        // At most cchTextMax characters with the terminator, never bytes.
        const std::size_t n = std::min(scratch_.size(), static_cast<std::size_t>(item.cchTextMax - 1));
        std::copy_n(scratch_.data(), n, item.pszText);
        item.pszText[n] = L'\0';
      }
      return 0;
    }
    case LVN_ITEMCHANGED: {
      auto* change = reinterpret_cast<NMLISTVIEW*>(header);
      // Only a change of the selected bit counts. With focused = 1 and selected = 2, going from 0
      // to 3 differs in both and reports; going from 2 to 3 differs only in focus and does not.
      if (!suppress_ && on_select && (change->uChanged & LVIF_STATE) &&
          ((change->uNewState ^ change->uOldState) & LVIS_SELECTED))
        on_select(Selected());
      return 0;
    }
    // An owner-data list may report a change over a range of rows with this code instead, so the
    // selection is read afresh.
    case LVN_ODSTATECHANGED:
      if (!suppress_ && on_select) on_select(Selected());
      return 0;
    case NM_RCLICK:
      if (on_context_menu) {
        POINT p{};
        GetCursorPos(&p);
        // iItem is -1 when the click hit no row, so the callback must expect that. The point is in
        // screen coordinates, as a popup menu needs.
        on_context_menu(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem, p);
      }
      return 1;  // handled: no WM_CONTEXTMENU follows for the same click
    default:
      return 0;
  }
}

// The keyboard counterpart of NM_RCLICK: there is no pointer position to use, so the menu opens
// just below the selected row. With nothing selected it opens at the list's top left corner and
// the callback gets -1.
void ReportList::OnKeyboardMenu() {
  if (!on_context_menu) return;
  const int row = Selected();
  POINT p{0, 0};
  if (row >= 0) {
    // Scrolling comes before the rectangle is read, since it moves the row.
    SendMessageW(hwnd_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    RECT r{};
    // `left` is an input here: it tells LVM_GETITEMRECT which part of the row to measure, and the
    // answer overwrites it.
    r.left = LVIR_BOUNDS;
    if (SendMessageW(hwnd_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)))
      p = {r.left + ScaleToDpi(8, parent_ ? parent_->Dpi() : kDesignDpi), r.bottom};
  }
  ClientToScreen(hwnd_, &p);
  on_context_menu(row, p);
}

// ---- Tabs

bool TabStrip::Create(HostWindow& parent, const Rect96& rect, int id, const std::vector<std::string>& tabs) {
  // No tab stop and disabled: the pages cover it and the side buttons navigate, so it must neither
  // take the focus nor switch pages behind them with the arrow keys.
  if (!CreateControl(parent, WC_TABCONTROLW, "", WS_CLIPSIBLINGS | WS_DISABLED, 0, rect, id)) return false;
  // Inserted in order, so a tab's index is its position in `tabs`, which Select and Selected use.
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    std::wstring text = Wide(tabs[i]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    SendMessageW(hwnd_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  return true;
}

void TabStrip::Select(int index) {
  suppress_ = true;
  SendMessageW(hwnd_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  suppress_ = false;
}

int TabStrip::Selected() const { return static_cast<int>(SendMessageW(hwnd_, TCM_GETCURSEL, 0, 0)); }

// The rectangle is moved from screen to the parent's client coordinates, where the pages are
// placed. TCM_ADJUSTRECT with FALSE then shrinks it from the whole control to the area below the
// tabs.
RECT TabStrip::PageArea() const {
  RECT rc{};
  GetWindowRect(hwnd_, &rc);
  MapWindowPoints(nullptr, GetParent(hwnd_), reinterpret_cast<POINT*>(&rc), 2);
  SendMessageW(hwnd_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rc));
  return rc;
}

LRESULT TabStrip::OnNotify(NMHDR* header) {
  if (header->code == TCN_SELCHANGE && !suppress_ && on_select) on_select(Selected());
  return 0;
}

// ---- Message boxes, activation context, message pump

int AskUser(HWND owner, const std::string& text, const std::string& title, UINT style) {
  return MessageBoxW(owner, Wide(text).c_str(), Wide(title).c_str(), style);
}

// Only a clear Yes gives true. No is the default button, so a hasty Enter declines, and a box that
// could not be shown also counts as No.
bool AskYesNo(HWND owner, std::string_view text, std::string_view title) {
  return AskUser(owner, std::string(text), std::string(title), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Makes this module's manifest resource the active one on the thread, so controls created within
// the scope are looked up by it and not by the host program's. The context is made once and kept;
// if that failed, the scope does nothing.
ActivationScope::ActivationScope() {
  static HANDLE context = [] {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(ModuleInstance(), path, MAX_PATH);
    ACTCTXW ctx{};
    ctx.cbSize = sizeof ctx;
    ctx.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    ctx.hModule = ModuleInstance();
    ctx.lpSource = path;
    ctx.lpResourceName = MAKEINTRESOURCEW(2);
    return CreateActCtxW(&ctx);
  }();
  if (context != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(context, &cookie_) != FALSE;
}

// Activations form a stack per thread, so scopes must end on their own thread in reverse order, as
// local variables do.
ActivationScope::~ActivationScope() {
  if (active_) DeactivateActCtx(0, cookie_);
}

// A window added twice is kept once, so a single removal is enough.
void AddDialogWindow(HWND hwnd) {
  auto& list = DialogWindows();
  if (std::find(list.begin(), list.end(), hwnd) == list.end()) list.push_back(hwnd);
}

void RemoveDialogWindow(HWND hwnd) {
  auto& list = DialogWindows();
  list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

// True means the message is dealt with and the caller must not dispatch it again. The first listed
// window that is the target or contains it decides alone; false when there is none sends the
// message the ordinary way.
bool TranslateDialogMessage(MSG* msg) {
  // A copy: a key's action may close a window and leave the list.
  const std::vector<HWND> windows = DialogWindows();
  for (HWND h : windows) {
    // The copied list may name a window that has been destroyed meanwhile, hence the IsWindow
    // test.
    if (!IsWindow(h) || !(h == msg->hwnd || IsChild(h, msg->hwnd))) continue;
    switch (HandleDialogKey(h, *msg)) {
      case DialogKey::kConsumed:
        return true;
      // Dispatched directly, so IsDialogMessageW cannot claim a key the focused control should
      // receive.
      case DialogKey::kPass:
        TranslateMessage(msg);
        DispatchMessageW(msg);
        return true;
      case DialogKey::kNotMine:
        break;
    }
    return IsDialogMessageW(h, msg) != FALSE;
  }
  return false;
}

// Handles what is waiting and returns without blocking. False means a quit was seen, and the
// caller should stop pumping and let the outer loop end.
bool PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Not ours to take: the host's own loop ends on it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (!TranslateDialogMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace zevrin::views
