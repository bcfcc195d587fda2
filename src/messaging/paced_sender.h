// Sending an answer's messages to a group the way QQ's risk control lets them through: one answer at
// a time in a group, a least gap between two messages there, and a cap on what one bot account sends
// in any minute over all its groups. Every wait happens on the calling thread (the host's), is
// bounded by the question's own time limit, and no thread of its own is started.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zevrin {

// What the sender waits by; tests put a clock of their own in.
class PaceClock {
 public:
  virtual ~PaceClock() = default;
  virtual std::int64_t NowMs() = 0;           // monotonic
  virtual void SleepMs(std::int64_t ms) = 0;  // blocks the calling thread
};
// sys::SteadyMs and sys::SleepMs.
PaceClock& SystemPaceClock();

inline constexpr std::int64_t kCapWindowMs = 60000;

struct PaceLimits {
  int gap_ms = 0;              // least time between two messages of one answer
  int account_per_minute = 0;  // most messages of one bot account in any kCapWindowMs; 0: no cap
};

class PacedSender {
 public:
  // Told, at most once a minute per account, how many of its messages the cap let no place for.
  using LogFunction = std::function<void(std::int64_t account, int cap, std::int64_t dropped)>;
  PacedSender(PaceClock* clock, LogFunction log);
  PacedSender(const PacedSender&) = delete;
  PacedSender& operator=(const PacedSender&) = delete;

  PaceClock& Clock() const;
  // Tests only: another clock (null: the system's) and no memory of earlier sends.
  void SetClockForTest(PaceClock* clock);
  void ResetForTest();

 private:
  friend class PacedAnswer;
  using GroupKey = std::pair<std::int64_t, std::int64_t>;  // account, group
  // One answer in a group's line, with a wake-up of its own: a turn handed on wakes the next in line
  // only, never every waiter of a busy group.
  struct Waiter {
    explicit Waiter(std::uint64_t answer) : id(answer) {}
    std::uint64_t id;
    std::condition_variable wake;
  };
  struct Group {
    std::uint64_t holder = 0;   // the answer whose turn it is; 0: none
    std::list<Waiter> line;     // answers waiting for the turn, first come first
    // The first in line, when the turn is free, is told so.
    void WakeNext() {
      if (holder == 0 && !line.empty()) line.front().wake.notify_one();
    }
  };
  struct Account {
    std::vector<std::int64_t> booked;  // send times of the last minute and the ones to come, sorted
    std::int64_t dropped = 0;          // messages not sent since the last log line
    std::int64_t logged_ms = 0;
    bool logged_any = false;
  };
  enum class Turn { kHeld, kNotYet, kLate };
  enum class Slot { kBooked, kNotYet, kDropped };

  std::uint64_t NewAnswer();
  Turn TakeTurn(const GroupKey& key, std::uint64_t id, std::int64_t deadline_ms, bool wait);
  void Leave(const GroupKey& key, std::uint64_t id);
  // A place under the account's cap at `at` or after; a wait past `deadline_ms` drops the message,
  // and without `wait` any wait leaves it for later. `*to_tell` gets the drops to log (once a minute).
  Slot BookSlot(std::int64_t account, int cap, std::int64_t at, std::int64_t deadline_ms, bool wait,
                std::int64_t* slot, std::int64_t* to_tell);
  // A booked send went out: its place becomes the time the host call returned, so that a minute is
  // counted from when the message left, never from a moment before it.
  void MarkSent(std::int64_t account, std::int64_t booked, std::int64_t done);
  void ForgetIdleAccounts(std::int64_t now);

  std::mutex mutex_;
  std::atomic<PaceClock*> clock_;
  LogFunction log_;
  std::map<GroupKey, Group> groups_;
  std::map<std::int64_t, Account> accounts_;
  std::uint64_t next_id_ = 1;
  std::size_t sweep_at_ = 64;  // the account count past which idle accounts are forgotten
};

// The process's sender for group answers: the system clock, the host's log.
PacedSender& GroupSender();

// One answer's messages in one group, sent in order on the calling thread through `send`. The group's
// turn is taken with the first message and kept until this ends. Past the question's deadline
// nothing waits any more: a message goes at once, or not at all when the account's cap is full.
class PacedAnswer {
 public:
  using SendFunction = std::function<void(const std::string& text)>;
  PacedAnswer(PacedSender& sender, std::int64_t account, std::int64_t group, std::int64_t limit_ms,
              PaceLimits limits, SendFunction send);
  ~PacedAnswer();  // gives the turn back; whatever is still queued is not sent
  PacedAnswer(const PacedAnswer&) = delete;
  PacedAnswer& operator=(const PacedAnswer&) = delete;

  // Queues `text` and sends what can go without waiting for another answer's turn or for the
  // account's cap; only the gap is waited for. For pieces sent while the answer is still being read,
  // which must not hold up the reading for long.
  void SendWhenFree(std::string text);
  // Queues `text` and sends everything queued, waiting as long as the rules and the deadline allow.
  void Send(std::string text);
  void Flush();

  std::size_t Sent() const { return sent_; }
  std::size_t Dropped() const { return dropped_; }

 private:
  void Pump(bool wait);

  PacedSender& sender_;
  PacedSender::GroupKey key_;
  std::uint64_t id_;
  std::int64_t deadline_ms_;
  PaceLimits limits_;
  SendFunction send_;
  std::deque<std::string> queue_;
  bool late_ = false;  // the deadline passed while waiting for the turn: no more waits
  std::size_t sent_ = 0;
  std::size_t dropped_ = 0;
  std::int64_t last_sent_ms_ = 0;  // when the last message went (or was due, if the clock lagged)
};

}  // namespace zevrin
