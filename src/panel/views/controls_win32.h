// The panel's Win32 building blocks: one host window class for the panel, its pages and its own
// windows, and one small wrapper per control kind with callbacks. No application logic lives here.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "panel/layout.h"

namespace zevrin::views {

// Texts cross here once: GBK inside, UTF-16 for the W functions.
std::wstring Wide(std::string_view gbk);
std::string Narrow(const wchar_t* wide, std::size_t length);
std::string Narrow(const std::wstring& wide);

// The module that holds this code (the DLL), for classes and resources.
HINSTANCE ModuleInstance();
// The system DPI for a window (GetDpiForWindow where the system has it, else the screen's).
int WindowDpi(HWND hwnd);
// The UI font at a DPI: "Microsoft YaHei UI", else "SimSun"; `pixels` at 96 DPI. Kept for the process.
HFONT UiFont(int dpi, int pixels = 12, bool bold = false, bool underline = false);
// Fonts and the window class go when the panel closes (the DLL may be unloaded afterwards).
void ReleaseUiResources();

class Control;

struct HostWindowArgs {
  HWND parent = nullptr;  // a child window when WS_CHILD is in `style`, else the owner
  Rect96 rect;            // relative to the parent; for a top-level window, its size (centred)
  std::string title;      // GBK; also what screen readers announce
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
  DWORD ex_style = WS_EX_CONTROLPARENT;
  COLORREF background = RGB(255, 255, 255);
  int id = 0;   // control id of a child window
  int dpi = 0;  // 0: the system's
};

// A window of the one host class. Its procedure finds this object and forwards WM_COMMAND and
// WM_NOTIFY to the control that sent them and WM_CTLCOLOR* back to a transparent label background.
class HostWindow {
 public:
  HostWindow() = default;
  virtual ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  bool Create(const HostWindowArgs& args);
  void Destroy();
  HWND hwnd() const { return hwnd_; }
  int Dpi() const { return dpi_; }
  HBRUSH Background() const { return background_; }
  PixelRect Scaled(const Rect96& r) const { return ScaleRect(r, dpi_); }
  void SetVisible(bool visible);

  // Controls register themselves when created and leave when destroyed.
  void Attach(Control* control);
  void Detach(Control* control);
  // The wrapper of one of this window's controls; null for a window that is not one.
  Control* ControlOf(HWND hwnd) const;
  // The host window object behind a window of the host class; null for any other window.
  static HostWindow* FromHandle(HWND hwnd);

  // A modal part of its window (an overlay): while it shows, Tab cycles inside it only.
  void SetModal(bool modal);
  bool Modal() const { return modal_; }

  // Events of the window itself.
  std::function<void()> on_close;      // WM_CLOSE; without a handler the window is destroyed
  std::function<void()> on_destroyed;  // WM_DESTROY
  // Client point (in window pixels) -> true when it drags the window (a caption-less window).
  std::function<bool(POINT)> is_drag_area;
  // Dialog keys that no control inside took: Enter (the default action) and Esc. The nearest window
  // with a handler, from the focused control outwards, runs it; without one the key does nothing.
  std::function<void()> on_default;
  std::function<void()> on_cancel;

 protected:
  virtual LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd_ = nullptr;
  int dpi_ = kDesignDpi;
  HBRUSH background_ = nullptr;
  bool modal_ = false;
  HWND last_focus_ = nullptr;  // a top-level window's focused control when it was last deactivated
  std::map<HWND, Control*> controls_;
};

// Base of every control wrapper: the window, its text, and the parent's forwarding.
class Control {
 public:
  Control() = default;
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  HWND hwnd() const { return hwnd_; }
  int id() const { return id_; }
  // Setting a text from the program calls none of the control's callbacks.
  void SetText(const std::string& gbk);
  std::string Text() const;
  void SetVisible(bool visible);
  void SetEnabled(bool enabled);
  void Move(const Rect96& rect);

  // Forwarded by the host window.
  virtual void OnCommand(int /*code*/) {}
  virtual LRESULT OnNotify(NMHDR* /*header*/) { return 0; }
  // WM_CTLCOLOR*: null lets the host window paint a transparent label on its background.
  virtual HBRUSH OnColour(HDC /*dc*/) { return nullptr; }
  // WM_DRAWITEM of an owner-drawn control.
  virtual void OnDraw(DRAWITEMSTRUCT* /*item*/) {}
  // WM_VSCROLL of a scroll bar control (SB_LINEUP, SB_THUMBTRACK, ...).
  virtual void OnScroll(int /*code*/) {}
  // Shift+F10 or the menu key while the control has the focus.
  virtual void OnKeyboardMenu() {}
  // True when Enter is the control's own key (a line break, a send); the dialog loop leaves it alone.
  virtual bool TakesEnter() const { return false; }

  // Enter in this control when it does not take Enter itself (e.g. 添加 for an entry's edit box).
  std::function<void()> on_return;

 protected:
  bool CreateControl(HostWindow& parent, const wchar_t* window_class, const std::string& text, DWORD style,
                     DWORD ex_style, const Rect96& rect, int id, int font_pixels = 12, bool bold = false);

  HWND hwnd_ = nullptr;
  HostWindow* parent_ = nullptr;
  int id_ = 0;
  bool suppress_ = false;  // raised while the program changes the control

