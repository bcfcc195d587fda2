// One question of a (group, sender) pair at a time, with a short queue: one in flight and two
// waiting; a further question is turned away at once, so a flood cannot tie up host threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zevrin {

inline constexpr int kPairQuestionsPending = 3;  // the one in flight and the two that wait

class PairTurn {
 public:
  enum class State {
    kGranted,   // the caller's turn; released when the object goes
    kFull,      // three questions already pending: nothing was waited for
    kTimedOut,  // the deadline passed while earlier questions ran
  };

  // Waits until the pair's earlier questions are done, but not past `deadline_ms` (sys::SteadyMs).
  PairTurn(std::string_view pair, std::int64_t deadline_ms);
  ~PairTurn();
  PairTurn(const PairTurn&) = delete;
  PairTurn& operator=(const PairTurn&) = delete;

  State state() const { return state_; }
  bool granted() const { return state_ == State::kGranted; }

  struct Slot;

 private:
  std::string pair_;
  Slot* slot_ = nullptr;
  State state_ = State::kFull;
};

// Questions of the pair that hold or wait for a turn (tests).
int PendingQuestionsForTest(std::string_view pair);

}  // namespace zevrin
