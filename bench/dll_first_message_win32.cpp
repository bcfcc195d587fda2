// The time to an answer's first group message through the DLL as the host calls it (under Wine): a
// local endpoint streams a three-paragraph answer with 2 s between paragraphs; with 逐段发送=开 and
// 分段间隔毫秒=0 the first 发送群消息 should leave within 100 ms of the endpoint writing the first
// paragraph's end, against 逐段发送=关 (the whole answer, about 4 s later). One run, the two settings
// alternating answer by answer, medians printed.
// Usage: dll_first_message_bench [ZevrinGPT.dll] [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dll_host_win32.h"
#include "config/answer_settings.h"
#include "config/ini_store.h"
#include "formats/codec.h"
#include "peers/local_peer.h"

namespace {

constexpr std::int64_t kBot = 10001;
constexpr std::int64_t kGroup = 7001;  // 全部回复: every message is asked
constexpr int kParagraphGapMs = 2000;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What one answer left behind: when the endpoint wrote each part, when each group message went out.
struct Trial {
  std::mutex mutex;
  std::vector<double> part_written_ms;
  std::vector<double> sent_ms;
  std::vector<std::string> sent_texts;  // GBK
  bool asked_stream = false;
  bool sent_off_caller = false;
  std::thread::id caller;
};
Trial g_trial;

const char* __stdcall SendGroup(const char*, std::int64_t, std::int64_t, const char* text, std::int32_t) {
  const double now = NowMs();
  std::lock_guard<std::mutex> lock(g_trial.mutex);
  g_trial.sent_ms.push_back(now);
  g_trial.sent_texts.emplace_back(text ? text : "");
  if (std::this_thread::get_id() != g_trial.caller) g_trial.sent_off_caller = true;
  return "";
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The streamed answer: each paragraph in clause-sized pieces, a blank line as a piece of its own
// after the first two, 2 s before the second and the third paragraph. `end_part` receives the index
// of the part that ends the first paragraph (its blank line).
zevrin::peers::PeerReply ThreeParagraphs(std::size_t* end_part) {
  static const char* const kParagraphs[] = {
      u8"第一段：流式回答的第一段已经写完，这一段应当立刻发到群里，不必等后面的两段。",
      u8"第二段：两秒之后模型才写出第二段，它应当在第一段发出之后单独到达。",
      u8"第三段：又过两秒，最后一段写完，整个回答到此结束。",
  };
  zevrin::peers::StreamedAnswer answer;
  std::vector<std::size_t> paragraph_starts;
  for (std::size_t p = 0; p < 3; ++p) {
    if (p > 0) answer.deltas.push_back("\n\n");
    if (p == 1) *end_part = answer.deltas.size();  // a part index: the role chunk comes first
    paragraph_starts.push_back(answer.deltas.size() + 1);
    for (std::string& piece : zevrin::peers::StreamDeltas(kParagraphs[p])) answer.deltas.push_back(std::move(piece));
  }
  answer.tokens = {100, 100};
  zevrin::peers::PeerReply reply = zevrin::peers::ChatStreamReply(answer);
  for (zevrin::peers::StreamPart& part : reply.stream) part.delay_ms = 0;
  reply.stream[paragraph_starts[1]].delay_ms = kParagraphGapMs;
  reply.stream[paragraph_starts[2]].delay_ms = kParagraphGapMs;
  return reply;
}

struct Mode {
  const char* label = "";      // UTF-8
  const char* piecewise = "";  // GBK value of 逐段发送
  std::vector<double> after_paragraph_ms;  // first message after the first paragraph's end
  std::vector<double> after_question_ms;   // first message after the host's call
  std::vector<double> call_ms;             // the host's call, start to return
  std::size_t messages = 0;
  std::size_t answers = 0;
  std::size_t unanswered = 0;
  std::string sample;  // the first answer's messages, UTF-8
};

}  // namespace

int main(int argc, char** argv) {
  const std::string dll = argc > 1 ? argv[1] : "ZevrinGPT.dll";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  zevrin::bench::UseDataDir("dll_first_message_data");
  const std::string& data_dir = zevrin::bench::DataDir();

  std::size_t end_part = 0;
  ThreeParagraphs(&end_part);
  zevrin::peers::LocalPeer peer;
  if (!peer.Start()) {
    std::fprintf(stderr, "cannot start the local endpoint\n");
    return 1;
  }
  peer.On("POST", zevrin::peers::kChatPath, [](const zevrin::peers::PeerRequest& request) {
    std::size_t unused = 0;
    zevrin::peers::PeerReply reply = ThreeParagraphs(&unused);
    reply.on_part_written = [](std::size_t i) {
      const double now = NowMs();
      std::lock_guard<std::mutex> lock(g_trial.mutex);
      if (g_trial.part_written_ms.size() <= i) g_trial.part_written_ms.resize(i + 1, 0);
      g_trial.part_written_ms[i] = now;
    };
    std::lock_guard<std::mutex> lock(g_trial.mutex);
    g_trial.asked_stream = zevrin::peers::WantsStream(request);
    return reply;
  });

  const std::string bot = std::to_string(kBot);
  zevrin::WriteValue(data_dir + "账号配置.ini", bot, "群聊开关", "开");
  zevrin::WriteValue(data_dir + "群聊配置.ini", bot, std::to_string(kGroup) + "全部回复", "开");
  const std::string deployment = data_dir + "部署配置.ini";
  zevrin::WriteValue(deployment, "接口", "1", peer.Url(zevrin::peers::kChatPath));
  zevrin::WriteValue(deployment, "密钥", "1", "sk-bench");
  zevrin::WriteValue(deployment, zevrin::kDialogueSection, "历史轮数", "1");
  zevrin::WriteValue(deployment, zevrin::kDialogueSection, zevrin::kKeyStream, "开");
  zevrin::WriteValue(deployment, zevrin::kDialogueSection, zevrin::kKeyPieceGapMs, "0");
  zevrin::WriteValue(deployment, zevrin::kDialogueSection, zevrin::kKeyPiecewise, "关");

  const zevrin::bench::RecordArg on_group =
      zevrin::bench::LoadAndStart(dll, zevrin::bench::OperationTable(&SendGroup));
  if (!on_group) return 1;
  std::string text = "bench question";
  const zevrin::GroupMessageEvent record = zevrin::bench::GroupText(kBot, kGroup, 4242, text);
  g_trial.caller = std::this_thread::get_id();

  Mode modes[2];
  modes[0].label = u8"逐段发送=开, 分段间隔毫秒=0";
  modes[0].piecewise = "开";
  modes[1].label = u8"逐段发送=关 (the whole answer)";
  modes[1].piecewise = "关";
  std::size_t streamed_requests = 0, requests = 0;
  bool off_caller = false;
  for (int r = 0; r < rounds; ++r) {
    for (Mode& mode : modes) {
      zevrin::WriteValue(deployment, zevrin::kDialogueSection, zevrin::kKeyPiecewise, mode.piecewise);
      {
        std::lock_guard<std::mutex> lock(g_trial.mutex);
        g_trial.part_written_ms.clear();
        g_trial.sent_ms.clear();
        g_trial.sent_texts.clear();
        g_trial.asked_stream = false;
      }
      const double asked = NowMs();
      on_group(&record);
      const double returned = NowMs();
      std::lock_guard<std::mutex> lock(g_trial.mutex);
      ++requests;
      if (g_trial.asked_stream) ++streamed_requests;
      mode.call_ms.push_back(returned - asked);
      if (g_trial.sent_ms.empty() || g_trial.part_written_ms.size() <= end_part) {
        ++mode.unanswered;
        continue;
      }
      ++mode.answers;
      mode.messages += g_trial.sent_ms.size();
      mode.after_paragraph_ms.push_back(g_trial.sent_ms.front() - g_trial.part_written_ms[end_part]);
      mode.after_question_ms.push_back(g_trial.sent_ms.front() - asked);
      if (mode.sample.empty()) {
        for (const std::string& t : g_trial.sent_texts) {
          std::string line = "    | " + zevrin::GbkToUtf8(t);
          for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 7))
            line.replace(at, 1, "\n    | ");
          mode.sample += line + "\n";
        }
      }
    }
  }
  off_caller = g_trial.sent_off_caller;

  std::printf("time to the first group message through %s, a three-paragraph stream with %d ms between\n"
              "paragraphs (median of %d answers per setting, settings alternating):\n",
              dll.c_str(), kParagraphGapMs, rounds);
  for (const Mode& mode : modes) {
    std::vector<double> sorted = mode.after_paragraph_ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %s\n    first message %8.1f ms after the first paragraph's end (%.1f-%.1f), %8.1f ms after the\n"
                "    question; call %8.1f ms; %.1f messages an answer; %zu unanswered\n",
                mode.label, Median(mode.after_paragraph_ms), sorted.empty() ? 0 : sorted.front(),
                sorted.empty() ? 0 : sorted.back(), Median(mode.after_question_ms), Median(mode.call_ms),
                mode.answers ? static_cast<double>(mode.messages) / mode.answers : 0.0, mode.unanswered);
  }
  const double on = Median(modes[0].after_paragraph_ms), off = Median(modes[1].after_paragraph_ms);
  std::printf("  piecewise first message %.1f ms after the paragraph's end: %s (goal <= 100 ms); %.1f ms\n"
              "  earlier than the whole answer's\n",
              on, modes[0].answers > 0 && on <= 100 ? "met" : "NOT met", off - on);
  std::printf(u8"  requests that asked for a stream: %zu of %zu; every 发送群消息 on the host's calling thread: %s\n",
              streamed_requests, requests, off_caller ? "no" : "yes");
  for (const Mode& mode : modes) std::printf("  first answer, %s:\n%s", mode.label, mode.sample.c_str());
  return 0;
}
