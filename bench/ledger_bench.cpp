// What the usage ledger costs: the ledger's part of one answered message (the budget check, the
// count, the look at whether a write is due) beside the whole answered message against a local
// endpoint, in one run; one write of a day of 2,000 groups; a 30-day snapshot of 2,000 groups.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "announce/version_check.h"
#include "config/entry_lists.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "config/settings.h"
#include "conversation/history.h"
#include "conversation/outcome_counts.h"
#include "messaging/fake_host.h"
#include "messaging/group_pipeline.h"
#include "messaging/test_data_dir.h"
#include "peers/local_peer.h"
#include "system/system.h"
#include "usage/ledger.h"

#include "median_times.h"

namespace zevrin {
namespace {

constexpr std::int64_t kBot = 10001;
constexpr std::int64_t kGroup = 7001;
constexpr int kGroups = 2000;

struct World {
  testing::TestDataDir dir;
  peers::LocalPeer peer;

  World() {
    if (!peer.Start()) std::abort();
    peer.ServeChat(peers::kChatPath, [](const peers::ChatCall&) { return std::string(u8"好的"); });
    FillEntryList(EntryListKind::kEndpoint, peer.Url(peers::kChatPath));
    FillEntryList(EntryListKind::kKey, "sk-bench");
    FillEntryList(EntryListKind::kModel, "bench-model");
    testing::FakeHost::Get().Install();
    testing::FakeHost::Get().SetRecording(false);
    const std::string bot = QqText(kBot);
    WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
    // A budget far above the run: the check reads the setting and today's tokens every message.
    WriteSetting(kAccountConfigFile, bot, usage::kKeyDailyTokenLimit, "900000000000");
    WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(kGroup), kSuffixReplyAll), kSwitchOn);
    ResetVersionStateForTest();
    PassVersionGate();
    for (const char* file : {kAccountConfigFile, kGroupConfigFile}) {
      std::filesystem::path p = std::filesystem::u8path(GbkToUtf8(SettingPath(file)));
      std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    usage::SetLedgerLog([](std::string_view) {});
    usage::StartLedger(DataDirectory());
    FillDay(usage::Today());
  }

  // A busy account's day: 2,000 groups and a few entries, every field in use.
  static void FillDay(usage::Day day) {
    usage::Counts c;
    c.questions = 120;
    c.answered = 100;
    c.failed = 15;
    c.refused = 5;
    c.failed_by[8] = 15;
    c.refused_by[0] = 5;
    c.prompt_tokens = 123456;
    c.completion_tokens = 65432;
    c.without_usage = 3;
    for (int i = 0; i < 100; ++i) c.latency.Add(200 + i * 97);
    for (int g = 0; g < kGroups; ++g) usage::AddCountsForTest(QqText(kBot), day, std::to_string(100000 + g * 37), c);
    usage::EndpointCounts e;
    e.requests = 1000;
    e.failures = 10;
    e.prompt_tokens = 500000;
    e.completion_tokens = 250000;
    e.latency = c.latency;
    for (int i = 1; i <= 3; ++i) usage::AddEndpointCountsForTest(QqText(kBot), day, "接口" + std::to_string(i), "bench-model", e);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

std::string question = "hello bench";

void Deliver(std::int64_t sender) {
  GroupMessageEvent copy;
  std::memset(&copy, 0, sizeof copy);
  copy.Sender = sender;
  copy.Account = kBot;
  copy.Group = kGroup;
  copy.MessageType = 1;
  copy.Content = question.data();
  IniReadScope settings;
  HandleGroupMessage(copy);
  usage::FlushLedgerIfDue();  // as the export does after the message
}

// The whole answered message, the ledger's part included.
void BM_AnsweredMessage(benchmark::State& state) {
  TheWorld();
  const std::string group = QqText(kGroup), sender = "1000000";
  for (auto _ : state) {
    Deliver(1000000);
    ClearHistory(group, sender);
  }
  state.SetItemsProcessed(state.iterations());
}

// The ledger's part of one answered message, on a day that already holds 2,000 groups.
void BM_LedgerPerAnswer(benchmark::State& state) {
  TheWorld();
  const std::string account = QqText(kBot), group = QqText(kGroup);
  ChatOutcome outcome;
  outcome.answer = "ok";
  outcome.usage = {true, 20, 4};
  outcome.uses.push_back(TargetUse{"接口1", "bench-model", 1, false, {true, 20, 4}, 3});
  for (auto _ : state) {
    IniReadScope settings;
    benchmark::DoNotOptimize(usage::BudgetReached(account));
    CountOutcome(account, group, outcome, 3);
    usage::FlushLedgerIfDue();
  }
  state.SetItemsProcessed(state.iterations());
}

// One write of the day's file: 2,000 groups and 3 entries.
void BM_FlushDayOf2000Groups(benchmark::State& state) {
  TheWorld();
  const std::string account = QqText(kBot);
  for (auto _ : state) {
    usage::CountRefused(account, "100000", usage::Refusal::kRateLimit);  // something to write
    if (!usage::FlushLedger()) state.SkipWithError("write failed");
  }
}

// What the page asks for: 30 days of one account in memory, each of 2,000 groups.
void BM_Snapshot30DaysOf2000Groups(benchmark::State& state) {
  TheWorld();
  const usage::Day today = usage::Today();
  static bool filled = false;
  if (!filled) {
    for (usage::Day d = today - 29; d < today; ++d) World::FillDay(d);
    filled = true;
  }
  for (auto _ : state) {
    usage::AccountSnapshot s = usage::Snapshot(QqText(kBot), today - 29, today);
    benchmark::DoNotOptimize(s);
  }
}

BENCHMARK(BM_AnsweredMessage)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LedgerPerAnswer)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FlushDayOf2000Groups)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Snapshot30DaysOf2000Groups)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

class RatioReporter : public MedianTimesReporter {
 public:
  RatioReporter() : MedianTimesReporter(Clock::kReal) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double message = Microseconds("BM_AnsweredMessage"), ledger = Microseconds("BM_LedgerPerAnswer");
    // The pipeline counts as it runs; without the ledger it would take its time less the ledger's part.
    const double without = message - ledger;
    std::printf("\nledger per answered message %.2f us / answered message without the ledger %.1f us = %.3f%% "
                "(goal <= 1%%)\n"
                "one write of a day of %d groups: %.2f ms; a 30-day snapshot of %d groups: %.2f ms\n",
                ledger, without, without > 0 ? ledger / without * 100 : 0.0, kGroups,
                Microseconds("BM_FlushDayOf2000Groups") / 1000, kGroups,
                Microseconds("BM_Snapshot30DaysOf2000Groups") / 1000);
  }
};

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) {
  zevrin::RatioReporter reporter;
  return zevrin::RunBenchmarks(argc, argv, reporter);
}
