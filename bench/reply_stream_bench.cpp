// The streamed reply reader beside the whole-reply reader in one run: a 60- and a 2,000-character
// answer streamed in 5-character deltas, fed in pieces of 5 characters and one event at a time, next
// to the same stream read whole and to the same answer as one JSON reply; and a 1 MiB stream fed in
// 1 KiB pieces, its time and the most heap it held at once, next to ReadReply on the same bytes whole.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "conversation/reply_reader.h"

#include "median_times.h"
#include "reply_bodies.h"

// Heap in use and its peak, for the memory figure: every allocation of this program passes here.
namespace {
std::atomic<long long> g_heap{0};
std::atomic<long long> g_peak{0};
void Note(long long delta) {
  const long long now = g_heap.fetch_add(delta, std::memory_order_relaxed) + delta;
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Note(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  Note(-static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace zevrin {
namespace {

constexpr char kKey[] = "sk-BENCHabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
constexpr char kJsonHeaders[] = "Content-Type: application/json\r\n";
constexpr char kStreamHeaders[] = "Content-Type: text/event-stream\r\n";

// The answer as JSON string characters (a UTF-8 character or an escape each), `chars` of them.
std::vector<std::string> AnswerChars(std::size_t chars) {
  const std::string sentence = u8"今天天气晴朗，适合出门走走，记得带上水和帽子。";
  std::vector<std::string> out;
  while (out.size() < chars) {
    for (std::size_t i = 0; i < sentence.size() && out.size() < chars; i += 3) out.push_back(sentence.substr(i, 3));
    if (out.size() < chars) out.push_back("\\n");
  }
  return out;
}

std::string WholeReply(std::size_t chars) {
  std::string content;
  for (const std::string& c : AnswerChars(chars)) content += c;
  return ChatCompletionReply(content);
}

// OpenAI's stream of the same answer: a role chunk, a chunk per 5 characters, the finish chunk, the
// usage chunk and [DONE], one event per piece.
std::vector<std::string> StreamedReply(std::size_t chars) {
  const std::string head =
      R"(data: {"id":"chatcmpl-9abcDEF","object":"chat.completion.chunk","created":1735000000,"model":"gpt-4o-mini",)"
      R"("system_fingerprint":"fp_x","choices":[{"index":0,"delta":)";
  std::vector<std::string> events;
  events.push_back(head + R"({"role":"assistant","content":"","refusal":null},"logprobs":null,"finish_reason":null}]})"
                          "\n\n");
  const std::vector<std::string> all = AnswerChars(chars);
  for (std::size_t i = 0; i < all.size(); i += 5) {
    std::string delta;
    for (std::size_t k = i; k < i + 5 && k < all.size(); ++k) delta += all[k];
    events.push_back(head + R"({"content":")" + delta + R"("},"logprobs":null,"finish_reason":null}]})" "\n\n");
  }
  events.push_back(head + R"({},"logprobs":null,"finish_reason":"stop"}]})" "\n\n");
  events.push_back(
      R"(data: {"id":"chatcmpl-9abcDEF","object":"chat.completion.chunk","created":1735000000,"model":"gpt-4o-mini",)"
      R"("system_fingerprint":"fp_x","choices":[],"usage":{"prompt_tokens":812,"completion_tokens":164,"total_tokens":976}})"
      "\n\n");
  events.push_back("data: [DONE]\n\n");
  return events;
}

void BM_WholeReply(benchmark::State& state) {
  const std::string body = WholeReply(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ReplyReading r = ReadReply(200, kJsonHeaders, body, kKey);
    if (r.answer.empty() || !r.usage.present) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(r);
  }
}

// The reader fed these pieces; the answer as ReadReply gives it for the same bytes whole.
void FeedAll(benchmark::State& state, const std::vector<std::string>& pieces) {
  StreamReader reader(kKey);
  reader.Begin(200, kStreamHeaders);
  std::string shown;
  for (const std::string& p : pieces) shown += reader.Feed(p);
  std::string rest;
  ReplyReading r = reader.Finish(&rest);
  if (r.answer.empty() || !r.usage.present || shown.size() + rest.size() != r.answer.size())
    state.SkipWithError("no answer");
  benchmark::DoNotOptimize(r);
}

// One piece per event, as a network read hands them over when the endpoint writes slowly.
void BM_StreamByEvents(benchmark::State& state) {
  const std::vector<std::string> events = StreamedReply(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) FeedAll(state, events);
}

// Pieces of 5 UTF-8 characters, cut anywhere: inside fields, lines and characters alike.
void BM_StreamBy5Chars(benchmark::State& state) {
  std::string joined;
  for (const std::string& e : StreamedReply(static_cast<std::size_t>(state.range(0)))) joined += e;
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < joined.size();) {
    std::size_t end = at;
    for (int chars = 0; chars < 5 && end < joined.size(); ++chars) {
      ++end;
      while (end < joined.size() && (static_cast<unsigned char>(joined[end]) & 0xC0) == 0x80) ++end;
    }
    pieces.push_back(joined.substr(at, end - at));
    at = end;
  }
  for (auto _ : state) FeedAll(state, pieces);
}

// The same stream's bytes read whole.
void BM_StreamWhole(benchmark::State& state) {
  std::string joined;
  for (const std::string& e : StreamedReply(static_cast<std::size_t>(state.range(0)))) joined += e;
  for (auto _ : state) {
    ReplyReading r = ReadReply(200, kStreamHeaders, joined, kKey);
    if (r.answer.empty() || !r.usage.present) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(joined.size());
}

void ReportPeak(benchmark::State& state, long long before) {
  state.counters["peak_heap_KiB"] = static_cast<double>(g_peak.load() - before) / 1024.0;
}

void BM_MiBStreamWhole(benchmark::State& state) {
  const std::string body = DeltaStream(std::size_t{1} << 20);
  const long long before = g_heap.load();
  g_peak.store(before);
  for (auto _ : state) {
    ReplyReading r = ReadReply(200, kStreamHeaders, body, kKey);
    if (r.answer.empty()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(r);
  }
  ReportPeak(state, before);
}

void BM_MiBStreamFed(benchmark::State& state) {
  const std::string body = DeltaStream(std::size_t{1} << 20);
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  const long long before = g_heap.load();
  g_peak.store(before);
  for (auto _ : state) {
    StreamReader reader(kKey);
    reader.Begin(200, kStreamHeaders);
    std::size_t shown = 0;
    for (std::size_t at = 0; at < body.size(); at += piece) shown += reader.Feed(body.substr(at, piece)).size();
    ReplyReading r = reader.Finish();
    if (r.answer.empty() || shown != r.answer.size()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(r);
  }
  ReportPeak(state, before);
}

// Interleaved per size so that both sides see the same machine state.
BENCHMARK(BM_WholeReply)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamWhole)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamByEvents)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamBy5Chars)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeReply)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamWhole)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamByEvents)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamBy5Chars)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiBStreamWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiBStreamFed)->Arg(1024)->Unit(benchmark::kMillisecond);

