// JsonDocument::Load (+ the chat reply's TextAt) beside RapidJSON's DOM parse and nlohmann::json on
// the same documents: ours reads GBK, the others the UTF-8 equivalent. Also a reply whose object holds
// 65,536 names that a 31-multiplier hash puts together, beside one of ordinary names of the same size.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <random>
#include <string>

#include "formats/codec.h"
#include "formats/json.h"
#include "formats/json_model.h"
#include "peers/peer_hostile.h"

namespace {

// Builds a short chat reply, a reply of about 1 MiB and a 10 MiB array of mixed records, and times
// how three JSON parsers read them. Get keeps each document in UTF-8 and GBK, and the benchmark
// argument picks both the document and its label. A separate benchmark loads replies with very
// many names, putting another name hash in place for one of its cases and restoring the previous
// one afterwards.
std::string ChatReply(const std::string& content) {
  return u8R"({"id":"chatcmpl-9x8Y7z","object":"chat.completion","created":1734567890,"model":"command-r-plus",)"
         u8R"("choices":[{"index":0,"message":{"role":"assistant","content":")" +
         content +
         u8R"("},"logprobs":null,"finish_reason":"stop"}],"usage":{"prompt_tokens":312,"completion_tokens":58,)"
         u8R"("total_tokens":370},"system_fingerprint":"fp_3b956da36b"})";
}

std::string TypicalReply() {
  // The doubled backslash leaves the two characters \n in the text, which JSON reads as an escape;
  // a real line break inside a JSON string would be invalid.
  return ChatReply(u8"（微笑着看向你）今天过得怎么样呀？\\n如果累了的话，就先休息一下吧，我会一直在这里陪着你的。"
                   u8"Remember to drink some water, okay? 晚安～");
}

std::string LargeReply() {
  std::string content;
  // The fixed seed gives the same text at every call, which Get relies on when it builds each
  // document twice.
  std::mt19937 rng(1);
  const char* pieces[] = {u8"这是一段很长的回答，", u8"包含中文和 English words ", u8"以及换行\\n", u8"和引号\\\"",
                          u8"数字 12345 ", u8"（动作描写）", u8"ordinary ASCII text that goes on for a while. "};
  while (content.size() < (1u << 20)) content += pieces[rng() % 7];
  return ChatReply(content);
}

std::string MixedDocument() {
  std::string s = "[";
  std::mt19937 rng(2);
  // The size is tested before a record is added, so the last one may run past 10 MiB but is never
  // cut short.
  for (int i = 0; s.size() < (10u << 20); ++i) {
    if (i) s += ",";
    s += u8R"({"id":)" + std::to_string(rng()) + u8R"(,"name":"用户)" + std::to_string(i) +
         u8R"(","score":)" + std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) +
         u8R"(,"ok":true,"tags":["alpha","测试","gamma\t"],"note":"Lorem ipsum dolor sit amet, 内容)" +
         std::to_string(i) + u8R"(","nested":{"a":null,"b":[1,2,3,{"c":"深"}]}})";
  }
  return s + "]";
}

struct Input {
  std::string utf8, gbk;
};

const Input& Get(int which) {
  // All three documents are built at the first call, whichever index is asked for. Each generator
  // runs once per encoding, and its repeatable output makes the GBK text the counterpart of the
  // UTF-8 one.
  static const Input inputs[] = {
      {TypicalReply(), zevrin::Utf8ToGbk(TypicalReply())},
      {LargeReply(), zevrin::Utf8ToGbk(LargeReply())},
      {MixedDocument(), zevrin::Utf8ToGbk(MixedDocument())},
  };
  return inputs[which];
}

const char* kNames[] = {"typical_reply", "reply_1MiB", "mixed_10MiB"};

void BM_ZevrinLoad(benchmark::State& state) {
  const Input& in = Get(static_cast<int>(state.range(0)));
  zevrin::JsonDocument d;
  for (auto _ : state) {
    bool ok = d.Load(in.gbk);
    benchmark::DoNotOptimize(ok);
  }
  state.SetLabel(kNames[state.range(0)]);
  // Counts GBK bytes, while the other parsers count UTF-8. A common Chinese character takes two
  // bytes in one and three in the other, so compare times rather than bytes per second between
  // parsers.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.gbk.size()));
}

void BM_ZevrinLoadTextAt(benchmark::State& state) {
  const Input& in = Get(static_cast<int>(state.range(0)));
  zevrin::JsonDocument d;
  for (auto _ : state) {
    d.Load(in.gbk);
    std::string content = d.TextAt("choices[0].message.content");
    benchmark::DoNotOptimize(content);
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.gbk.size()));
}

void BM_RapidJson(benchmark::State& state) {
  const Input& in = Get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Made inside the loop, so building and freeing the tree are timed too; the JsonDocument
    // benchmarks reuse one object instead.
    rapidjson::Document d;
    d.Parse(in.utf8.data(), in.utf8.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.utf8.size()));
}

void BM_Nlohmann(benchmark::State& state) {
  const Input& in = Get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(in.utf8);
    benchmark::DoNotOptimize(j.size());
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.utf8.size()));
}

// Unsigned arithmetic wraps at 32 bits. Different names can meet easily: "Aa" gives 65 * 31 + 97 =
// 2112 and "BB" gives 66 * 31 + 66 = 2112.
std::uint32_t MultiplierHash(const char16_t* s, std::uint32_t n) {
  std::uint32_t h = 0;
  for (std::uint32_t i = 0; i < n; ++i) h = h * 31 + s[i];
  return h;
}

// 0: ordinary names, 1: colliding names, the same count and length; 2: the colliding names again
// with the plain 31-multiplier hash put in place of the keyed one, so that only the probe bound and
// the sorted index stand between them and quadratic time.
void BM_ZevrinNames(benchmark::State& state) {
  static const std::string texts[] = {zevrin::peers::OrdinaryNamesReply(1 << 16),
                                      zevrin::peers::CollidingNamesReply(1 << 16)};
  // Cases 1 and 2 load the same colliding text, so only the hash differs between them.
  const std::string& text = texts[state.range(0) == 0 ? 0 : 1];
  // The hash is switched before the document exists and put back after the loop, since the setting
  // outlives this function and would otherwise carry over into the benchmarks that run next.
  auto previous = zevrin::SetJsonNameHashForTest(state.range(0) == 2 ? MultiplierHash : nullptr);
  zevrin::JsonDocument d;
  for (auto _ : state) {
    d.Load(text);
    std::string content = d.TextAt("choices[0].message.content");
    benchmark::DoNotOptimize(content);
  }
  zevrin::SetJsonNameHashForTest(previous);
  const char* labels[] = {"ordinary_65536", "colliding_65536", "colliding_65536_plain_hash"};
  state.SetLabel(labels[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// DenseRange includes both ends, so the arguments are 0, 1 and 2, matching the three labels.
BENCHMARK(BM_ZevrinNames)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZevrinLoad)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZevrinLoadTextAt)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJson)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nlohmann)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
