// The per-member rate: the sliding minute, its edge, pairs apart, and 0 as no limit.
#include "messaging/question_rate.h"

#include <gtest/gtest.h>

namespace zevrin {
namespace {

TEST(QuestionRateTest, SlidingMinutePerPair) {
  QuestionRate rate;
  struct Step {
    const char* pair;
    int per_minute;
    std::int64_t now_ms;
    bool admitted;
  } steps[] = {
      {"g_a", 3, 0, true},       {"g_a", 3, 10, true},     {"g_a", 3, 20, true},
      {"g_a", 3, 30, false},     {"g_b", 3, 30, true},     // another member has a minute of their own
      {"g_a", 3, 59999, false},  {"g_a", 3, 60000, true},  // the first question has left the window
      {"g_a", 3, 60001, false},  {"g_a", 0, 60002, true},  // 0: no limit, nothing counted
      {"g_a", 3, 60010, true},   {"g_a", 3, 60020, true},  {"g_a", 3, 60030, false},
      {"g_a", 1, 200000, true},  {"g_a", 1, 200001, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.pair) + " at " + std::to_string(s.now_ms));
    EXPECT_EQ(rate.Admit(s.pair, s.per_minute, s.now_ms), s.admitted);
  }
}

}  // namespace
}  // namespace zevrin
