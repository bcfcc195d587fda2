// The answer splitter and the markdown cleaner on a 64 KiB markdown answer, beside one plain pass
// over the same text (copy and count its characters) in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "formats/codec.h"
#include "formats/gbk_text.h"
#include "messaging/answer_splitter.h"
#include "messaging/markdown_text.h"
#include "peers/peer_chat_faults.h"

namespace zevrin {
namespace {

// Times a copy and character count of one GBK answer, then splitting it, cleaning its markdown,
// and cleaning followed by splitting. The benchmarks share the text that Answer keeps, so their
// times can be divided by one another. MicrosecondReporter notes the times while the usual table
// prints, and after the last run prints them with their ratios to the plain pass.
constexpr std::size_t kAnswerBytes = 64 * 1024;

// The peer's long markdown answer in GBK, cut to 64 KiB on a character boundary.
const std::string& Answer() {
  static const std::string text = [] {
    // Line ends grow to CRLF before the cut, so the added bytes count towards the limit.
    std::string gbk = gbk::ReplaceAll(Utf8ToGbk(peers::LongMarkdownAnswer(40000)), "\n", "\r\n");
    std::size_t end = 0;
    for (std::size_t i = 0; i < gbk.size() && i < kAnswerBytes;) {
      i += gbk::IsLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
      // end moves only when a whole character fits. If a two-byte character starts at offset
      // 65535, i becomes 65537 and end stays at 65535, so no half character is left at the end.
      if (i <= kAnswerBytes) end = i;
    }
    gbk.resize(end);
    return gbk;
  }();
  return text;
}

void BM_PlainPass(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = Answer();
    benchmark::DoNotOptimize(gbk::CharCount(copy));
    benchmark::DoNotOptimize(copy);
  }
}

void BM_SplitAnswer(benchmark::State& state) {
  for (auto _ : state) {
    auto pieces = SplitAnswer(Answer(), 1500);
    benchmark::DoNotOptimize(pieces);
  }
}

void BM_MarkdownToPlainText(benchmark::State& state) {
  for (auto _ : state) {
    std::string plain = MarkdownToPlainText(Answer());
    benchmark::DoNotOptimize(plain);
  }
}

// The splitter gets the cleaned text here, so this time need not equal the sum of the two separate
// ones.
void BM_CleanThenSplit(benchmark::State& state) {
  for (auto _ : state) {
    auto pieces = SplitAnswer(MarkdownToPlainText(Answer()), 1500);
    benchmark::DoNotOptimize(pieces);
  }
}

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkdownToPlainText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CleanThenSplit)->Unit(benchmark::kMicrosecond);

class MicrosecondReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With --benchmark_repetitions the median, which comes after its runs, stands for them.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      // The multiplier is the number of units in a second: 2 ms gives 2 * 1e6 / 1e3 = 2000 us.
      us_[r.run_name.str()] = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // The keys must match the registered function names; operator[] would add an unknown name with
    // time 0.
    const double base = us_["BM_PlainPass"];
    std::printf("\n%zu-byte answer: plain pass %.1f us; split %.1f us (%.1fx); markdown %.1f us (%.1fx); "
                "both %.1f us (%.1fx)\n",
                Answer().size(), base, us_["BM_SplitAnswer"], us_["BM_SplitAnswer"] / base,
                us_["BM_MarkdownToPlainText"], us_["BM_MarkdownToPlainText"] / base, us_["BM_CleanThenSplit"],
                us_["BM_CleanThenSplit"] / base);
  }

 private:
  std::map<std::string, double> us_;
};

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zevrin::MicrosecondReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