class RatioReporter : public MedianTimesReporter {
 public:
  RatioReporter() : MedianTimesReporter(Clock::kCpu) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const char* size : {"60", "2000"}) {
      const std::string n(size);
      const double json = Time("BM_WholeReply/" + n), whole = Time("BM_StreamWhole/" + n);
      const double events = Time("BM_StreamByEvents/" + n), chars = Time("BM_StreamBy5Chars/" + n);
      std::printf("answer %4s chars, stream of 5-char deltas: in 5-char pieces %.2f us / read whole %.2f us = %.3f "
                  "(goal <= 1.5); by events %.2f us = %.3f\n",
                  size, chars, whole, whole > 0 ? chars / whole : 0.0, events, whole > 0 ? events / whole : 0.0);
      std::printf("answer %4s chars: stream by events %.2f us / one JSON reply %.2f us = %.3f\n", size, events, json,
                  json > 0 ? events / json : 0.0);
    }
    const double whole = Time("BM_MiBStreamWhole"), fed = Time("BM_MiBStreamFed/1024");
    std::printf("1 MiB event stream: fed in 1 KiB pieces %.2f ms / read whole %.2f ms = %.3f\n", fed, whole,
                whole > 0 ? fed / whole : 0.0);
  }
};

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) {
  zevrin::RatioReporter reporter;
  return zevrin::RunBenchmarks(argc, argv, reporter);
}
