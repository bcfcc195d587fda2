// Measures the panel's opening without its fixed waits (loading window and pause shortened through the
// system port), with 1 account and 10 or 2,000 groups, and an account change that reloads the group
// list, beside a baseline that fills a plain report list row by row with a repaint each.
// Run: scripts/wine-run.sh build/win32/panel_open_timing.exe  (needs a display)
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "announce/notice.h"
#include "config/deployment.h"
#include "config/entry_lists.h"
#include "config/paths.h"
#include "formats/codec.h"
#include "host.h"
#include "hostapi/host_api.h"
#include "panel/control_ids.h"
#include "panel/control_panel.h"
#include "peers/local_peer.h"
#include "platform.h"
#include "system/system.h"
#include "ui/ui_driver_win32.h"

namespace {

constexpr std::int64_t kAccount = 10001;
constexpr int kRuns = 5;

double Now() { return static_cast<double>(zevrin::sys::SteadyMs()); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The waits are shortened to nothing; the time of the last one marks their end.
std::atomic<std::int64_t> g_last_wait_ms{0};

struct Opening {
  double total_ms = 0;   // ShowControlPanel called -> settings window shown and answering
  double shown_ms = 0;   // the end of the waits -> the same (note, accounts, lists, pages filled)
  double change_ms = 0;  // account picked -> handler returned (avatar, group list, switches, settings)
  int rows = 0;
};

Opening OpenOnce() {
  Opening o;
  std::atomic<bool> done{false};
  const double t0 = Now();
  std::thread panel([&] {
    zevrin::ShowControlPanel();
    done = true;
  });
  HWND window = nullptr;
  ui::WaitUntil([&] { return (window = ui::FindPanelWindow(ui::PanelTitle())) != nullptr; }, 20000);
  DWORD_PTR r = 0;
  if (window) SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &r);
  const double shown = Now();
  o.total_ms = shown - t0;
  o.shown_ms = shown - static_cast<double>(g_last_wait_ms.load());
  if (window) {
    HWND list = ui::Control(window, zevrin::panel_ids::kGroupTable);
    o.rows = ui::ListRowCount(list);
    HWND accounts = ui::Control(window, zevrin::panel_ids::kAccountList);
    const double t1 = Now();
    SendMessageTimeoutW(GetParent(accounts), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(accounts), CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(accounts), SMTO_NORMAL, 10000, &r);
    o.change_ms = Now() - t1;
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  panel.join();
  return o;
}

// The baseline: a plain (not virtual) report list filled one row at a time, painted after each row.
double RowByRowFill(int rows) {
  HWND top = CreateWindowExW(0, WC_LISTVIEWW, L"baseline", WS_OVERLAPPEDWINDOW | WS_VISIBLE | LVS_REPORT, 0, 0,
                             600, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  const wchar_t* titles[3] = {L"ID", L"name", L"number"};
  for (int c = 0; c < 3; ++c) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<wchar_t*>(titles[c]);
    col.cx = 150;
    SendMessageW(top, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&col));
  }
  const double t0 = Now();
  for (int i = 0; i < rows; ++i) {
    std::wstring id = std::to_wstring(i + 1), name = L"group " + id, number = std::to_wstring(700000 + i);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = id.data();
    SendMessageW(top, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = name.data();
    SendMessageW(top, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 2;
    item.pszText = number.data();
    SendMessageW(top, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
    UpdateWindow(top);
  }
  const double ms = Now() - t0;
  DestroyWindow(top);
  return ms;
}

}  // namespace

int main() {
  // No loading window time, no pause.
  zevrin::sys::SetSleepForTest([](std::int64_t) { g_last_wait_ms = zevrin::sys::SteadyMs(); });
  zevrin::peers::LocalPeer peer;
  if (!peer.Start()) return 1;
  peer.ServeNote(u8"<div>公告1行：测量1结2开始：最新版本首：1.1.6最新版本尾</div>");
  peer.On("GET", "/headimg_dl", zevrin::peers::PeerReply::Png(zevrin::peers::SamplePng(3, 640, 640)));
  zevrin::SetDeploymentValues(peer.Url("/s/TIMING01"), peer.Url());
  zevrin::FillEntryList(zevrin::EntryListKind::kKey, "k1\r\nk2");
  zevrin::FillEntryList(zevrin::EntryListKind::kModel, "m1\r\nm2");
  zevrin::FillEntryList(zevrin::EntryListKind::kEndpoint, "e1");
  const std::string dir = hostsim::CurrentDirectory() + "\\timing_data\\";
  hostsim::MakeDirectories(dir);
  zevrin::SetDataDirectory(zevrin::Utf8ToGbk(dir));

  std::printf("panel opening without the 4 s of waits (median of %d), under Wine\n", kRuns);
  {
    std::vector<double> fetch;
    for (int run = 0; run < kRuns; ++run) {
      const double t0 = Now();
      zevrin::FetchNotice();
      fetch.push_back(Now() - t0);
    }
    std::printf("  of which the note fetch alone: %6.1f ms\n", Median(fetch));
  }
  for (int groups : {10, 2000}) {
    hostsim::World world;
    world.accounts = {{kAccount, u8"测量"}};
    for (int i = 0; i < groups; ++i)
      world.groups.push_back({kAccount, 700000 + i, u8"群" + std::to_string(i + 1)});
    hostsim::Recorder recorder;
    std::FILE* sink = hostsim::OpenFile(dir + "record.jsonl", "wb");
    recorder.Open(sink);
    hostsim::InstallWorld(world, &recorder);
    zevrin::Host().Bind(world.plugin_key, hostsim::BuildApiTable());
    std::vector<double> total, shown, change;
    int rows = 0;
    for (int run = 0; run < kRuns; ++run) {
      Opening o = OpenOnce();
      total.push_back(o.total_ms);
      shown.push_back(o.shown_ms);
      change.push_back(o.change_ms);
      rows = o.rows;
    }
    std::printf("  1 account, %4d groups: after the waits %6.1f ms (whole call %6.1f ms), account change %6.1f ms"
                " (list rows %d)\n",
                groups, Median(shown), Median(total), Median(change), rows);
    hostsim::InstallWorld(world, nullptr);
    std::fclose(sink);
  }
  std::vector<double> base;
  for (int run = 0; run < 3; ++run) base.push_back(RowByRowFill(2000));
  std::printf("  baseline: a plain report list filled row by row with a repaint each, 2000 rows: %6.1f ms\n",
              Median(base));
  peer.Stop();
  return 0;
}
