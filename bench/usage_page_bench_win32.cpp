// Under Wine: the 使用统计 page's refresh with 2,000 groups counted on each of 30 days, from the ledger
// to the painted charts and tables, in the same run as two baselines: bare ledger snapshots (what a
// refresh reading every day would pay) and the 聊天设置 page shown with the same 2,000 groups. Prints
// medians, 90th percentiles and the maximum per kind of refresh.
// Usage: usage_page_bench [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "messaging/test_data_dir.h"
#include "panel/usage_page.h"
#include "panel/views/controls_win32.h"
#include "panel/views/panel_pages_win32.h"
#include "panel/views/usage_win32.h"
#include "usage/ledger.h"

namespace zevrin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGroups = 2000;
constexpr char kAccount[] = "10001";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The host's group list: every counted group with a Chinese name.
class BenchServices : public PanelServices {
 public:
  std::string FrameworkAccounts() override { return {}; }
  bool GroupList(std::int64_t, std::vector<HostGroup>* groups) override {
    groups->clear();
    for (int g = 0; g < kGroups; ++g) groups->push_back({700000 + g, "测试群" + std::to_string(g)});
    return true;
  }
  Bytes Avatar(std::string_view) override { return {}; }
  std::string Notice() override { return {}; }
  std::string DesktopFolder() override { return {}; }
};

class BenchFrame : public views::PanelFrame {
 public:
  BenchFrame(HWND owner, PanelServices& services) : owner_(owner), services_(services) {
    state_.current_account = kAccount;
  }
  HWND Window() const override { return owner_; }
  int Dpi() const override { return 96; }
  PanelState& State() override { return state_; }
  PanelServices& Services() override { return services_; }
  void OpenOwnedWindow(views::OwnedWindowKind) override {}
  void RefreshSettingLists() override {}

 private:
  HWND owner_;
  PanelServices& services_;
  PanelState state_;
};

struct Stats {
  double median, p90, max;
};

Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

void Print(const char* what, const std::vector<double>& v) {
  const Stats s = Summarise(v);
  std::printf("%-46s median %7.2f ms  p90 %7.2f ms  max %7.2f ms\n", what, s.median, s.p90, s.max);
}

