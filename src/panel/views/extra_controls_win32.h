// Control wrappers that the 自定义API, 授权用户, debug and 接口管理 windows need besides the panel's
// common ones: a list box, a password edit, an edit that sends on Enter, and the pop-up menu.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "panel/views/controls_win32.h"

namespace zevrin::views {

// A list box of texts (LBS_NOTIFY); right clicks arrive as on_context_menu at the screen point.
class ListBox : public Control {
 public:
  ~ListBox() override;
  bool Create(HostWindow& parent, const Rect96& rect, int id, bool horizontal_scroll = false);
  void SetItems(const std::vector<std::string>& items);  // the selection is dropped
  void Select(int index);                                // -1: none
  int Selected() const;
  std::function<void(int index)> on_select;               // by the user only
  // A right click (at the mouse) or the keyboard's menu keys (at the selected item, else the top left).
  std::function<void(POINT screen)> on_context_menu;
  void OnCommand(int code) override;
  void OnKeyboardMenu() override;

 private:
  static LRESULT CALLBACK Subclass(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
};

// A single-line edit whose text shows as dots and cannot be copied out.
class PasswordEdit : public Control {
 public:
  bool Create(HostWindow& parent, const Rect96& rect, int id);
};

// An edit that takes Enter itself: on_enter runs and no line break is typed. Multi-line for wrapping.
class EnterEdit : public Control {
 public:
  ~EnterEdit() override;
  bool Create(HostWindow& parent, const Rect96& rect, int id);
  std::function<void()> on_enter;
  bool TakesEnter() const override { return true; }

 private:
  static LRESULT CALLBACK Subclass(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
};

// A read-only multi-line edit that grows at its end, with the view following the newest text. Its
// scroll bar is a control of its own beside the edit: an edit's built-in bar redraws itself inside
// every append (about 10 ms under Wine), this one is updated quietly and painted with the window.
class Transcript : public Control {
 public:
  ~Transcript() override;
  bool Create(HostWindow& parent, const Rect96& rect, int id, int bar_id);
  void Append(const std::string& gbk);  // no length limit
  bool Empty() const { return GetWindowTextLengthW(hwnd_) == 0; }
  int Length() const { return GetWindowTextLengthW(hwnd_); }  // in UTF-16 units, as ReplaceFrom counts
  // Everything from `from` to the end becomes `gbk` (a `from` past the end appends).
  void ReplaceFrom(int from, const std::string& gbk);

 private:
  class Bar : public Control {
   public:
    explicit Bar(Transcript& owner) : owner_(owner) {}
    bool Create(HostWindow& parent, const Rect96& rect, int id);
    void OnScroll(int code) override { owner_.Scroll(code); }

   private:
    Transcript& owner_;
  };
  void Scroll(int code);
  int VisibleLines() const;
  void SyncBar();  // the bar shows the edit's lines and its first visible one
  static LRESULT CALLBACK Subclass(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  Bar bar_{*this};
  bool appending_ = false;    // one bar update for the whole append
  bool sync_posted_ = false;  // that update is on its way
  int shown_lines_ = -1, shown_first_ = -1, shown_page_ = -1;
};

// Lone LF line breaks as CR LF, so that a multi-line edit shows them as breaks.
std::string WithCrLf(const std::string& text);

// The pop-up menu owned by `owner` at `at` (screen pixels; the mouse position when null), its first
// item lit when the keyboard opened it; the chosen item's index, -1 when none.
int ShowPopupMenu(HWND owner, const std::vector<std::string>& items, const POINT* at = nullptr);

}  // namespace zevrin::views
