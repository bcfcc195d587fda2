// The keyboard of the panel's windows, as users of Windows dialogs expect it, for every window in the
// dialog loop (the panel with its pages, its own windows) without work of their own:
// - Tab and Shift+Tab walk the enabled, visible tab stops in reading order: a group box or a child
//   host window (a page, a panel, an overlay) gathers the controls inside it, and at each level the
//   parts go by rows, top to bottom, left to right within a row. A shown modal part keeps Tab inside.
// - Enter clicks a focused push button or link, goes to a control that takes Enter itself (a
//   multi-line box, an open drop-down), else runs the control's on_return or the nearest on_default.
// - Esc closes an open drop-down, else runs the nearest on_cancel; it never reaches an edit (which
//   would close its parent).
// - The arrow keys on a button, check box or link move the focus to the next (Right, Down) or previous
//   (Left, Up) of the buttons beside it in the tab order within one group box, round at the ends, as
//   a dialog's group does; they press nothing. Other controls keep their arrows.
// - Shift+F10 and the menu key open the focused control's pop-up menu.
#pragma once

#include <windows.h>

#include <vector>

namespace zevrin::views {

// The tab stops of the window `top` in the order Tab visits them.
std::vector<HWND> TabOrder(HWND top);

// Handles a dialog key of `top`'s loop. kPass: dispatch the message to its window as it is, without
// the dialog manager; kNotMine: not a key of ours.
enum class DialogKey { kConsumed, kPass, kNotMine };
DialogKey HandleDialogKey(HWND top, const MSG& msg);

// True while a menu key's handler runs: a pop-up menu then lights its first item.
bool OpeningMenuByKeyboard();

}  // namespace zevrin::views
