// Under Wine with a display: a Tab walk through the 账号配置 page in the panel's dialog loop, each
// step timed from the key press (SendInput) to the next control's WM_SETFOCUS, beside one repaint of
// the focused control (RedrawWindow with RDW_UPDATENOW, on the window's thread) in the same run.
// Prints medians, 90th percentiles and their ratio.
// Usage: tab_walk_bench [steps]
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_frame_win32.h"
#include "config/entry_lists.h"
#include "messaging/test_data_dir.h"
#include "panel/views/controls_win32.h"
#include "panel/views/dialog_keys_win32.h"
#include "panel/views/panel_pages_win32.h"

namespace zevrin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT kRepaintMessage = WM_APP + 0x71;  // wParam: the control to repaint

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }


// Shared between the two threads of the run: the window's thread stores steady-clock ticks and
// sets the event, the driver thread waits for it and reads them.
HANDLE g_focus_moved = nullptr;
std::atomic<Clock::time_point::rep> g_focus_at{0}, g_key_at{0};

// When the loop takes the Tab key from the queue: splits the step into the system's delivery of the
// key and the dialog loop's handling of it.
LRESULT CALLBACK KeyTaken(int code, WPARAM wp, LPARAM lp) {
  const MSG* msg = reinterpret_cast<const MSG*>(lp);
  // PM_REMOVE matters because this hook also runs for messages that are merely peeked at and stay
  // queued; a stamp from such a peek would come too early.
  if (code == HC_ACTION && wp == PM_REMOVE && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB)
    g_key_at = Clock::now().time_since_epoch().count();
  return CallNextHookEx(nullptr, code, wp, lp);
}
// Written by RepaintOnRequest on the window's thread; the driver reads them after its SendMessageW
// has returned, so they belong to the current step.
std::atomic<double> g_repaint_us{0}, g_order_us{0};

LRESULT CALLBACK FocusSpy(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_SETFOCUS) {
    // The time is stored before the event is set, so the woken driver finds this step's stamp.
    // Both happen before DefSubclassProc, which leaves the control's own focus handling out of the
    // measured time.
    g_focus_at = Clock::now().time_since_epoch().count();
    SetEvent(g_focus_moved);
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK RepaintOnRequest(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg != kRepaintMessage) return DefSubclassProc(hwnd, msg, wp, lp);
  const auto t0 = Clock::now();
  // RDW_UPDATENOW makes the paint finish inside this call; without it the clock would cover little
  // more than marking the area invalid.
  RedrawWindow(reinterpret_cast<HWND>(wp), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  g_repaint_us = Micros(Clock::now() - t0);
  // The order itself: what each Tab spends finding the next stop.
  const auto o0 = Clock::now();
  // The result is dropped because its cost alone is wanted.
  views::TabOrder(hwnd);
  g_order_us = Micros(Clock::now() - o0);
  return 0;
}

BOOL CALLBACK SpyOn(HWND hwnd, LPARAM) {
  SetWindowSubclass(hwnd, &FocusSpy, 1, 0);
  return TRUE;
}

struct Stats {
  double median, p90;
};

// Takes a copy, so sorting leaves the caller's series in step order. The series must not be empty;
// with 300 values the median is v[150] and the 90th percentile v[270] of the sorted copy.
Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10]};
}

// Sends key down and key up in one call, so the key is not left pressed for the next step. The
// input goes to whichever window is in the foreground, which is why Run brings the owner there
// first.
void PressTab() {
  INPUT keys[2] = {};
  for (int i = 0; i < 2; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = VK_TAB;
    keys[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_TAB, MAPVK_VK_TO_VSC));
    keys[i].ki.dwFlags = i == 1 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(2, keys, sizeof(INPUT));
}

