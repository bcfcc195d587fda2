// Answered group messages per second through the pipeline against a local chat endpoint that answers
// at once, beside bare POSTs (and POSTs plus the history rewrite) of the same bodies in the same run;
// the same with the [对话] settings at their defaults, at their "off" values and all on; the cost of a
// message that no rule answers beside one metadata call on each settings file it reads; the same for a
// message that is heard (an AT-mode group) but not answered, with group context off and at n = 50;
// what a 50-line context adds to building a request; the memory of 2,000 groups' talk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <malloc.h>

#include <map>
#include <string>

#include "announce/version_check.h"
#include "config/answer_settings.h"
#include "config/deployment.h"
#include "config/entry_lists.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "config/settings.h"
#include "conversation/chat_exchange.h"
#include "conversation/group_talk.h"
#include "conversation/history.h"
#include "conversation/history_io.h"
#include "conversation/history_trim.h"
#include "messaging/fake_host.h"
#include "messaging/answer_splitter.h"
#include "messaging/group_pipeline.h"
#include "messaging/question_rate.h"
#include "messaging/test_data_dir.h"
#include "peers/local_peer.h"
#include "system/build_info.h"
#include "system/system.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

constexpr std::int64_t kBot = 10001;
constexpr std::int64_t kAnsweredGroup = 7001;   // 全部回复 on
constexpr std::int64_t kSilentGroup = 7002;     // no rule
constexpr std::int64_t kHeardGroup = 7003;      // AT mode: every message is heard, few are answered
constexpr char kKey[] = "sk-bench";
constexpr char kModel[] = "bench-model";

// Waits until what is read from these files may be kept (their stamps settled, at most a few
// seconds): a file written this very moment is read again at every message, which a running host,
// whose settings were saved long before, never sees.
void WaitUntilSettled(std::initializer_list<std::string> paths) {
  for (int i = 0; i < 100; ++i) {
    bool settled = true;
    for (const std::string& p : paths) settled = settled && sys::StampIsSettled(sys::StatFile(p));
    if (settled) return;
    sys::SleepMs(50);
  }
}

struct World {
  testing::TestDataDir dir;
  peers::LocalPeer peer;
  std::string url;

  World() {
    if (!peer.Start()) std::abort();
    peer.ServeChat(peers::kChatPath, [](const peers::ChatCall&) { return std::string(u8"好的"); });
    url = peer.Url(peers::kChatPath);
    FillEntryList(EntryListKind::kEndpoint, url);
    FillEntryList(EntryListKind::kKey, kKey);
    FillEntryList(EntryListKind::kModel, kModel);
    testing::FakeHost::Get().Install();
    testing::FakeHost::Get().SetRecording(false);
    const std::string bot = QqText(kBot);
    WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
    WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(kAnsweredGroup), kSuffixReplyAll), kSwitchOn);
    WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(kHeardGroup), kSuffixAtMode), kSwitchOn);
    ResetVersionStateForTest();
    PassVersionGate();  // no note configured: the gate opens and stays open for the run
    // Settings saved a while ago, as on a running host: values read from a file written this very
    // second are not kept, since a change within the file system's clock tick would go unseen.
    for (const char* file : kReadFiles) {
      std::filesystem::path p = std::filesystem::u8path(GbkToUtf8(SettingPath(file)));
      std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    WaitUntilSettled({SettingPath(kReadFiles[0]), SettingPath(kReadFiles[1])});
  }

  // What an unanswered message of kSilentGroup reads: the account's switch (on), the group's rules.
  static constexpr const char* kReadFiles[] = {kAccountConfigFile, kGroupConfigFile};
};

World& TheWorld() {
  static World world;
  return world;
}

std::string question = "hello bench";

void Deliver(std::int64_t group, std::int64_t sender) {
  GroupMessageEvent copy;
  std::memset(&copy, 0, sizeof copy);
  copy.Sender = sender;
  copy.Account = kBot;
  copy.Group = group;
  copy.MessageType = 1;
  copy.Content = question.data();
  IniReadScope settings;  // as the export does around each message
  HandleGroupMessage(copy);
}

