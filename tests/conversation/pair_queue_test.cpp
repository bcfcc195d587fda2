// The pair queue on its own: a waiter that runs out of time leaves the queue, and pairs never wait
// for each other.
#include "conversation/pair_queue.h"

#include <gtest/gtest.h>

#include <thread>

#include "system/system.h"

namespace zevrin {
namespace {

TEST(PairQueueTest, WaiterWhoseTimeRunsOutLeavesTheQueue) {
  PairTurn first("p", sys::SteadyMs() + 60000);
  ASSERT_TRUE(first.granted());
  {
    PairTurn other_pair("q", sys::SteadyMs() + 60000);
    EXPECT_TRUE(other_pair.granted());
  }
  PairTurn::State state = PairTurn::State::kGranted;
  std::thread waiter([&state] {
    PairTurn late("p", sys::SteadyMs() + 50);
    state = late.state();
  });
  waiter.join();
  EXPECT_EQ(state, PairTurn::State::kTimedOut);
  EXPECT_EQ(PendingQuestionsForTest("p"), 1);
}

}  // namespace
}  // namespace zevrin