// The calling thread creates the windows and pumps their messages, while a second thread presses
// Tab and collects the times. Returns 0 after printing, 2 or 3 when a window can't be created and
// 4 when too few steps were measured.
int Run(int steps) {
  testing::TestDataDir dir;
  FillEntryList(EntryListKind::kKey, "k1\r\nk2");
  FillEntryList(EntryListKind::kModel, "m1\r\nm2");
  FillEntryList(EntryListKind::kEndpoint, "http://127.0.0.1/v1/chat/completions");

  views::ActivationScope activation;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  views::HostWindow owner;
  views::HostWindowArgs args;
  args.rect = {0, 0, 700, 600};
  args.title = "tab walk bench";
  args.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  args.ex_style = WS_EX_CONTROLPARENT;
  if (!owner.Create(args)) return 2;
  views::HostWindow page;
  views::HostWindowArgs page_args;
  page_args.parent = owner.hwnd();
  page_args.rect = {0, 0, 676, 558};
  page_args.dpi = 96;
  if (!page.Create(page_args)) return 3;
  BenchFrame frame(owner.hwnd());
  views::AccountSettingsPageView view;
  view.Create(page, frame);
  view.presenter().FillSettingLists();
  view.presenter().LoadAccountSettings();
  // Has to follow view.Create: the enumeration reaches just the controls that exist now, nested
  // ones included.
  EnumChildWindows(page.hwnd(), SpyOn, 0);
  SetWindowSubclass(owner.hwnd(), &RepaintOnRequest, 2, 0);
  ShowWindow(owner.hwnd(), SW_SHOW);
  UpdateWindow(owner.hwnd());
  SetForegroundWindow(owner.hwnd());
  views::AddDialogWindow(owner.hwnd());
  // Auto-reset: a successful wait clears the event, so one focus change releases one step.
  g_focus_moved = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Hooks this thread alone, the one that pumps the dialog's messages, so no module handle is
  // needed.
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &KeyTaken, nullptr, GetCurrentThreadId());

  std::vector<double> tab_us, repaint_us, delivery_us, handling_us, order_us;
  std::atomic<bool> finished{false};
  int lost = 0;
  std::thread driver([&] {
    for (int i = 0; i < steps + 10; ++i) {  // the first ten warm up
      // Drops a focus change that arrived after an earlier step had timed out; otherwise it would
      // end this step at once.
      ResetEvent(g_focus_moved);
      const auto t0 = Clock::now();
      PressTab();
      if (WaitForSingleObject(g_focus_moved, 5000) != WAIT_OBJECT_0) {
        // A lost step adds to none of the series, which keeps them equal in length. Warm-up steps
        // count as lost too.
        ++lost;
        continue;
      }
      const auto t1 = Clock::time_point(Clock::duration(g_focus_at.load()));
      const auto tk = Clock::time_point(Clock::duration(g_key_at.load()));
      GUITHREADINFO info{};
      info.cbSize = sizeof info;
      // Focus is kept per thread, so GetFocus on the driver thread would not report the panel's
      // control.
      GetGUIThreadInfo(GetWindowThreadProcessId(owner.hwnd(), nullptr), &info);
      // Blocks until the window's thread has repainted and stored both durations.
      SendMessageW(owner.hwnd(), kRepaintMessage, reinterpret_cast<WPARAM>(info.hwndFocus), 0);
      if (i >= 10) {
        // The step splits at the moment the key is taken: with the press at 0, the key taken at
        // 120 us and focus at 300 us, the step is 300, delivery 120 and handling 180.
        tab_us.push_back(Micros(t1 - t0));
        delivery_us.push_back(Micros(tk - t0));
        handling_us.push_back(Micros(t1 - tk));
        repaint_us.push_back(g_repaint_us.load());
        order_us.push_back(g_order_us.load());
      }
      Sleep(5);
    }
    finished = true;
    // Wakes the pump loop so that it sees the flag without sitting out its wait.
    PostMessageW(owner.hwnd(), WM_NULL, 0, 0);
  });
  while (!finished) {
    // The 50 ms limit makes the loop look at the flag again even when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    views::PumpMessages();
  }
  // After the join, the plain vectors and the lost count can be read here without a lock.
  driver.join();
  if (tab_us.size() < 10) {
    std::printf("too few steps measured (%zu, %d lost): is there a display and a foreground window?\n",
                tab_us.size(), lost);
    return 4;
  }
  const Stats t = Summarise(tab_us), r = Summarise(repaint_us), d = Summarise(delivery_us),
              h = Summarise(handling_us);
  // ASCII only: Wine prints a GUI program's output in the console's code page.
  std::printf("account page Tab step, key press to focus moved: median %.0f us, p90 %.0f us (%zu steps, %d lost)\n",
              t.median, t.p90, tab_us.size(), lost);
  std::printf("  of which the system delivering the key:        median %.0f us, p90 %.0f us\n", d.median, d.p90);
  std::printf("  of which the dialog loop, key taken to focus:  median %.0f us, p90 %.0f us\n", h.median, h.p90);
  // Measured by a separate TabOrder call after each step, so it estimates a share of the handling
  // time and is not cut out of it.
  const Stats o = Summarise(order_us);
  std::printf("  of which finding the tab order:                median %.0f us, p90 %.0f us\n", o.median, o.p90);
  std::printf("one repaint of the focused control:              median %.0f us, p90 %.0f us\n", r.median, r.p90);
  // Ratios of the summary figures, not summaries of per-step ratios.
  std::printf("Tab step / repaint: median %.2f, p90 %.2f; dialog loop / repaint: median %.2f\n", t.median / r.median,
              t.p90 / r.p90, h.median / r.median);
  UnhookWindowsHookEx(hook);
  views::RemoveDialogWindow(owner.hwnd());
  RemoveWindowSubclass(owner.hwnd(), &RepaintOnRequest, 2);
  owner.Destroy();
  CloseHandle(g_focus_moved);
  ClearEntryLists();
  views::ReleaseUiResources();
  return 0;
}

}  // namespace
}  // namespace zevrin

// At least 20 steps are run, so an argument of 5, or one that isn't a number, gives 20 plus the
// ten warm-up steps.
int main(int argc, char** argv) { return zevrin::Run(argc > 1 ? std::max(20, std::atoi(argv[1])) : 300); }