void BM_BarePost(benchmark::State& state) {
  World& w = TheWorld();
  WebRequestOptions options;
  options.method = 1;
  options.body = BuildChatBody(kModel, kDefaultPersona, UserMessage(question));
  options.headers = std::string(kRequestHeaders) + kKey;
  for (auto _ : state) {
    Bytes reply = WebRequest(w.url, options);
    if (reply.empty()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

// Each thread talks as its own member (a distinct pair). Its history is cleared after every answer,
// inside the timing, so that every question goes out with the same body as the bare POST.
void BM_AnsweredMessage(benchmark::State& state) {
  TheWorld();
  const std::int64_t sender = 1000000 + state.thread_index();
  const std::string group_text = QqText(kAnsweredGroup);
  const std::string sender_text = QqText(sender);
  for (auto _ : state) {
    Deliver(kAnsweredGroup, sender);
    ClearHistory(group_text, sender_text);
  }
  state.SetItemsProcessed(state.iterations());
}

// The baseline of the answered message: the bare POST plus what the history costs at the least, one
// atomic rewrite of the pair's text and, as the answered bench clears it after each answer, its removal.
void BM_PostAndRewrite(benchmark::State& state) {
  World& w = TheWorld();
  WebRequestOptions options;
  options.method = 1;
  options.body = BuildChatBody(kModel, kDefaultPersona, UserMessage(question));
  options.headers = std::string(kRequestHeaders) + kKey;
  const std::string path = HistoryPath("1", std::to_string(state.thread_index()));
  const std::string pair = AppendHistoryObject(UserMessage(question), AssistantMessage("好的"));
  for (auto _ : state) {
    Bytes reply = WebRequest(w.url, options);
    if (reply.empty()) state.SkipWithError("no answer");
    if (!history_io::ReplaceWholeFile(path, pair)) state.SkipWithError("no rewrite");
    history_io::RemoveFile(path);
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

// One metadata call on each settings file the unanswered message depends on.
void BM_StatSettingsFiles(benchmark::State& state) {
  TheWorld();
  std::vector<std::string> paths;
  for (const char* file : World::kReadFiles) paths.push_back(SettingPath(file));
  for (auto _ : state) {
    for (const std::string& p : paths) benchmark::DoNotOptimize(sys::StatFile(p));
  }
  state.SetItemsProcessed(state.iterations());
}

// The [对话] section for a run: 0 absent (every default), 1 every setting at its "off" value, 2 every
// setting that costs work on (markdown cleaning, a history cap, a rate far above what the run asks).
void UseDialogueSettings(const benchmark::State& state) {
  TheWorld();
  DeleteSettingSection(kDeploymentFile, kDialogueSection);
  auto set = [](const char* key, const char* value) {
    WriteSetting(kDeploymentFile, kDialogueSection, key, value);
  };
  if (state.range(0) == 1) {
    set(kKeyRetries, "0");
    set(kKeyPieceChars, "0");
    set(kKeyStripMarkdown, kSwitchOff);
    set(kKeyHistoryRounds, "0");
    set(kKeyPerMinute, "0");
  } else if (state.range(0) == 2) {
    set(kKeyStripMarkdown, kSwitchOn);
    set(kKeyHistoryRounds, "2");
    set(kKeyPerMinute, "100000000");
  }
  WaitUntilSettled({SettingPath(kDeploymentFile)});
}

// Reading the section itself, as every answered message does once.
void BM_ReadAnswerSettings(benchmark::State& state) {
  for (auto _ : state) {
    AnswerSettings s = ReadAnswerSettings();
    benchmark::DoNotOptimize(s);
  }
}

// What an answered message does beyond the old road, under the defaults, without the network: the
// settings, the rate check, the history cap on a two-pair history and the splitter on the answer.
void BM_NewWorkPerAnswer(benchmark::State& state) {
  const std::string history = AppendHistoryObject(
      AppendHistoryObject(UserMessage("q1"), AssistantMessage("a1")),
      AppendHistoryObject(UserMessage("q2"), AssistantMessage("a2")));
  QuestionRate rate;
  for (auto _ : state) {
    const AnswerSettings s = ReadAnswerSettings();
    benchmark::DoNotOptimize(rate.Admit("7001_1000000", s.per_minute, sys::SteadyMs()));
    benchmark::DoNotOptimize(KeepLastPairs(history, s.history_rounds));
    benchmark::DoNotOptimize(SplitAnswer("好的", static_cast<std::size_t>(s.piece_chars)));
  }
}

void BM_UnansweredMessage(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) Deliver(kSilentGroup, 4242);
  state.SetItemsProcessed(state.iterations());
}

// 群聊上下文条数 for the heard message: the benchmark's argument.
void UseGroupContext(const benchmark::State& state) {
  TheWorld();
  DeleteSettingSection(kDeploymentFile, kDialogueSection);
  WriteSetting(kDeploymentFile, kDialogueSection, kKeyGroupContextCount, std::to_string(state.range(0)));
  WaitUntilSettled({SettingPath(kDeploymentFile)});
}

// A message of an AT-mode group that does not mention the bot: read, recorded when context is on,
// not answered. It reads the group's rules, the deployment file's [对话] and the account's switch.
void BM_HeardUnansweredMessage(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) Deliver(kHeardGroup, 4242);
  state.SetItemsProcessed(state.iterations());
}

void BM_StatHeardFiles(benchmark::State& state) {
  TheWorld();
  const std::string paths[] = {SettingPath(kAccountConfigFile), SettingPath(kGroupConfigFile),
                               SettingPath(kDeploymentFile)};
  for (auto _ : state) {
    for (const std::string& p : paths) benchmark::DoNotOptimize(sys::StatFile(p));
  }
}

// `chars` characters, four in five double-byte (你) unless `ascii`.
std::string TalkText(std::size_t chars, bool ascii = false) {
  std::string text;
  for (std::size_t i = 0; i < chars; ++i) text += (i % 5 && !ascii) ? "你" : "a";
  return text;
}

// A request's body with a two-pair history, without a context and with one of n lines of 200
// characters taken from a group's talk, as the exchange builds it.
void BM_RequestBody(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  GroupTalk talk;
  const std::string text = TalkText(kTalkTextChars);
  for (int i = 0; i < 60; ++i) talk.Heard(1, 100 + i % 7, "小明", text, 1000 + i);
  const std::uint64_t asked = talk.Heard(1, 5, "q", "question", 1100);
  const std::string history = AppendHistoryObject(
      AppendHistoryObject(UserMessage("q1"), AssistantMessage("a1")),
      AppendHistoryObject(UserMessage("q2"), AssistantMessage("a2")));
  for (auto _ : state) {
    std::string joined = history;
    if (n > 0) {
      const std::string context = talk.Context(ContextRequest{1, 5, asked, n, 30}, 1100, 8 * 3600);
      joined = AppendHistoryObject(joined, UserMessage(context));
    }
    benchmark::DoNotOptimize(BuildChatBody(kModel, kDefaultPersona, AppendHistoryObject(joined, UserMessage(question))));
  }
}

// 2,000 groups of 50 lines of 200 characters (GBK, four in five double-byte; with argument 1 ASCII):
// what the talk counts, what the heap grew by, and how many groups the 16 MiB limit keeps.
void BM_TalkMemory(benchmark::State& state) {
  for (auto _ : state) {
    const std::string text = TalkText(kTalkTextChars, state.range(0) == 1);
    const std::size_t heap_before = mallinfo2().uordblks;
    auto talk = std::make_unique<GroupTalk>();
    talk->SetMemoryLimit(std::uint64_t{1} << 32);
    for (std::int64_t g = 0; g < 2000; ++g)
      for (int i = 0; i < 50; ++i) talk->Heard(100000 + g, 1000 + i % 20, "小明", text, 1000 + i);
    const double mib = 1024.0 * 1024.0;
    state.counters["counted_MiB"] = static_cast<double>(talk->MemoryUsed()) / mib;
    state.counters["heap_MiB"] = static_cast<double>(mallinfo2().uordblks - heap_before) / mib;
    talk->SetMemoryLimit(kTalkMemoryLimit);
    state.counters["kept_groups"] = static_cast<double>(talk->GroupCount());
    state.counters["kept_counted_MiB"] = static_cast<double>(talk->MemoryUsed()) / mib;
    const std::size_t heap_kept = mallinfo2().uordblks;
    state.counters["kept_heap_MiB"] = static_cast<double>(heap_kept - heap_before) / mib;
    talk.reset();
  }
}

// The same POSTs from 32 threads show what the peer and the HTTP client allow without the pipeline.
BENCHMARK(BM_BarePost)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(32);
BENCHMARK(BM_PostAndRewrite)->UseRealTime()->MinTime(2.0)->Threads(1);
BENCHMARK(BM_AnsweredMessage)
    ->ArgName("settings")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Setup(UseDialogueSettings)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Threads(1)
    ->Threads(32);
BENCHMARK(BM_ReadAnswerSettings)->Arg(1)->Setup(UseDialogueSettings)->MinTime(0.5);
BENCHMARK(BM_NewWorkPerAnswer)->Arg(0)->Setup(UseDialogueSettings)->MinTime(0.5);
BENCHMARK(BM_StatSettingsFiles)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UnansweredMessage)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_StatHeardFiles)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HeardUnansweredMessage)->ArgName("context")->Arg(0)->Arg(50)->Setup(UseGroupContext)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RequestBody)->ArgName("context")->Arg(0)->Arg(50)->MinTime(0.5);
BENCHMARK(BM_TalkMemory)->ArgName("ascii")->Arg(0)->Arg(1)->Iterations(1);

