// Win32: a long call (an HTTP exchange) made from a window's handler without freezing the window.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>

namespace zevrin::views {

// Runs `work` on a worker thread and returns when it has finished. Meanwhile this thread runs
// `meanwhile` (if any) and then keeps dispatching messages, so every window repaints, while `windows`
// are disabled, so no click or key reaches them (a WM_QUIT seen meanwhile is posted again
// afterwards). When `work` has finished, `then` (if any) runs while they are still disabled; focus
// goes back to `focus`.
void RunWithWindowsDisabled(std::initializer_list<HWND> windows, HWND focus, const std::function<void()>& work,
                            const std::function<void()>& meanwhile = {}, const std::function<void()>& then = {});

// What `work` raises from its thread to have `on_raised` run on the window's thread while the run
// waits; raises that come faster than the window takes them run it once.
class RunSignal {
 public:
  RunSignal();
  ~RunSignal();
  RunSignal(const RunSignal&) = delete;
  RunSignal& operator=(const RunSignal&) = delete;
  void Raise();  // any thread
  HANDLE Event() const { return event_; }

 private:
  HANDLE event_;
};

// The same, running `on_raised` whenever `signal` is raised before `work` has finished.
void RunWithWindowsDisabled(std::initializer_list<HWND> windows, HWND focus, const std::function<void()>& work,
                            const std::function<void()>& meanwhile, const std::function<void()>& then,
                            RunSignal& signal, const std::function<void()>& on_raised);

// True while some RunWithWindowsDisabled of this thread is waiting: a window may not be destroyed
// then by its own handlers (it closes once the run is over).
bool BlockingRunActive();

}  // namespace zevrin::views
