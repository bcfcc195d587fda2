// Win32 variant of hostsim's platform: LoadLibraryW, the process heap, UTF-16 paths.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#include "formats/codec.h"
#include "platform.h"

namespace hostsim {
namespace {

// Keeps UTF-8 at the interface and converts to UTF-16 for the wide Windows calls through Wide and
// Narrow, copying unit by unit because wchar_t has 16 bits here. Library owns one module handle,
// null when nothing is loaded. PanelCloser runs a thread that looks through the top-level windows
// until its destructor stops it.
std::wstring Wide(const std::string& utf8) {
  std::u16string u = zevrin::Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(const wchar_t* w) {
  return zevrin::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(w)));
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  // Takes the wide command line instead of argv, whose bytes depend on the ANSI code page.
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!list) return out;
  for (int i = 1; i < n; ++i) out.push_back(Narrow(list[i]));
  LocalFree(list);
  return out;
}

std::string DefaultPluginPath() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  std::wstring exe(buf, n);
  std::size_t slash = exe.find_last_of(L"\\/");
  std::wstring dir = slash == std::wstring::npos ? L"." : exe.substr(0, slash);
  return Narrow((dir + L"\\ZevrinGPT.dll").c_str());
}

Library::~Library() { Close(); }

bool Library::Open(const std::string& utf8_path, std::string* error) {
  Close();
  HMODULE m = LoadLibraryW(Wide(utf8_path).c_str());
  if (!m) {
    *error = "LoadLibraryW failed, error " + std::to_string(GetLastError());
    return false;
  }
  handle_ = m;
  return true;
}

void* Library::Symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void Library::Close() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* HeapAllocate(std::size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes == 0 ? 1 : bytes); }
void HeapRelease(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

std::string CurrentDirectory() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buf)), buf);
  // For a buffer that is too small the call returns the size it needs, so both that and 0 fall
  // back to ".".
  if (n == 0 || n >= std::size(buf)) return ".";
  std::string d = Narrow(buf);
  while (d.size() > 3 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  return d;
}

char PathSeparator() { return '\\'; }

bool MakeDirectories(const std::string& utf8_path) {
  std::wstring path = Wide(utf8_path);
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\' || path[i] == L'/') {
      std::wstring part = path.substr(0, i);
      // For "C:\a\b" the first part is "C:", which cannot be created; "C:\a" and "C:\a\b" follow.
      if (part.size() == 2 && part[1] == L':') continue;
      if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        // Creation can fail with another error although the directory exists, so only a part that
        // is really no directory ends the walk.
        DWORD attr = GetFileAttributesW(part.c_str());
        if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
      }
    }
  }
  return true;
}

std::FILE* OpenFile(const std::string& utf8_path, const char* mode) {
  std::wstring m(mode, mode + std::strlen(mode));
  return _wfopen(Wide(utf8_path).c_str(), m.c_str());
}

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

void PrepareConsole() {
  // Records are UTF-8 bytes with LF line ends, whatever the console's code page.
  _setmode(_fileno(stdout), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

namespace {

BOOL CALLBACK CloseOwnWindow(HWND hwnd, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // EnumWindows passes windows of all processes; only visible ones of this process may be touched.
  // TRUE continues the enumeration.
  if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  // "#32770" is the system's dialog class, which message boxes use. The cancel command is posted,
  // not sent, so this thread does not wait for the window's own thread.
  if (lstrcmpW(cls, L"#32770") == 0) {
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  } else if (lstrcmpW(cls, L"ZevrinPanelHost") == 0 && !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);  // the settings window (the loading window closes itself)
  }
  return TRUE;
}

}  // namespace

struct PanelCloser::State {
  std::atomic<bool> done{false};
  std::thread thread;
};

PanelCloser::PanelCloser() : state_(new State) {
  State* s = state_;
  // The thread works on the State through a plain pointer, so the State must outlive it.
  s->thread = std::thread([s] {
    while (!s->done) {
      EnumWindows(CloseOwnWindow, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

PanelCloser::~PanelCloser() {
  // The order is fixed: set the flag, wait for the thread, which may first finish its 50 ms sleep,
  // and only then free the State it reads.
  state_->done = true;
  state_->thread.join();
  delete state_;
}

}  // namespace hostsim
