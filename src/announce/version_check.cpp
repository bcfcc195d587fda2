// Version check and gate. The gate and the check time are atomics; a mutex keeps checks one at a
// time, and a generation count lets waiters take the result of the check they waited for.
#include "announce/version_check.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "announce/notice.h"
#include "hostapi/host_api.h"
#include "system/process_state.h"

namespace zevrin {
namespace {

std::int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::atomic<int> g_gate{0};
std::atomic<bool> g_checked{false};
std::atomic<std::int64_t> g_last_check{0};
std::atomic<VersionClock> g_clock{&SystemSeconds};
std::atomic<std::uint64_t> g_generation{0};
std::mutex g_check_mutex;

std::int64_t Now() { return g_clock.load()(); }

bool OpenGateIsStale() {
  if (!g_checked.load()) return true;
  const double hours = std::floor(static_cast<double>(Now() - g_last_check.load()) / 3600.0);
  return hours - 2 > 0.0000001;
}

// Runs one check unless another finished while this caller waited for the mutex.
void RecheckOnce(std::uint64_t seen_generation) {
  std::lock_guard<std::mutex> guard(g_check_mutex);
  if (g_generation.load() != seen_generation) return;
  g_gate.store(CheckLatestVersion());
  g_generation.fetch_add(1);
}

}  // namespace

int CheckLatestVersion() {
  const std::string notice = FetchNotice();
  const std::string latest = TextBetween(notice, "最新版本首：", "最新版本尾");
  g_last_check.store(Now());
  g_checked.store(true);
  if (CompareVersions(latest, kPluginVersion) <= 0) return 1;
  Host().输出日志("发现新版本，请及时更新！", 16777215, 16711680);
  return 0;
}

void InitialVersionCheck() { RecheckOnce(g_generation.load()); }

bool PassVersionGate() {
  const std::uint64_t seen = g_generation.load();
  const int gate = g_gate.load();
  if (gate == 0 || (gate == 1 && OpenGateIsStale())) RecheckOnce(seen);
  return g_gate.load() != 0;
}

int VersionGate() { return g_gate.load(); }

bool LastVersionCheckTime(std::int64_t* seconds) {
  if (!g_checked.load()) return false;
  *seconds = g_last_check.load();
  return true;
}

void SetVersionClockForTest(VersionClock clock) { g_clock.store(clock ? clock : &SystemSeconds); }

void ResetVersionStateForTest() {
  std::lock_guard<std::mutex> guard(g_check_mutex);
  g_gate.store(0);
  g_checked.store(false);
  g_last_check.store(0);
  g_generation.fetch_add(1);
}

}  // namespace zevrin