// Prints the ratios the goals are stated in, after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With --benchmark_repetitions the median, which comes after its runs, stands for them.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.str();
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[name] = it->second.value;
      if (name.rfind("BM_UnansweredMessage", 0) == 0) {
        unanswered_us_ = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
      if (name.rfind("BM_StatSettingsFiles", 0) == 0) {
        stat_us_ = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
      if (name.rfind("BM_NewWorkPerAnswer", 0) == 0) {
        new_work_us_ = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
      const double us = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (name.rfind("BM_StatHeardFiles", 0) == 0) stat_heard_us_ = us;
      if (name.rfind("BM_HeardUnansweredMessage/context:0", 0) == 0) heard_off_us_ = us;
      if (name.rfind("BM_HeardUnansweredMessage/context:50", 0) == 0) heard_on_us_ = us;
      if (name.rfind("BM_RequestBody/context:0", 0) == 0) body_off_us_ = us;
      if (name.rfind("BM_RequestBody/context:50", 0) == 0) body_on_us_ = us;
      if (name.rfind("BM_ReadAnswerSettings", 0) == 0) {
        settings_us_ = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double bare = Rate("BM_BarePost", "/threads:1");
    const double bare_many = Rate("BM_BarePost", "/threads:32");
    const double one = Rate("BM_AnsweredMessage/settings:0", "/threads:1");
    const double many = Rate("BM_AnsweredMessage/settings:0", "/threads:32");
    const double off_one = Rate("BM_AnsweredMessage/settings:1", "/threads:1");
    const double off_many = Rate("BM_AnsweredMessage/settings:1", "/threads:32");
    const double on_one = Rate("BM_AnsweredMessage/settings:2", "/threads:1");
    const double on_many = Rate("BM_AnsweredMessage/settings:2", "/threads:32");
    const double post_rewrite = Rate("BM_PostAndRewrite", "/threads:1");
    std::printf("\nunanswered message %.2f us / one metadata call per settings file %.2f us = %.2f (goal <= 2)\n"
                "answered, 1 thread: %.0f/s / (bare POST + rewrite) %.0f/s = %.3f (goal >= 0.9)\n"
                "answered, 32 threads on distinct pairs: %.0f/s / bare POSTs from 32 threads %.0f/s = %.3f "
                "(goal >= 0.9)\n",
                unanswered_us_, stat_us_, stat_us_ > 0 ? unanswered_us_ / stat_us_ : 0.0, one, post_rewrite,
                post_rewrite > 0 ? one / post_rewrite : 0.0, many, bare_many, bare_many > 0 ? many / bare_many : 0.0);
    std::printf("bare POST: %.0f/s; pipeline 1 thread: %.0f/s (%.3f of bare POST); "
                "32 threads: %.0f/s (%.2fx of 1 thread); unanswered message: %.1f us\n"
                "bare POST from 32 threads: %.0f/s (%.2fx of 1 thread)\n",
                bare, one, bare > 0 ? one / bare : 0.0, many, one > 0 ? many / one : 0.0,
                unanswered_us_, bare_many, bare > 0 ? bare_many / bare : 0.0);
    std::printf("dialogue settings at their defaults against every setting off: 1 thread %.0f/s vs %.0f/s (cost %+.1f%%), "
                "32 threads %.0f/s vs %.0f/s (cost %+.1f%%)\n",
                one, off_one, off_one > 0 ? (1 - one / off_one) * 100 : 0.0, many, off_many,
                off_many > 0 ? (1 - many / off_many) * 100 : 0.0);
    std::printf("all on against off: 1 thread %.0f/s (cost %+.1f%%), 32 threads %.0f/s (cost %+.1f%%); "
                "reading the section: %.1f us a message (%.1f%% of one answered message)\n",
                on_one, off_one > 0 ? (1 - on_one / off_one) * 100 : 0.0, on_many,
                off_many > 0 ? (1 - on_many / off_many) * 100 : 0.0, settings_us_,
                one > 0 ? settings_us_ * one / 1e6 * 100 : 0.0);
    std::printf("new work of one answered message under the defaults: %.2f us (%.2f%% of one answered "
                "message at 1 thread)\n",
                new_work_us_, one > 0 ? new_work_us_ * one / 1e6 * 100 : 0.0);
    std::printf("heard, unanswered message (AT-mode group): context on (n = 50) %.2f us / off %.2f us = %.2f; "
                "on / one metadata call on each of its 3 settings files %.2f us = %.2f (goal <= 2), "
                "off / the same = %.2f\n",
                heard_on_us_, heard_off_us_, heard_off_us_ > 0 ? heard_on_us_ / heard_off_us_ : 0.0, stat_heard_us_,
                stat_heard_us_ > 0 ? heard_on_us_ / stat_heard_us_ : 0.0,
                stat_heard_us_ > 0 ? heard_off_us_ / stat_heard_us_ : 0.0);
    std::printf("request body with a 50-line context %.2f us, without %.2f us: the context adds %.2f us "
                "(%.3f%% of one answered message at 1 thread)\n",
                body_on_us_, body_off_us_, body_on_us_ - body_off_us_,
                one > 0 ? (body_on_us_ - body_off_us_) * one / 1e6 * 100 : 0.0);
  }

 private:
  // The first run whose name starts with `prefix` and ends with `suffix`.
  double Rate(const std::string& prefix, const std::string& suffix = "") const {
    for (const auto& [name, rate] : rates_) {
      if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return rate;
    }
    return 0.0;
  }
  std::map<std::string, double> rates_;
  double unanswered_us_ = 0;
  double stat_us_ = 0;
  double settings_us_ = 0;
  double new_work_us_ = 0;
  double stat_heard_us_ = 0, heard_off_us_ = 0, heard_on_us_ = 0, body_off_us_ = 0, body_on_us_ = 0;
};

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zevrin::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
