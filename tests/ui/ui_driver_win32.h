// Driving the panel's windows from a test thread, as a user would: find a control by its id, click,
// pick, type, read back, answer message boxes, take screenshots. Actions that may open a message box
// or run long are posted (never sent), so the test keeps control; reads are sent with a time-out.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ui {

// Polls `done` every 20 ms until it holds or `timeout_ms` passed.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000);

// The titles of the panel's windows (GBK).
std::string PanelTitle();
std::string LoadingTitle();

// A visible top-level window of this process with the panel's class and this (GBK) title.
HWND FindPanelWindow(const std::string& gbk_title);
HWND WaitForPanelWindow(const std::string& gbk_title, int timeout_ms = 20000);
// A message box (#32770) of this process; null when none is open.
HWND FindMessageBox();
// The message box's text (GBK).
std::string MessageBoxText(HWND box);
// Presses one of its buttons (IDOK, IDCANCEL, ...).
void AnswerMessageBox(HWND box, int button);

// The descendant of `root` with this control id; null when there is none.
HWND Control(HWND root, int id);

// Texts (GBK) and states.
std::string TextOf(HWND hwnd);
bool IsChecked(HWND check_box);
bool IsShown(HWND hwnd);  // visible with all its parents
int ComboCount(HWND combo);
int ComboSelection(HWND combo);
std::string ComboItem(HWND combo, int index);
int ListRowCount(HWND list);
std::string ListCell(HWND list, int row, int column);
int ListSelection(HWND list);
int ListTopRow(HWND list);
int ListVisibleRows(HWND list);

// User actions.
void Click(HWND button);                       // a button, check box or link, posted
void PickItem(HWND combo, int index);          // selects and notifies the parent, as a user pick does
void TypeText(HWND edit, const std::string& gbk);  // replaces the text; single-line edits notify
void SelectListRow(HWND list, int row);        // the list notifies its parent itself

// The keyboard, as a user presses it: real key events through the system's input queue (SendInput),
// delivered to the focused control of the foreground window, which `window` is made first. Shift and
// Ctrl are held around the key when asked. Wait for the effect with WaitUntil.
void PressKey(HWND window, WORD vk, bool shift = false, bool ctrl = false);
// The key with Alt held (Alt+letter, Alt+F4, Alt+Down).
void PressAltKey(HWND window, WORD vk);
// Types the (GBK) text as key presses of its characters.
void TypeKeys(HWND window, const std::string& gbk);
// The control that has the keyboard focus on the thread of `window`; null when none.
HWND FocusOf(HWND window);

// A message sent with a time-out, so that a stuck window cannot hang the test; 0 when it timed out.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0);

// Saves the window's area of the screen as a PNG file (UTF-8 path). False on failure.
bool SaveScreenshot(HWND window, const std::string& utf8_path);
// Where the UI tests' screenshots go: <build dir>/ui_shots/<name> (UTF-8), the folder made on demand.
std::string ShotPath(const std::string& utf8_name);

}  // namespace ui
