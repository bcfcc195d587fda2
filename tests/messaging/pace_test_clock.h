// The paced sender's clock in pipeline tests: real time plus every wait the sender asked for, which
// passes at once. Gaps between recorded sends then show the pacing exactly, and real delays (a
// peer's) show in them too.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "messaging/paced_sender.h"
#include "system/system.h"

namespace zevrin::testing {

class PaceTestClock : public PaceClock {
 public:
  std::int64_t NowMs() override { return sys::SteadyMs() + skipped_.load(); }
  void SleepMs(std::int64_t ms) override {
    skipped_ += ms;
    std::lock_guard<std::mutex> lock(mutex_);
    waits_.push_back(ms);
  }
  std::vector<std::int64_t> Waits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }

 private:
  std::atomic<std::int64_t> skipped_{0};
  mutable std::mutex mutex_;
  std::vector<std::int64_t> waits_;
};

}  // namespace zevrin::testing
