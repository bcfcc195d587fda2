// Opening the panel on the host's calling thread: the loading window for 3 s, a 1 s pause, then the
// settings window until it closes. The waits go through the system port so that tests shorten them.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <atomic>

#include "panel/control_panel.h"
#include "panel/views/panel_window_win32.h"
#include "system/system.h"

namespace zevrin {

namespace {

constexpr std::int64_t kLoadingMs = 3000;
constexpr std::int64_t kPauseMs = 1000;
constexpr std::int64_t kSliceMs = 15;

std::atomic<bool> g_panel_open{false};

// Waits `ms` in slices while the thread's windows keep painting and answering.
void WaitPumping(std::int64_t ms) {
  for (std::int64_t waited = 0; waited < ms; waited += kSliceMs) {
    views::PumpMessages();
    sys::SleepMs(ms - waited < kSliceMs ? ms - waited : kSliceMs);
  }
  views::PumpMessages();
}

}  // namespace

int ShowControlPanel() {
  // One panel at a time: a second call from another host thread returns at once.
  if (g_panel_open.exchange(true)) return 0;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    views::ActivationScope scope;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                             ICC_LISTVIEW_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&icc);
    {
      views::LoadingWindowView loading;
      loading.Create();
      WaitPumping(kLoadingMs);
      loading.Close();
    }
    // The settings window is built hidden during the pause (controls and fixed pictures); its opening
    // steps run after it, then it shows.
    views::PanelWindowView panel(ProductPanelServices());
    const bool built = panel.Build();
    WaitPumping(kPauseMs);
    if (built) {
      panel.Run();
    } else {
      RunHeadlessOpening();  // no desktop to show it on
    }
  }
  views::ReleaseUiResources();
  if (SUCCEEDED(com)) CoUninitialize();
  g_panel_open = false;
  return 0;
}

}  // namespace zevrin
