// Worker thread plus a message pump: windows paint while the answer is awaited, input waits.
#include "panel/views/blocking_run_win32.h"

#include <thread>
#include <utility>
#include <vector>

namespace zevrin::views {
namespace {

thread_local int g_active = 0;

// Both forms: `raised` (null for none) is waited on beside the work's end, running `on_raised`.
void Run(std::initializer_list<HWND> windows, HWND focus, const std::function<void()>& work,
         const std::function<void()>& meanwhile, const std::function<void()>& then, HANDLE raised,
         const std::function<void()>& on_raised) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ++g_active;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // Nothing may leave the worker; the caller sees whatever `work` had set.
    }
    SetEvent(done);
  });
  // After the start: the work need not wait for it, and no message runs in between.
  std::vector<std::pair<HWND, bool>> disabled;
  for (HWND w : windows)
    if (w && IsWindow(w)) disabled.emplace_back(w, EnableWindow(w, FALSE) == 0);  // 0: it was enabled
  if (meanwhile) meanwhile();
  bool quit = false;
  WPARAM quit_code = 0;
  const HANDLE waits[2] = {done, raised};
  const DWORD count = on_raised && raised ? 2 : 1;
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjectsEx(count, waits, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count == 2 && r == WAIT_OBJECT_0 + 1) {
      on_raised();
      continue;
    }
    if (r != WAIT_OBJECT_0 + count) break;  // done, or the wait itself failed
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quit_code = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The work is over once `done` is set; the thread's own exit need not hold up `then`.
  if (then) then();
  worker.join();
  --g_active;
  CloseHandle(done);
  for (auto it = disabled.rbegin(); it != disabled.rend(); ++it)
    if (it->second && IsWindow(it->first)) EnableWindow(it->first, TRUE);
  if (focus && IsWindow(focus)) SetFocus(focus);
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
}

}  // namespace

bool BlockingRunActive() { return g_active > 0; }

RunSignal::RunSignal() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
RunSignal::~RunSignal() {
  if (event_) CloseHandle(event_);
}
void RunSignal::Raise() {
  if (event_) SetEvent(event_);
}

void RunWithWindowsDisabled(std::initializer_list<HWND> windows, HWND focus, const std::function<void()>& work,
                            const std::function<void()>& meanwhile, const std::function<void()>& then) {
  Run(windows, focus, work, meanwhile, then, nullptr, {});
}

void RunWithWindowsDisabled(std::initializer_list<HWND> windows, HWND focus, const std::function<void()>& work,
                            const std::function<void()>& meanwhile, const std::function<void()>& then,
                            RunSignal& signal, const std::function<void()>& on_raised) {
  Run(windows, focus, work, meanwhile, then, signal.Event(), on_raised);
}

}  // namespace zevrin::views
