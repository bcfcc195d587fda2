// Start time and the clock that the uptime is measured with.
#include "system/process_state.h"

#include <atomic>
#include <chrono>

namespace zevrin {
namespace {
std::atomic<std::int64_t> g_start_time{0};
}  // namespace

void SetStartTime(std::int64_t unix_seconds) { g_start_time.store(unix_seconds); }
std::int64_t StartTime() { return g_start_time.load(); }

std::int64_t NowUnixSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace zevrin
