// Peak memory of one chat exchange against a reply of 200 MB (cut off at the body cap) next to an
// exchange against an ordinary reply, in one process: the baseline runs first, since the peak only
// grows. Last, for scale, the bare request of the same reply with the cap turned off (what one
// exchange took in before there was a cap, before any decoding or parsing). Counters are the
// process's peak resident size (getrusage) after each run, in MiB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "config/paths.h"
#include "conversation/chat_exchange.h"
#include "formats/codec.h"
#include "peers/local_peer.h"
#include "peers/peer_hostile.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

struct Setup {
  Setup() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / "zevrin_reply_memory_bench";
    fs::remove_all(root);
    fs::create_directories(root / fs::u8path(u8"缓存"));
    SetDataDirectory(Utf8ToGbk(root.u8string()) + "/");
    peer.Start();
    peer.On("POST", "/ordinary", peers::PeerReply::Json(peers::ChatCompletionJson(u8"晴，二十五度。")));
    peer.On("POST", "/huge", peers::OversizedChat(std::size_t{200} << 20));
  }
  ~Setup() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  peers::LocalPeer peer;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void RunOne(benchmark::State& state, const char* path) {
  Setup& s = Shared();
  const ChatTarget target{s.peer.Url(path), "sk-bench", "command-r-plus"};
  std::size_t answer_bytes = 0;
  for (auto _ : state) answer_bytes = ChatExchangeTo("天气", "10", "20", target, "P").size();
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}

void BM_ExchangeOrdinaryReply(benchmark::State& state) { RunOne(state, "/ordinary"); }
void BM_ExchangeReplyOf200MB(benchmark::State& state) { RunOne(state, "/huge"); }

void BM_UncappedBodyOf200MB(benchmark::State& state) {
  Setup& s = Shared();
  WebRequestOptions options;
  options.method = 1;
  options.max_body_bytes = 0;
  std::size_t body_bytes = 0;
  for (auto _ : state) body_bytes = WebRequest(s.peer.Url("/huge"), options).size();
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  state.counters["answer_bytes"] = static_cast<double>(body_bytes);
}

// Registered in this order on purpose: the peak of the first is the baseline of the second.
BENCHMARK(BM_ExchangeOrdinaryReply)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeReplyOf200MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncappedBodyOf200MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zevrin

BENCHMARK_MAIN();
