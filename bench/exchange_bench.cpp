// The plug-in's own cost of one answered question (history read, body build, reply parse, history
// rewrite) next to a bare POST of the same body to the same local endpoint, and next to that POST
// plus one atomic rewrite of the same history bytes, for three history sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/paths.h"
#include "conversation/chat_exchange.h"
#include "conversation/history.h"
#include "conversation/history_io.h"
#include "formats/codec.h"
#include "peers/local_peer.h"
#include "web/web_request.h"

#include "median_times.h"

namespace zevrin {
namespace {

constexpr char kKey[] = "sk-BENCHabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
constexpr char kPersona[] = "你是小栗，一位温柔体贴的虚拟伙伴。";
constexpr char kQuestion[] = "今天天气怎么样？";

struct Setup {
  Setup() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / "zevrin_exchange_bench";
    fs::remove_all(root);
    fs::create_directories(root / fs::u8path(u8"缓存"));
    SetDataDirectory(Utf8ToGbk(root.u8string()) + "/");
    peer.Start();
    peers::PeerReply reply = peers::PeerReply::Json(peers::ChatCompletionJson(u8"晴，二十五度，适合出门走走。"));
    peer.On("POST", peers::kChatPath, reply);
  }
  ~Setup() { std::filesystem::remove_all(root); }

  std::filesystem::path root;
  peers::LocalPeer peer;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// A history of about `bytes` bytes of alternating user and assistant objects.
std::string HistoryOf(std::size_t bytes) {
  std::string h;
  const std::string user = UserMessage("请给我讲一个关于小猫和月亮的故事，要温馨一点。");
  const std::string assistant =
      AssistantMessage("（微笑着看向你）从前有一只小猫，每天晚上都会爬上屋顶看月亮。\r\n它相信月亮也在看着它。");
  while (h.size() < bytes) h = AppendHistoryObject(AppendHistoryObject(h, user), assistant);
  return h;
}

void BM_Exchange(benchmark::State& state) {
  Setup& s = Shared();
  const std::string history = HistoryOf(static_cast<std::size_t>(state.range(0)));
  const std::string path = HistoryPath("10", "20");
  const ChatTarget target{s.peer.Url(peers::kChatPath), kKey, "command-r-plus"};
  for (auto _ : state) {
    state.PauseTiming();
    WriteHistory(path, history);  // every round starts from the same history
    state.ResumeTiming();
    std::string answer = ChatExchangeTo(kQuestion, "10", "20", target, kPersona);
    if (answer.empty()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(answer);
  }
  s.peer.ClearRequests();
}

void BM_BarePost(benchmark::State& state) {
  Setup& s = Shared();
  const std::string history = HistoryOf(static_cast<std::size_t>(state.range(0)));
  WebRequestOptions options;
  options.method = 1;
  options.body = BuildChatBody("command-r-plus", kPersona, AppendHistoryObject(history, UserMessage(kQuestion)));
  options.headers = std::string(kRequestHeaders) + kKey;
  const std::string url = s.peer.Url(peers::kChatPath);
  for (auto _ : state) {
    Bytes reply = WebRequest(url, options);
    if (reply.empty()) state.SkipWithError("no reply");
    benchmark::DoNotOptimize(reply);
  }
  s.peer.ClearRequests();
}

// The least an exchange can cost: the POST of its body and one atomic rewrite of the history it
// leaves behind, with the same file calls the history uses.
void BM_PostAndRewrite(benchmark::State& state) {
  Setup& s = Shared();
  const std::string history = HistoryOf(static_cast<std::size_t>(state.range(0)));
  const std::string with_question = AppendHistoryObject(history, UserMessage(kQuestion));
  const std::string after = AppendHistoryObject(with_question, AssistantMessage("晴，二十五度，适合出门走走。"));
  WebRequestOptions options;
  options.method = 1;
  options.body = BuildChatBody("command-r-plus", kPersona, with_question);
  options.headers = std::string(kRequestHeaders) + kKey;
  const std::string url = s.peer.Url(peers::kChatPath);
  const std::string path = HistoryPath("70", "80");
  for (auto _ : state) {
    state.PauseTiming();
    WriteHistory(path, history);  // the same file traffic between rounds as BM_Exchange has
    state.ResumeTiming();
    Bytes reply = WebRequest(url, options);
    if (reply.empty()) state.SkipWithError("no reply");
    if (!history_io::ReplaceWholeFile(path, after)) state.SkipWithError("no rewrite");
    benchmark::DoNotOptimize(reply);
  }
  s.peer.ClearRequests();
}

// The exchange without any file writes, to separate the file system's share.
void BM_ExchangeNoWrite(benchmark::State& state) {
  Setup& s = Shared();
  const std::string path = HistoryPath("50", "60");
  WriteHistory(path, HistoryOf(static_cast<std::size_t>(state.range(0))));
  history_io::FailWritesForTest(true);
  const ChatTarget target{s.peer.Url(peers::kChatPath), kKey, "command-r-plus"};
  for (auto _ : state) {
    std::string answer = ChatExchangeTo(kQuestion, "50", "60", target, kPersona);
    if (answer.empty()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(answer);
  }
  history_io::FailWritesForTest(false);
  s.peer.ClearRequests();
}
BENCHMARK(BM_ExchangeNoWrite)->Arg(0)->Arg(64 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The pieces of the exchange's own cost, to see where it goes.
void BM_HistoryRewrite(benchmark::State& state) {
  Shared();
  const std::string history = HistoryOf(static_cast<std::size_t>(state.range(0)));
  const std::string path = HistoryPath("30", "40");
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteHistory(path, history));
    benchmark::DoNotOptimize(ReadHistory(path));
  }
}

void BM_PauseResume(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_HistoryRewrite)->Arg(0)->Arg(64 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PauseResume)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Interleaved per size so that both sides see the same machine state.
BENCHMARK(BM_BarePost)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PostAndRewrite)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Exchange)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BarePost)->Arg(64 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PostAndRewrite)->Arg(64 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Exchange)->Arg(64 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BarePost)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PostAndRewrite)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Exchange)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints exchange / (bare POST + rewrite) and exchange / bare POST per size after the table.
class RatioReporter : public MedianTimesReporter {
 public:
  RatioReporter() : MedianTimesReporter(Clock::kReal) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const char* size : {"0", "65536", "1048576"}) {
      const std::string n(size);
      const double bare = Time("BM_BarePost/" + n), base = Time("BM_PostAndRewrite/" + n),
                   exchange = Time("BM_Exchange/" + n);
      std::printf("history %7s B: exchange %.1f us / (bare POST + rewrite) %.1f us = %.3f (goal <= 1.05); "
                  "/ bare POST %.1f us = %.3f\n",
                  size, exchange, base, base > 0 ? exchange / base : 0.0, bare, bare > 0 ? exchange / bare : 0.0);
    }
  }
};

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) {
  zevrin::RatioReporter reporter;
  return zevrin::RunBenchmarks(argc, argv, reporter);
}
