// The per-member question rate. Pairs whose window has emptied are swept now and then, so the map
// holds only members who asked within the last minute.
#include "messaging/question_rate.h"

namespace zevrin {

bool QuestionRate::Admit(std::string_view pair, int per_minute, std::int64_t now_ms) {
  if (per_minute <= 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (now_ms - last_sweep_ms_ >= kRateWindowMs) Sweep(now_ms);
  std::deque<std::int64_t>& times = admitted_[std::string(pair)];
  while (!times.empty() && now_ms - times.front() >= kRateWindowMs) times.pop_front();
  if (times.size() >= static_cast<std::size_t>(per_minute)) return false;
  times.push_back(now_ms);
  return true;
}

void QuestionRate::Sweep(std::int64_t now_ms) {
  last_sweep_ms_ = now_ms;
  for (auto it = admitted_.begin(); it != admitted_.end();) {
    if (it->second.empty() || now_ms - it->second.back() >= kRateWindowMs) {
      it = admitted_.erase(it);
    } else {
      ++it;
    }
  }
}

QuestionRate& GroupQuestionRate() {
  static QuestionRate rate;
  return rate;
}

}  // namespace zevrin