int Run(int rounds) {
  testing::TestDataDir dir;
  usage::ResetLedgerForTest();
  const usage::Day today = usage::Today();
  for (int d = 0; d < kUsageChartDays; ++d) {
    for (int g = 0; g < kGroups; ++g) {
      usage::Counts c;
      c.questions = 3 + g % 7;
      c.answered = c.questions - 1;
      c.failed = 1;
      c.prompt_tokens = 900 + g;
      c.completion_tokens = 300 + d;
      c.latency.Add(800 + 10 * g % 4000);
      usage::AddCountsForTest(kAccount, today - d, std::to_string(700000 + g), c);
    }
    for (int e = 1; e <= 3; ++e) {
      usage::EndpointCounts ec;
      ec.requests = 1000;
      ec.failures = 10 * e;
      ec.latency.Add(1200 * e);
      usage::AddEndpointCountsForTest(kAccount, today - d, "接口" + std::to_string(e), "model-" + std::to_string(e), ec);
    }
  }

  views::ActivationScope activation;
  views::HostWindow owner;
  views::HostWindowArgs args;
  args.rect = {0, 0, 700, 600};
  args.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!owner.Create(args)) return 2;
  views::HostWindow page;
  views::HostWindowArgs page_args;
  page_args.parent = owner.hwnd();
  page_args.rect = {0, 0, 676, 558};
  page_args.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  page_args.dpi = 96;
  if (!page.Create(page_args)) return 3;
  BenchServices services;
  BenchFrame frame(owner.hwnd(), services);
  std::unique_ptr<views::PageView> view = views::MakeUsagePage();
  view->Create(page, frame);
  auto* presenter = dynamic_cast<UsagePresenter*>(view->Presenter());
  if (!presenter) return 4;
  presenter->OnPanelOpening();
  // Baseline: the 聊天设置 page with the same 2,000 groups, shown the same way.
  views::HostWindow chat_page;
  if (!chat_page.Create(page_args)) return 5;
  views::GroupListPageView chat_view;
  chat_view.Create(chat_page, frame);
  chat_view.presenter().LoadGroupList();
  ShowWindow(owner.hwnd(), SW_SHOW);
  auto paint = [&] {
    RedrawWindow(page.hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    views::PumpMessages();
  };

  std::vector<double> snapshot_month, snapshot_week, shown, refresh_month, refresh_week, refresh_today, refresh_idle;
  std::vector<double> refresh_only, paint_only;
  std::vector<double> chat_shown, chat_loaded;  // the 聊天设置 page: shown and painted; LoadGroupList and painted
  std::vector<double> shown_load, shown_paint;  // the page shown: names and refresh, then the whole page's paint
  std::vector<double> paint_parts[4];  // question chart, token chart, group table, the rest
  const int kParts[3] = {panel_ids::kUsageQuestionChart, panel_ids::kUsageTokenChart, panel_ids::kUsageGroups};  // the busiest timer refresh (today, new counts) in its parts
  for (int i = 0; i < rounds + 3; ++i) {  // the first three warm up
    const bool keep = i >= 3;
    auto t0 = Clock::now();
    const usage::AccountSnapshot m = usage::Snapshot(kAccount, today - 29, today);
    auto t1 = Clock::now();
    const usage::AccountSnapshot w = usage::Snapshot(kAccount, today - 6, today);
    auto t2 = Clock::now();
    if (m.groups.size() != kGroups || w.groups.size() != kGroups) std::abort();
    if (keep) {
      snapshot_month.push_back(Ms(t1 - t0));
      snapshot_week.push_back(Ms(t2 - t1));
    }

    // The baseline page shown and painted, then its group list loaded from the host and painted.
    ShowWindow(page.hwnd(), SW_HIDE);
    paint();
    t0 = Clock::now();
    ShowWindow(chat_page.hwnd(), SW_SHOW);
    RedrawWindow(chat_page.hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    views::PumpMessages();
    t1 = Clock::now();
    chat_view.presenter().LoadGroupList();
    RedrawWindow(chat_page.hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    views::PumpMessages();
    t2 = Clock::now();
    ShowWindow(chat_page.hwnd(), SW_HIDE);
    if (keep) {
      chat_shown.push_back(Ms(t1 - t0));
      chat_loaded.push_back(Ms(t2 - t1));
    }

    // Shown: the host's 2,000 names, the budget, a refresh; painted.
    presenter->OnRangePicked(static_cast<int>(UsageRange::kMonth));
    paint();
    t0 = Clock::now();
    ShowWindow(page.hwnd(), SW_SHOW);  // the page's WM_SHOWWINDOW runs OnShown
    const auto t_loaded = Clock::now();
    paint();
    t1 = Clock::now();
    if (presenter->Rows().size() != kGroups) std::abort();
    if (keep) {
      shown.push_back(Ms(t1 - t0));
      shown_load.push_back(Ms(t_loaded - t0));
      shown_paint.push_back(Ms(t1 - t_loaded));
    }

    // The timer's refresh, painted: after a new question (the charts, the totals and a row change),
    // and with nothing new.
    struct Kind {
      UsageRange range;
      bool busy;
      std::vector<double>* out;
    };
    const Kind kinds[] = {{UsageRange::kMonth, true, &refresh_month},
                          {UsageRange::kWeek, true, &refresh_week},
                          {UsageRange::kToday, true, &refresh_today},
                          {UsageRange::kToday, false, &refresh_idle}};
    for (const Kind& k : kinds) {
      presenter->OnRangePicked(static_cast<int>(k.range));
      paint();
      if (k.busy) {
        usage::Counts one;
        one.questions = one.answered = 1;
        one.prompt_tokens = 500;
        one.completion_tokens = 100;
        one.latency.Add(900);
        usage::AddCountsForTest(kAccount, today, std::to_string(700000 + (i * 13) % kGroups), one);
      }
      t0 = Clock::now();
      presenter->Refresh();
      const auto t_refreshed = Clock::now();
      // The parts one by one, then whatever else is left.
      Clock::time_point marks[4];
      for (int part = 0; part < 3; ++part) {
        RedrawWindow(GetDlgItem(page.hwnd(), kParts[part]), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        marks[part] = Clock::now();
      }
      paint();
      t1 = Clock::now();
      if (keep) {
        k.out->push_back(Ms(t1 - t0));
        if (k.range == UsageRange::kToday && k.busy) {
          refresh_only.push_back(Ms(t_refreshed - t0));
          paint_only.push_back(Ms(t1 - t_refreshed));
          paint_parts[0].push_back(Ms(marks[0] - t_refreshed));
          for (int part = 1; part < 3; ++part) paint_parts[part].push_back(Ms(marks[part] - marks[part - 1]));
          paint_parts[3].push_back(Ms(t1 - marks[2]));
        }
      }
    }
  }

  std::printf("usage page (shiyong tongji), %d groups x %d days, %d rounds (Wine)\n", kGroups, kUsageChartDays, rounds);
  Print("ledger snapshot, 30 days (baseline)", snapshot_month);
  Print("ledger snapshot, 7 days (baseline)", snapshot_week);
  Print("baseline: chat settings page shown + painted", chat_shown);
  Print("baseline: chat settings LoadGroupList + paint", chat_loaded);
  Print("page shown: names + refresh + paint, 30 days", shown);
  Print("  of which the host's names and the refresh", shown_load);
  Print("  of which the first paint of the whole page", shown_paint);
  Print("timer refresh + paint, 30 days, new counts", refresh_month);
  Print("timer refresh + paint, 7 days, new counts", refresh_week);
  Print("timer refresh + paint, today, new counts", refresh_today);
  Print("  of which the presenter and the view's setters", refresh_only);
  Print("  of which the paint", paint_only);
  Print("    question chart", paint_parts[0]);
  Print("    token chart", paint_parts[1]);
  Print("    group table", paint_parts[2]);
  Print("    totals, share and the rest", paint_parts[3]);

  Print("timer refresh + paint, today, nothing new", refresh_idle);
  const Stats worst = Summarise(refresh_week), base = Summarise(snapshot_month);
  std::printf("timer refresh, 7 days / a bare 30-day snapshot (medians): %.2f\n", worst.median / base.median);
  double max_timer = 0;
  for (const auto* v : {&refresh_month, &refresh_week, &refresh_today, &refresh_idle})
    max_timer = std::max(max_timer, Summarise(*v).max);
  std::printf("slowest timer refresh of the run: %.2f ms (limit 50 ms): %s\n", max_timer,
              max_timer <= 50.0 ? "within" : "OVER");
  const double chat = Summarise(chat_shown).median + Summarise(chat_loaded).median;
  std::printf("page shown / chat settings page shown and its groups loaded (medians): %.2f\n",
              Summarise(shown).median / chat);
  view.reset();
  chat_page.Destroy();
  page.Destroy();
  owner.Destroy();
  usage::ResetLedgerForTest();
  return 0;
}

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) { return zevrin::Run(argc > 1 ? std::max(10, std::atoi(argv[1])) : 50); }
