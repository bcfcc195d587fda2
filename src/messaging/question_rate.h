// How many questions one member may have answered in one group per minute: a sliding window of the
// admitted questions' times, per (group, sender).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zevrin {

inline constexpr std::int64_t kRateWindowMs = 60 * 1000;

class QuestionRate {
 public:
  // True, and the question counted, when fewer than `per_minute` questions of the pair were
  // admitted in the last minute; `per_minute` 0 admits everything and counts nothing.
  bool Admit(std::string_view pair, int per_minute, std::int64_t now_ms);

 private:
  void Sweep(std::int64_t now_ms);

  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<std::int64_t>> admitted_;
  std::int64_t last_sweep_ms_ = 0;
};

// The process's one window, for the group pipeline.
QuestionRate& GroupQuestionRate();

}  // namespace zevrin
