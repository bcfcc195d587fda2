// Replaces the product's waits for one test: each wait is recorded and passes at once (or after a
// scaled-down real pause), and the real sleep comes back afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "system/system.h"

namespace zevrin::testing {

class SleepRecorder {
 public:
  // `divisor` > 0 also pauses for ms / divisor, for tests that need time to pass.
  explicit SleepRecorder(int divisor = 0) {
    previous_ = sys::SetSleepForTest([this, divisor](std::int64_t ms) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        waits_.push_back(ms);
      }
      if (divisor > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms / divisor));
    });
  }
  ~SleepRecorder() { sys::SetSleepForTest(previous_); }
  SleepRecorder(const SleepRecorder&) = delete;
  SleepRecorder& operator=(const SleepRecorder&) = delete;

  std::vector<std::int64_t> Waits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::int64_t> waits_;
  sys::SleepFunction previous_;
};

}  // namespace zevrin::testing
