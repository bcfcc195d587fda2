// The word filter beside what it is measured against, in one run: a 500-character answer through a
// 10,000-entry list beside the same answer through the markdown cleaner (both one pass over the
// text); loading a 100,000-entry 敏感词.txt; and the message that no rule answers with a 10,000-entry
// list in place beside none (only questions are matched, so the list must cost it nothing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "announce/version_check.h"
#include "median_times.h"
#include "config/deployment.h"
#include "config/entry_lists.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "config/settings.h"
#include "filter/word_filter.h"
#include "formats/codec.h"
#include "formats/gbk_text.h"
#include "messaging/fake_host.h"
#include "messaging/group_pipeline.h"
#include "messaging/markdown_text.h"
#include "messaging/test_data_dir.h"
#include "peers/peer_chat_faults.h"
#include "support/generated_words.h"
#include "system/system.h"

namespace zevrin {
namespace {

constexpr std::int64_t kBot = 10001;
constexpr std::int64_t kSilentGroup = 7002;  // no rule answers here
constexpr std::size_t kAnswerChars = 500;

std::string ListText(int entries) {
  std::string text = "# bench\r\n";
  for (int i = 0; i < entries; ++i) text += testing::GeneratedWord(i) + "\r\n";
  return text;
}

const std::shared_ptr<const filter::WordList>& TenThousand() {
  static const auto list = filter::BuildWordList(ListText(10000));
  return list;
}

// The peer's markdown answer cut to 500 characters, with two entries of the list in it.
const std::string& Answer() {
  static const std::string text = [] {
    const std::string whole = gbk::ReplaceAll(Utf8ToGbk(peers::LongMarkdownAnswer(4000)), "\n", "\r\n");
    std::string cut;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < whole.size() && chars < kAnswerChars - 8; ++chars) {
      const std::size_t w = gbk::IsLeadByte(static_cast<unsigned char>(whole[i])) && i + 1 < whole.size() ? 2 : 1;
      cut.append(whole, i, w);
      i += w;
      if (chars == 100) cut += testing::GeneratedWord(77);
      if (chars == 300) cut += testing::GeneratedWord(4242);
    }
    return cut;
  }();
  return text;
}

void BM_MaskAnswer10k(benchmark::State& state) {
  const filter::WordList& list = *TenThousand();
  for (auto _ : state) {
    std::string masked = filter::MaskMatches(Answer(), list);
    benchmark::DoNotOptimize(masked);
  }
}

void BM_MarkdownAnswer(benchmark::State& state) {
  for (auto _ : state) {
    std::string plain = MarkdownToPlainText(Answer());
    benchmark::DoNotOptimize(plain);
  }
}

// What a question costs at the most: the first match of the same text.
void BM_FirstMatch10k(benchmark::State& state) {
  const filter::WordList& list = *TenThousand();
  const std::string clean = gbk::ReplaceAll(gbk::ReplaceAll(Answer(), testing::GeneratedWord(77), ""), testing::GeneratedWord(4242), "");
  for (auto _ : state) {
    filter::WordMatch m;
    benchmark::DoNotOptimize(list.FindFirst(clean, &m));
  }
}

void BM_RemoveLinks(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = filter::RemoveLinks(Answer());
    benchmark::DoNotOptimize(out);
  }
}

// Loading as a change of the file costs it: the read, the decoding and the automaton.
void BM_Load100k(benchmark::State& state) {
  testing::TestDataDir dir;
  const std::string path = SettingPath(filter::kWordListFile);
  std::ofstream(std::filesystem::u8path(GbkToUtf8(path)), std::ios::binary) << ListText(100000);
  std::size_t entries = 0;
  for (auto _ : state) {
    Bytes bytes;
    if (!sys::ReadFile(path, &bytes)) state.SkipWithError("no file");
    const auto list = filter::BuildWordList(DecodeSettingsText(bytes));
    entries = list->size();
  }
  state.counters["entries"] = static_cast<double>(entries);
}

struct World {
  testing::TestDataDir dir;
  std::string question = "hello bench";

  World() {
    FillEntryList(EntryListKind::kEndpoint, "http://127.0.0.1:1/v1/chat/completions");
    FillEntryList(EntryListKind::kKey, "sk-bench");
    FillEntryList(EntryListKind::kModel, "bench-model");
    testing::FakeHost::Get().Install();
    testing::FakeHost::Get().SetRecording(false);
    WriteSetting(kAccountConfigFile, QqText(kBot), kKeyGroupSwitch, kSwitchOn);
    WriteSetting(kGroupConfigFile, QqText(kBot), GroupRuleKey("7001", kSuffixReplyAll), kSwitchOn);
    ResetVersionStateForTest();
    PassVersionGate();
    // Saved a while ago, as on a running host, so that what is read from them is kept.
    for (const char* file : {kAccountConfigFile, kGroupConfigFile}) {
      std::filesystem::last_write_time(std::filesystem::u8path(GbkToUtf8(SettingPath(file))),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    for (int i = 0; i < 100; ++i) {
      if (sys::StampIsSettled(sys::StatFile(SettingPath(kAccountConfigFile))) &&
          sys::StampIsSettled(sys::StatFile(SettingPath(kGroupConfigFile))))
        break;
      sys::SleepMs(50);
    }
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// Argument 0: no 敏感词.txt; 1: a 10,000-entry one.
void UseList(const benchmark::State& state) {
  const std::string path = SettingPath(filter::kWordListFile);
  TheWorld();
  if (state.range(0) == 1) {
    std::ofstream(std::filesystem::u8path(GbkToUtf8(SettingPath(filter::kWordListFile))), std::ios::binary)
        << ListText(10000);
  } else {
    sys::RemoveFile(path);
  }
}

void BM_UnansweredMessage(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    GroupMessageEvent copy;
    std::memset(&copy, 0, sizeof copy);
    copy.Sender = 4242;
    copy.Account = kBot;
    copy.Group = kSilentGroup;
    copy.MessageType = 1;
    copy.Content = w.question.data();
    IniReadScope settings;  // as the export does around each message
    HandleGroupMessage(copy);
  }
}

BENCHMARK(BM_MaskAnswer10k)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_MarkdownAnswer)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_FirstMatch10k)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_RemoveLinks)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Load100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnansweredMessage)->ArgName("list")->Arg(0)->Arg(1)->Setup(UseList)->UseRealTime()->MinTime(2.0);

class RatioReporter : public MedianTimesReporter {
 public:
  RatioReporter() : MedianTimesReporter(Clock::kReal) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double mask = Microseconds("BM_MaskAnswer10k"), markdown = Microseconds("BM_MarkdownAnswer");
    const double without = Microseconds("BM_UnansweredMessage/list:0");
    const double with = Microseconds("BM_UnansweredMessage/list:1");
    std::printf("\n%zu-character answer (%zu bytes): 10,000-entry list %.2f us / markdown cleaning %.2f us = %.2f; "
                "first match of a clean question %.2f us; links %.2f us\n",
                gbk::CharCount(Answer()), Answer().size(), mask, markdown, markdown > 0 ? mask / markdown : 0.0,
                Microseconds("BM_FirstMatch10k"), Microseconds("BM_RemoveLinks"));
    std::printf("loading a 100,000-entry list: %.1f ms\n", Microseconds("BM_Load100k") / 1000);
    std::printf("unanswered message with a 10,000-entry list %.2f us / without %.2f us = %.3f\n", with, without,
                without > 0 ? with / without : 0.0);
  }
};

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) {
  zevrin::RatioReporter reporter;
  return zevrin::RunBenchmarks(argc, argv, reporter);
}
