// The reply reader on an ordinary chat-completions reply next to the bare parse it replaced (recode,
// load, one path read), on two answer sizes; and the reader on a 1 MiB event-stream body.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "conversation/reply_reader.h"
#include "formats/codec.h"
#include "formats/json.h"

#include "median_times.h"
#include "reply_bodies.h"

namespace zevrin {
namespace {

constexpr char kKey[] = "sk-BENCHabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
constexpr char kHeaders[] = "Content-Type: application/json\r\nContent-Length: 1000\r\n";

// An OpenAI-style reply whose answer is `chars` characters of Chinese text (UTF-8).
std::string OrdinaryReply(std::size_t chars) {
  std::string content;
  const std::string sentence = u8"今天天气晴朗，适合出门走走，记得带上水和帽子。\\n";
  while (content.size() < chars * 3) content += sentence;
  return ChatCompletionReply(content);
}

// What the exchange did before the reader: the reply recoded, loaded, and its content read.
void BM_BareParse(benchmark::State& state) {
  const std::string body = OrdinaryReply(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    JsonDocument doc;
    std::string answer;
    if (doc.Load(RecodeBytes(body))) answer = doc.TextAt("choices[0].message.content");
    if (answer.empty()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ReadReply(benchmark::State& state) {
  const std::string body = OrdinaryReply(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ReplyReading r = ReadReply(200, kHeaders, body, kKey);
    if (r.answer.empty() || !r.usage.present) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ReadStream(benchmark::State& state) {
  const std::string body = DeltaStream(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ReplyReading r = ReadReply(200, "Content-Type: text/event-stream\r\n", body, kKey);
    if (r.answer.empty()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// Interleaved per size so that both sides see the same machine state.
BENCHMARK(BM_BareParse)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadReply)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareParse)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadReply)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadStream)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Prints reader / bare parse per answer size after the table.
class RatioReporter : public MedianTimesReporter {
 public:
  RatioReporter() : MedianTimesReporter(Clock::kCpu) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const char* size : {"60", "2000"}) {
      const std::string n(size);
      const double bare = Time("BM_BareParse/" + n), reader = Time("BM_ReadReply/" + n);
      std::printf("answer %5s chars: reader %.2f us / bare parse %.2f us = %.3f (goal <= 1.1)\n", size, reader, bare,
                  bare > 0 ? reader / bare : 0.0);
    }
    std::printf("1 MiB event stream: %.2f ms\n", Time("BM_ReadStream/1048576"));
  }
};

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) {
  zevrin::RatioReporter reporter;
  return zevrin::RunBenchmarks(argc, argv, reporter);
}
