// Win32 calls behind the UI driver.
#include "ui/ui_driver_win32.h"

#include <commctrl.h>
#include <wincodec.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/codec.h"

namespace ui {

namespace {

// Finds windows of the test's own process, reads and changes their controls through messages, and
// feeds them real keyboard input. Searches run an enumeration callback that fills a small struct
// passed through LPARAM. Reads go through Send, which bounds the wait by the constant below, while
// clicks and message box answers are posted, so callers poll with WaitUntil for their effect. Text
// is GBK at the interface and UTF-16 towards Windows. Key presses first bring the target's
// top-level window to the foreground, because SendInput names no window.
constexpr UINT kSendTimeoutMs = 5000;

// Copies unit by unit, which works because wchar_t is 16 bits wide on Windows.
std::wstring Wide(const std::string& gbk) {
  std::u16string u = zevrin::GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

std::string Gbk(const wchar_t* w, std::size_t n) {
  return zevrin::Utf16ToGbk(std::u16string(reinterpret_cast<const char16_t*>(w), n));
}


// Search terms and result for FindTopProc. An empty title matches any title; cls is only borrowed,
// so it must outlive the enumeration, as the string literals used here do.
struct FindTop {
  std::wstring title;
  const wchar_t* cls;
  HWND found;
};

BOOL CALLBACK FindTopProc(HWND hwnd, LPARAM lp) {
  auto* f = reinterpret_cast<FindTop*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // The process check keeps a same-named window of another program from matching; returning TRUE
  // moves the enumeration on.
  if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (lstrcmpW(cls, f->cls) != 0) return TRUE;
  if (!f->title.empty()) {
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    if (f->title != text) return TRUE;
  }
  f->found = hwnd;
  // FALSE ends the enumeration, so the first match wins and EnumWindows itself reports FALSE on
  // success; callers look at found instead.
  return FALSE;
}

struct FindChild {
  int id;
  HWND found;
};

BOOL CALLBACK FindChildProc(HWND hwnd, LPARAM lp) {
  auto* f = reinterpret_cast<FindChild*>(lp);
  if (GetDlgCtrlID(hwnd) == f->id) {
    f->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Accepts null, so cleanup can run over interfaces that were never created, and clears the pointer
// against a second release.
template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

std::string PanelTitle() { return zevrin::Utf8ToGbk(u8"ZevrinGPT 控制面板"); }
std::string LoadingTitle() { return zevrin::Utf8ToGbk(u8"ZevrinGPT 载入中"); }

// Tests before it sleeps, so a zero time-out still checks once. Only the sleeps are counted, not
// the time spent in done. With 50 ms it checks at 0, 20, 40 and 60, then gives up.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0;; waited += 20) {
    if (done()) return true;
    if (waited >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HWND FindPanelWindow(const std::string& gbk_title) {
  FindTop f{Wide(gbk_title), L"ZevrinPanelHost", nullptr};
  EnumWindows(FindTopProc, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

HWND WaitForPanelWindow(const std::string& gbk_title, int timeout_ms) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindPanelWindow(gbk_title)) != nullptr; }, timeout_ms);
  return found;
}

HWND FindMessageBox() {
  FindTop f{L"", L"#32770", nullptr};
  EnumWindows(FindTopProc, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// A box without this control gives an empty string, since TextOf accepts null.
std::string MessageBoxText(HWND box) { return TextOf(GetDlgItem(box, 0xFFFF)); }

// Posts the same WM_COMMAND a pressed button would send. The box is still open on return, so wait
// for it to vanish before looking for another.
void AnswerMessageBox(HWND box, int button) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

// EnumChildWindows also visits nested children, which GetDlgItem would not, so controls on a page
// inside the panel are found from the panel. If an id occurs twice, the first one enumerated is
// returned.
HWND Control(HWND root, int id) {
  FindChild f{id, nullptr};
  EnumChildWindows(root, FindChildProc, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

std::string TextOf(HWND hwnd) {
  if (!hwnd) return {};
  const int n = static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0));
  // One extra place for the terminator: a length of 5 needs a buffer of 6.
  std::vector<wchar_t> buf(static_cast<std::size_t>(n) + 1);
  const int got = static_cast<int>(Send(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data())));
  // Uses the count actually copied, as the reported length may be larger than the text or the text
  // may have changed between the two messages.
  return Gbk(buf.data(), static_cast<std::size_t>(got));
}

bool IsChecked(HWND check_box) { return Send(check_box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

bool IsShown(HWND hwnd) { return hwnd && IsWindowVisible(hwnd); }

int ComboCount(HWND combo) { return static_cast<int>(Send(combo, CB_GETCOUNT, 0, 0)); }

int ComboSelection(HWND combo) { return static_cast<int>(Send(combo, CB_GETCURSEL, 0, 0)); }

std::string ComboItem(HWND combo, int index) {
  const LRESULT n = Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  // CB_ERR is negative and marks an index out of range.
  if (n < 0) return {};
  std::vector<wchar_t> buf(static_cast<std::size_t>(n) + 1);
  Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf.data()));
  return Gbk(buf.data(), static_cast<std::size_t>(n));
}

int ListRowCount(HWND list) { return static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0)); }

// The message carries raw pointers to this stack frame, which works because the list lives in the
// same process. The row travels in WPARAM and the column in iSubItem; text is cut at 511
// characters plus the terminator.
std::string ListCell(HWND list, int row, int column) {
  wchar_t buf[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buf;
  item.cchTextMax = 512;
  const int n = static_cast<int>(Send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
  return Gbk(buf, static_cast<std::size_t>(n));
}

int ListSelection(HWND list) {
  // Starting at -1 searches from the first row; the answer is -1 when no row is selected.
  return static_cast<int>(Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int ListTopRow(HWND list) { return static_cast<int>(Send(list, LVM_GETTOPINDEX, 0, 0)); }

int ListVisibleRows(HWND list) { return static_cast<int>(Send(list, LVM_GETCOUNTPERPAGE, 0, 0)); }

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PickItem(HWND combo, int index) {
  Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL does not raise CBN_SELCHANGE, so the notification is made by hand, after the sent
  // message has set the selection the parent will read.
  PostMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

void TypeText(HWND edit, const std::string& gbk) {
  std::wstring w = Wide(gbk);
  Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()));
}

void SelectListRow(HWND list, int row) {
  LVITEMW item{};
  // Only the bits in stateMask are changed; the row's other state stays as it is.
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Stays 0 if the call fails or times out, so readers then see empty text, a zero count or an
  // unticked box.
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_NORMAL, kSendTimeoutMs, &result);
  return static_cast<LRESULT>(result);
}

std::string ShotPath(const std::string& utf8_name) {
  const char* build = std::getenv("ZEVRIN_BUILD_DIR");
  // An unset or empty variable means the working directory. With "out" and "a.png" the path is
  // out/ui_shots/a.png.
  const std::string dir = std::string(build && *build ? build : ".") + "/ui_shots/";
  // A failure to make the folder does not throw; the path is returned anyway and saving to it then
  // fails.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
  return dir + utf8_name;
}

// Copies pixels from the screen, so whatever covers the window is in the picture too. The copy
// goes into a 32-bit bitmap that WIC then encodes as PNG.
bool SaveScreenshot(HWND window, const std::string& utf8_path) {
  RECT rc{};
  if (!GetWindowRect(window, &rc)) return false;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height puts the top row first in memory, the order WritePixels expects.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  if (!dib || !bits) return false;
  auto* px = static_cast<BYTE*>(bits);
  // GDI does not give the fourth byte a useful alpha, so each pixel is made opaque; pixel 2 has
  // its alpha at byte 11.
  for (int i = 0; i < w * h; ++i) px[i * 4 + 3] = 255;

  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  std::u16string path16 = zevrin::Utf8ToUtf16(utf8_path);
  std::wstring path(path16.begin(), path16.end());
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Each step needs the object made before it, and && stops at the first failure. Rows are w * 4
  // bytes: 100 by 50 pixels gives a stride of 400 and 20000 bytes. The frame must be committed
  // before the encoder.
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
            SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
            SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
            SUCCEEDED(frame->SetSize(static_cast<UINT>(w), static_cast<UINT>(h))) &&
            SUCCEEDED(frame->SetPixelFormat(&format)) &&
            SUCCEEDED(frame->WritePixels(static_cast<UINT>(h), static_cast<UINT>(w) * 4,
                                         static_cast<UINT>(w * h * 4), px)) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  Release(frame);
  Release(encoder);
  Release(stream);
  Release(factory);
  DeleteObject(dib);
  return ok;
}

namespace {

INPUT Key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  // These keys share scan codes with the numeric keypad or need the extended prefix; the flag
  // marks them as the separate keys.
  if (vk == VK_APPS || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  return in;
}

// Takes a child control as well, since it climbs to the root window. The wait is needed because
// the switch may finish later; after 2 seconds it returns without reporting whether it worked.
void ToForeground(HWND window) {
  HWND top = GetAncestor(window, GA_ROOT);
  if (GetForegroundWindow() != top) {
    SetForegroundWindow(top);
    WaitUntil([&] { return GetForegroundWindow() == top; }, 2000);
  }
}

}  // namespace

// Modifiers go down before the key and up after it in reverse order, so none stays held. One
// SendInput call keeps other input from slipping in between: Ctrl and Shift with a key make six
// events.
void PressKey(HWND window, WORD vk, bool shift, bool ctrl) {
  ToForeground(window);
  std::vector<INPUT> keys;
  if (ctrl) keys.push_back(Key(VK_CONTROL, false));
  if (shift) keys.push_back(Key(VK_SHIFT, false));
  keys.push_back(Key(vk, false));
  keys.push_back(Key(vk, true));
  if (shift) keys.push_back(Key(VK_SHIFT, true));
  if (ctrl) keys.push_back(Key(VK_CONTROL, true));
  SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

void PressAltKey(HWND window, WORD vk) {
  ToForeground(window);
  INPUT keys[] = {Key(VK_MENU, false), Key(vk, false), Key(vk, true), Key(VK_MENU, true)};
  SendInput(static_cast<UINT>(std::size(keys)), keys, sizeof(INPUT));
}

void TypeKeys(HWND window, const std::string& gbk) {
  ToForeground(window);
  std::vector<INPUT> keys;
  for (wchar_t c : Wide(gbk)) {
    for (bool up : {false, true}) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      // With KEYEVENTF_UNICODE the scan field holds the character itself and wVk stays 0, so the
      // keyboard layout plays no part. "ab" becomes four events, down and up for each letter.
      in.ki.wScan = c;
      in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      keys.push_back(in);
    }
  }
  SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

// GetFocus would only see the calling thread's own focus, so the window's thread is asked instead.
HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  // GetGUIThreadInfo fails unless the size is filled in first.
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

}  // namespace ui
