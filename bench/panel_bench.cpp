// LoadGroupList of the 聊天设置 page (host call, rows, one batch to the view) with 2,000 groups beside
// 10 groups in the same run, and the number search over 2,000 rows.
#include <benchmark/benchmark.h>

#include "panel/group_list_page.h"
#include "panel/panel_fakes.h"

namespace zevrin {
namespace {

std::vector<HostGroup> Groups(int n) {
  std::vector<HostGroup> groups;
  for (int i = 0; i < n; ++i) groups.push_back({700000 + i, "group name " + std::to_string(i)});
  return groups;
}

void BM_LoadGroupList(benchmark::State& state) {
  testing::FakePanelServices services;
  services.groups[10001] = Groups(static_cast<int>(state.range(0)));
  testing::FakeGroupListView view;  // copies the rows, as the Win32 view does
  PanelState panel;
  panel.current_account = "10001";
  GroupListPresenter page(view, panel, services);
  for (auto _ : state) {
    page.LoadGroupList();
    benchmark::DoNotOptimize(view.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadGroupList)->Arg(10)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_SearchLastOf2000(benchmark::State& state) {
  testing::FakePanelServices services;
  services.groups[10001] = Groups(2000);
  testing::FakeGroupListView view;
  PanelState panel;
  panel.current_account = "10001";
  GroupListPresenter page(view, panel, services);
  page.LoadGroupList();
  for (auto _ : state) {
    page.OnSearchChanged("701999");  // the last row: every number is compared
    benchmark::DoNotOptimize(view.selected);
  }
}
BENCHMARK(BM_SearchLastOf2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zevrin

BENCHMARK_MAIN();
