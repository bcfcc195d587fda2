// The port's waits and clock, portable: the standard library's steady clock and sleep, replaceable
// by tests.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "system/system.h"

namespace zevrin::sys {
namespace {

std::mutex g_sleep_mutex;
std::shared_ptr<const SleepFunction> g_sleep;  // null: the real sleep

}  // namespace

void SleepMs(std::int64_t ms) {
  std::shared_ptr<const SleepFunction> fake;
  {
    std::lock_guard<std::mutex> lock(g_sleep_mutex);
    fake = g_sleep;
  }
  if (fake) {
    (*fake)(ms);
    return;
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool StampIsSettled(const FileStamp& stamp) {
  // The change time moves with the write and with a rename: both must be a tick old.
  if (!stamp.exists) return true;
  const std::int64_t now = FileClockNow(), tick = 2 * FileClockTicksPerSecond();
  return now - stamp.write_time >= tick && now - stamp.change_time >= tick;
}

SleepFunction SetSleepForTest(SleepFunction sleep) {
  std::lock_guard<std::mutex> lock(g_sleep_mutex);
  SleepFunction previous = g_sleep ? *g_sleep : SleepFunction();
  g_sleep = sleep ? std::make_shared<const SleepFunction>(std::move(sleep)) : nullptr;
  return previous;
}

}  // namespace zevrin::sys
