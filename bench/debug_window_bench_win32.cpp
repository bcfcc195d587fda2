// Under Wine: time from Enter in the debug window to the answer in its transcript (taken by the edit,
// then painted), beside a bare ChatExchange of the same question in the same run, against a local
// endpoint that answers at once. Prints the medians, the 90th percentiles and what the window adds.
// Usage: debug_window_bench [rounds]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_frame_win32.h"
#include "config/entry_lists.h"
#include "conversation/chat_exchange.h"
#include "conversation/history.h"
#include "messaging/test_data_dir.h"
#include "panel/debug_chat.h"
#include "panel/views/controls_win32.h"
#include "panel/views/debug_chat_win32.h"
#include "peers/local_peer.h"
#include "system/system.h"

namespace zevrin {
namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }


// Two moments: the transcript has taken the answer block, and it has then painted its text (what the
// user sees). Set on the window's thread, read by the driver after the event.
HANDLE g_answer_shown = nullptr;
std::atomic<Clock::time_point::rep> g_taken_at{0}, g_shown_at{0};
bool g_answer_in = false;

LRESULT CALLBACK TranscriptSpy(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_PAINT) {
    const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
    if (g_answer_in) {
      g_answer_in = false;
      g_shown_at = Clock::now().time_since_epoch().count();
      SetEvent(g_answer_shown);
    }
    return r;
  }
  if (msg != EM_REPLACESEL) return DefSubclassProc(hwnd, msg, wp, lp);
  const std::wstring text = lp ? reinterpret_cast<const wchar_t*>(lp) : L"";
  const bool answer = text.find(L"GPT") != std::wstring::npos && text.back() == L'A';
  const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
  if (answer) {
    g_taken_at = Clock::now().time_since_epoch().count();
    g_answer_in = true;  // a paint inside the call itself came before the text and does not count
  }
  return r;
}

struct Stats {
  double median, p90, mean;
};

Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return {v[v.size() / 2], v[v.size() * 9 / 10], sum / v.size()};
}

int Run(int rounds) {
  testing::TestDataDir dir;
  peers::LocalPeer peer;
  if (!peer.Start()) return 1;
  peer.ServeChat(peers::kChatPath, [](const peers::ChatCall&) { return std::string("A"); });
  ReplaceEntryLists({{{peer.Url(peers::kChatPath)}, {"sk-bench"}, {"bench-model"}}});

  views::ActivationScope activation;
  views::HostWindow owner;
  views::HostWindowArgs args;
  args.rect = {0, 0, 200, 100};
  args.style = WS_OVERLAPPEDWINDOW;
  if (!owner.Create(args)) return 2;
  BenchFrame frame(owner.hwnd());
  auto window = views::MakeDebugChatWindow(frame);
  if (!window) return 3;
  HWND question = GetDlgItem(window->hwnd(), panel_ids::kDebugQuestion);
  HWND transcript = GetDlgItem(window->hwnd(), panel_ids::kDebugTranscript);
  g_answer_shown = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetWindowSubclass(transcript, &TranscriptSpy, 1, 0);

  const std::string history = HistoryPath(kDebugConversation, kDebugConversation);
  std::vector<double> window_us, taken_us, bare_us, append_us;
  std::atomic<bool> finished{false};
  std::thread driver([&] {
    for (int i = 0; i < rounds + 5; ++i) {  // the first five warm up
      sys::RemoveFile(history);  // both sides send the same one-question body
      SendMessageW(question, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"hello bench"));
      // The window repaints what the last round and the typing changed before Enter, as it would for
      // a user, whose Enter comes well after the last key.
      Sleep(30);
      const auto t0 = Clock::now();
      PostMessageW(question, WM_KEYDOWN, VK_RETURN, 0);
      if (WaitForSingleObject(g_answer_shown, 10000) != WAIT_OBJECT_0) std::abort();
      const auto t1 = Clock::time_point(Clock::duration(g_shown_at.load()));
      const auto t_in = Clock::time_point(Clock::duration(g_taken_at.load()));

      sys::RemoveFile(history);
      const auto b0 = Clock::now();
      const std::string answer = ChatExchange("hello bench", kDebugConversation, kDebugConversation,
                                              "接口1", "密钥1", "对话模型1", "");
      const auto b1 = Clock::now();
      if (answer != "A") std::abort();
      // What the edit control itself takes to add a block of that size (sent from here, so it also
      // counts one cross-thread call).
      const LRESULT end = SendMessageW(transcript, WM_GETTEXTLENGTH, 0, 0);
      SendMessageW(transcript, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
      const auto a0 = Clock::now();
      SendMessageW(transcript, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r\n\r\nGPT\xFF1A\r\nB"));
      const auto a1 = Clock::now();
      if (i >= 5) {
        window_us.push_back(Micros(t1 - t0));
        taken_us.push_back(Micros(t_in - t0));
        bare_us.push_back(Micros(b1 - b0));
        append_us.push_back(Micros(a1 - a0));
      }
    }
    finished = true;
    PostMessageW(window->hwnd(), WM_NULL, 0, 0);
  });
  while (!finished) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    views::PumpMessages();
  }
  driver.join();

  const Stats w = Summarise(window_us), t = Summarise(taken_us), b = Summarise(bare_us);
  std::printf("debug window, Enter to answer painted: median %.0f us, p90 %.0f us, mean %.0f us (%d rounds)\n",
              w.median, w.p90, w.mean, rounds);
  std::printf("debug window, Enter to answer in the edit: median %.0f us, p90 %.0f us, mean %.0f us\n", t.median,
              t.p90, t.mean);
  std::printf("bare ChatExchange:                  median %.0f us, p90 %.0f us, mean %.0f us\n", b.median, b.p90,
              b.mean);
  const Stats a = Summarise(append_us);
  std::printf("of which the edit's own append:     median %.0f us, p90 %.0f us\n", a.median, a.p90);
  std::printf("the window adds (to painted): median %.2f ms, mean %.2f ms\n", (w.median - b.median) / 1000,
              (w.mean - b.mean) / 1000);
  std::printf("the window adds (to in the edit): median %.2f ms, mean %.2f ms\n", (t.median - b.median) / 1000,
              (t.mean - b.mean) / 1000);
  RemoveWindowSubclass(transcript, &TranscriptSpy, 1);
  window.reset();
  owner.Destroy();
  CloseHandle(g_answer_shown);
  ClearEntryLists();
  return 0;
}

}  // namespace
}  // namespace zevrin

int main(int argc, char** argv) { return zevrin::Run(argc > 1 ? std::max(10, std::atoi(argv[1])) : 200); }
