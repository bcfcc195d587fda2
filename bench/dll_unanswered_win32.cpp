// The unanswered group message through the DLL as the host calls it (under Wine, settings through the
// private-profile functions), as a ratio to one GetFileAttributesExW on each settings file it reads,
// beside the port's metadata call on the same files and the private-profile reads it made per message
// before the settings were kept in memory; one run, rounds interleaved, medians printed. Given several
// DLLs (an older build, say), each is loaded into the same process and timed in the same rounds.
// Then a message that an AT-mode group hears but does not answer, with group context off and then on
// (n = 50), against one GetFileAttributesExW on each of the 3 files it reads.
// Then the bare exchange: an answered message against a local endpoint that answers at once.
// Usage: dll_unanswered_bench [ZevrinGPT.dll [other.dll ...]]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dll_host_win32.h"
#include "config/ini_store.h"
#include "formats/codec.h"
#include "hostapi/host_records.h"
#include "peers/local_peer.h"
#include "system/system.h"

namespace {

using zevrin::bench::RecordArg;
using zevrin::bench::Wide;

constexpr std::int64_t kBot = 10001;
constexpr std::int64_t kSilentGroup = 7002;  // no rule: the message is not answered
constexpr std::int64_t kAnsweredGroup = 7001;  // 全部回复: every message is asked
constexpr std::int64_t kHeardGroup = 7003;  // AT mode: heard (recorded with context on), not answered

const char* __stdcall SendGroup(const char*, std::int64_t, std::int64_t, const char*, std::int32_t) { return ""; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double MicrosPerCall(int n, F f) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
  zevrin::bench::UseDataDir("dll_bench_data");
  const std::string& data_dir = zevrin::bench::DataDir();

  // The settings a host saved some time ago: the account's switch on, no rule for the group.
  const std::string account_file = data_dir + "账号配置.ini";
  const std::string group_file = data_dir + "群聊配置.ini";
  const std::string bot = std::to_string(kBot);
  zevrin::WriteValue(account_file, bot, "群聊开关", "开");
  zevrin::WriteValue(group_file, bot, "7001全部回复", "开");
  zevrin::WriteValue(group_file, bot, "7003AT模式", "开");
  for (const std::string& f : {account_file, group_file}) {
    HANDLE h = CreateFileW(Wide(f).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
    t.QuadPart -= 36000000000ull;  // an hour back
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
  }

  // The endpoint the answered group asks; one kept exchange, so the request stays the same size.
  zevrin::peers::LocalPeer peer;
  if (!peer.Start()) {
    std::fprintf(stderr, "cannot start the local endpoint\n");
    return 1;
  }
  peer.ServeChat();
  const std::string deployment = data_dir + "部署配置.ini";
  zevrin::WriteValue(deployment, "接口", "1", peer.Url(zevrin::peers::kChatPath));
  zevrin::WriteValue(deployment, "密钥", "1", "sk-bench");
  zevrin::WriteValue(deployment, "对话", "历史轮数", "1");

  const std::string table = zevrin::bench::OperationTable(&SendGroup);
  std::vector<std::string> dlls;
  for (int i = 1; i < argc; ++i) dlls.push_back(argv[i]);
  if (dlls.empty()) dlls.push_back("ZevrinGPT.dll");
  std::vector<RecordArg> on_group;
  for (const std::string& dll : dlls) {
    RecordArg group = zevrin::bench::LoadAndStart(dll, table);
    if (!group) return 1;
    on_group.push_back(group);
  }

  std::string text = "hello bench";
  zevrin::GroupMessageEvent record = zevrin::bench::GroupText(kBot, kSilentGroup, 4242, text);

  // What one unanswered message read before: the switch, then the group's three rules.
  const std::wstring wa = Wide(account_file), wg = Wide(group_file), ws = Wide(bot);
  const std::wstring keys[] = {Wide("7002全部回复"), Wide("7002AT模式"), Wide("7002消息前缀")};
  auto profile_reads = [&] {
    wchar_t buf[16384];
    GetPrivateProfileStringW(ws.c_str(), Wide("群聊开关").c_str(), L"关", buf, 16384, wa.c_str());
    for (const std::wstring& k : keys) GetPrivateProfileStringW(ws.c_str(), k.c_str(), L"关", buf, 16384, wg.c_str());
  };

  constexpr int kRounds = 7, kCalls = 500;
  std::vector<std::vector<double>> message(dlls.size());
  std::vector<double> stat, profile, attributes;
  for (int r = 0; r < kRounds; ++r) {
    for (std::size_t d = 0; d < dlls.size(); ++d)
      message[d].push_back(MicrosPerCall(kCalls, [&] { on_group[d](&record); }));
    stat.push_back(MicrosPerCall(kCalls, [&] {
      zevrin::sys::StatFile(account_file);
      zevrin::sys::StatFile(group_file);
    }));
    profile.push_back(MicrosPerCall(kCalls / 4, profile_reads));
    attributes.push_back(MicrosPerCall(kCalls, [&] {
      WIN32_FILE_ATTRIBUTE_DATA d;
      GetFileAttributesExW(wa.c_str(), GetFileExInfoStandard, &d);
      GetFileAttributesExW(wg.c_str(), GetFileExInfoStandard, &d);
    }));
  }
  const double msg = Median(message[0]), st = Median(stat), pr = Median(profile), at = Median(attributes);
  std::printf("through the DLL (median of %d rounds of %d calls):\n"
              "  GetFileAttributesExW on each of its 2 files %8.2f us\n"
              "  unanswered message                          %8.2f us   %s: ratio %.2f (goal <= 2)\n"
              "  sys::StatFile on each of its 2 files        %8.2f us   ratio %.2f\n"
              "  its 4 private-profile reads, uncached       %8.2f us   (%.2fx the message)\n",
              kRounds, kCalls, at, msg, dlls[0].c_str(), msg / at, st, st / at, pr, pr / msg);
  for (std::size_t d = 1; d < dlls.size(); ++d) {
    const double other = Median(message[d]);
    std::printf("  unanswered message                          %8.2f us   %s: ratio %.2f (%.2fx the first)\n",
                other, dlls[d].c_str(), other / at, other / msg);
  }

  // The heard message: context off, then on. A file written now is read again at every message until
  // its stamp is two seconds old (its change time cannot be set back), so each phase waits for that.
  const std::wstring wd = Wide(deployment);
  record.Group = kHeardGroup;
  double heard[2] = {0, 0}, heard_attributes[2] = {0, 0};
  for (int phase = 0; phase < 2; ++phase) {
    zevrin::WriteValue(deployment, "对话", "群聊上下文条数", phase == 0 ? "0" : "50");
    Sleep(2500);
    std::vector<double> m, a;
    for (int r = 0; r < kRounds; ++r) {
      m.push_back(MicrosPerCall(kCalls, [&] { on_group[0](&record); }));
      a.push_back(MicrosPerCall(kCalls, [&] {
        WIN32_FILE_ATTRIBUTE_DATA d;
        GetFileAttributesExW(wa.c_str(), GetFileExInfoStandard, &d);
        GetFileAttributesExW(wg.c_str(), GetFileExInfoStandard, &d);
        GetFileAttributesExW(wd.c_str(), GetFileExInfoStandard, &d);
      }));
    }
    heard[phase] = Median(m);
    heard_attributes[phase] = Median(a);
  }
  std::printf("heard, unanswered message of an AT-mode group (median of %d rounds of %d calls), %s:\n"
              "  context off        %8.2f us   / GetFileAttributesExW on each of its 3 files %8.2f us = %.2f (goal <= 2)\n"
              "  context on, n = 50 %8.2f us   / GetFileAttributesExW on each of its 3 files %8.2f us = %.2f (goal <= 2)\n"
              "  on / off %.2f\n",
              kRounds, kCalls, dlls[0].c_str(), heard[0], heard_attributes[0], heard[0] / heard_attributes[0],
              heard[1], heard_attributes[1], heard[1] / heard_attributes[1], heard[1] / heard[0]);
  zevrin::WriteValue(deployment, "对话", "群聊上下文条数", "0");

  // The bare exchange, each DLL in turn within every round (the first message of each opens its
  // connection and is left out).
  record.Group = kAnsweredGroup;
  for (RecordArg group : on_group) group(&record);
  constexpr int kExchangeRounds = 5, kExchanges = 20;
  std::vector<std::vector<double>> exchange(dlls.size());
  for (int r = 0; r < kExchangeRounds; ++r) {
    for (std::size_t d = 0; d < dlls.size(); ++d)
      exchange[d].push_back(MicrosPerCall(kExchanges, [&] { on_group[d](&record); }) / 1000);
  }
  const std::size_t asked = peer.RequestsTo(zevrin::peers::kChatPath).size();
  std::printf("answered message, local endpoint (median of %d rounds of %d, %zu requests seen):\n", kExchangeRounds,
              kExchanges, asked);
  for (std::size_t d = 0; d < dlls.size(); ++d) {
    std::vector<double> sorted = exchange[d];
    std::sort(sorted.begin(), sorted.end());
    std::printf("  bare exchange %8.2f ms (rounds %.2f-%.2f)   %s\n", Median(exchange[d]), sorted.front(),
                sorted.back(), dlls[d].c_str());
  }
  return 0;
}