  friend class HostWindow;
};

class Button : public Control {
 public:
  bool Create(HostWindow& parent, const std::string& caption, const Rect96& rect, int id, int font_pixels = 12);
  std::function<void()> on_click;
  void OnCommand(int code) override;
};

class CheckBox : public Control {
 public:
  bool Create(HostWindow& parent, const std::string& caption, const Rect96& rect, int id);
  void SetChecked(bool checked);
  bool Checked() const;
  std::function<void(bool checked)> on_toggle;  // by the user only
  void OnCommand(int code) override;
};

// A transparent label (a real STATIC child, readable by screen readers). A one-line label is centred
// vertically in its rectangle, so that it sits level with the box beside it, and ends with "…" when
// its text is too long; a wrapping label (notices, paragraphs) starts at its top and breaks lines.
class Label : public Control {
 public:
  enum Lines { kOneLine, kWrapping };
  bool Create(HostWindow& parent, const std::string& text, const Rect96& rect, int id = 0, int font_pixels = 12,
              bool bold = false, bool centred = false, Lines lines = kOneLine);
};

class GroupBox : public Control {
 public:
  bool Create(HostWindow& parent, const std::string& caption, const Rect96& rect, int id = 0);
};

// A drop-down list (CBS_DROPDOWNLIST); the rectangle's height is the closed height.
class DropDown : public Control {
 public:
  bool Create(HostWindow& parent, const Rect96& rect, int id);
  void SetItems(const std::vector<std::string>& items);
  void Select(int index);  // -1: none
  int Selected() const;
  int Count() const;
  std::string Item(int index) const;
  std::function<void(int index)> on_select;  // by the user only
  void OnCommand(int code) override;
};

class Edit : public Control {
 public:
  enum Kind { kSingleLine, kMultiLine, kReadOnlyMultiLine };
  bool Create(HostWindow& parent, const Rect96& rect, int id, Kind kind = kSingleLine);
  std::function<void(const std::string& text)> on_change;  // by the user only
  void OnCommand(int code) override;
  bool TakesEnter() const override { return kind_ == kMultiLine; }

 private:
  Kind kind_ = kSingleLine;
};

// A clickable link whose caption stays; the target is the owner's business. Clicked like a button.
class Link : public Control {
 public:
  bool Create(HostWindow& parent, const std::string& caption, const Rect96& rect, int id);
  std::function<void()> on_click;
  void OnCommand(int code) override;
  void OnDraw(DRAWITEMSTRUCT* item) override;
};

// A picture box: PNG or JPEG bytes decoded with WIC and scaled into the box.
class Picture : public Control {
 public:
  ~Picture() override;
  bool Create(HostWindow& parent, const Rect96& rect, int id = 0);
  // Empty or undecodable bytes leave the box empty.
  bool SetImage(const Bytes& encoded);
  bool SetResourceImage(int resource_id);

 private:
  HBITMAP bitmap_ = nullptr;
};

// A report-style list with virtual rows: thousands of rows are one count, texts asked on display.
class ReportList : public Control {
 public:
  struct Column {
    std::string title;
    int width = 80;  // 96-DPI pixels
  };
  bool Create(HostWindow& parent, const Rect96& rect, int id, const std::vector<Column>& columns);
  // The cell texts (GBK) of `rows` rows; the function is asked while rows are shown.
  void SetRows(int rows, std::function<std::string(int row, int column)> cell);
  int RowCount() const { return rows_; }
  void Select(int row);  // one selected row, scrolled into view; -1: none
  int Selected() const;
  std::function<void(int row)> on_select;  // by the user only; -1 when the selection is cleared
  // A right click (at the mouse) or the keyboard's menu keys (at the selected row, else the top left).
  std::function<void(int row, POINT screen)> on_context_menu;
  LRESULT OnNotify(NMHDR* header) override;
  void OnKeyboardMenu() override;

 private:
  std::function<std::string(int, int)> cell_;
  int rows_ = 0;
  std::wstring scratch_;
};

class TabStrip : public Control {
 public:
  bool Create(HostWindow& parent, const Rect96& rect, int id, const std::vector<std::string>& tabs);
  void Select(int index);
  int Selected() const;
  // The page area inside the strip, relative to the strip's parent, in window pixels.
  RECT PageArea() const;
  std::function<void(int index)> on_select;  // by the user only
  LRESULT OnNotify(NMHDR* header) override;
};

// A modal answer from the user: a message box owned by `owner`.
int AskUser(HWND owner, const std::string& text, const std::string& title, UINT style);
// A Yes/No question with 否 as the default, so that an Enter throws no work away; true for Yes.
bool AskYesNo(HWND owner, std::string_view text, std::string_view title);

// Runs `handler` with the common-controls v6 activation context of this module active, so that the
// controls created inside get the modern classes (the DLL carries its manifest as resource 2).
class ActivationScope {
 public:
  ActivationScope();
  ~ActivationScope();
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

// Dispatches every waiting message, passing dialog keys of the registered windows first. False when
// a WM_QUIT arrived (it is posted again for the host's own loop).
bool PumpMessages();
// Windows whose dialog keys (Tab, arrows, Enter, Esc, the menu keys) the message loop handles, as
// dialog_keys_win32.h describes.
void AddDialogWindow(HWND hwnd);
void RemoveDialogWindow(HWND hwnd);
bool TranslateDialogMessage(MSG* msg);

}  // namespace zevrin::views
