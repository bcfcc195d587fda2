// The paced sender. One mutex guards the groups' turns and the accounts' send times; it is never held
// while sleeping or calling the host. A turn is waited for in short slices of real time so that a
// test clock that jumps ahead is seen soon.
#include "messaging/paced_sender.h"

#include <algorithm>
#include <chrono>

#include "hostapi/host_api.h"
#include "system/system.h"

namespace zevrin {
namespace {

constexpr std::int64_t kTurnSliceMs = 50;

class SystemClock : public PaceClock {
 public:
  std::int64_t NowMs() override { return sys::SteadyMs(); }
  void SleepMs(std::int64_t ms) override { sys::SleepMs(ms); }
};

// True when a send at `t` keeps every window of kCapWindowMs within `cap`, given the sorted `booked`
// times that already keep it.
bool Fits(const std::vector<std::int64_t>& booked, int cap, std::int64_t t) {
  const std::size_t n = booked.size();
  const std::size_t c = static_cast<std::size_t>(cap);
  const std::size_t p = static_cast<std::size_t>(std::upper_bound(booked.begin(), booked.end(), t) - booked.begin());
  if (p >= c && t - booked[p - c] < kCapWindowMs) return false;
  if (p + c - 1 < n && booked[p + c - 1] - t < kCapWindowMs) return false;
  // Two sends cap - 1 apart that straddle t come cap apart with it.
  if (c >= 2 && n >= c - 1) {
    const std::size_t from = p + 1 >= c ? p + 1 - c : 0;
    const std::size_t to = std::min(p, n - (c - 1));  // exclusive: booked[i + c - 1] exists
    for (std::size_t i = from; i < to; ++i)
      if (booked[i + c - 1] - booked[i] < kCapWindowMs) return false;
  }
  return true;
}

// The earliest time from `at` on that fits: `at` itself or a minute after one of the booked sends.
std::int64_t EarliestFit(const std::vector<std::int64_t>& booked, int cap, std::int64_t at) {
  if (Fits(booked, cap, at)) return at;
  for (std::int64_t b : booked) {
    const std::int64_t t = b + kCapWindowMs;
    if (t > at && Fits(booked, cap, t)) return t;
  }
  return booked.back() + kCapWindowMs;  // fits always: past every booked window
}

}  // namespace

PaceClock& SystemPaceClock() {
  static SystemClock clock;
  return clock;
}

PacedSender::PacedSender(PaceClock* clock, LogFunction log) : clock_(clock), log_(std::move(log)) {}

PaceClock& PacedSender::Clock() const {
  PaceClock* clock = clock_.load();
  return clock ? *clock : SystemPaceClock();
}

void PacedSender::SetClockForTest(PaceClock* clock) { clock_.store(clock); }

void PacedSender::ResetForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  groups_.clear();
  accounts_.clear();
  sweep_at_ = 64;
}

std::uint64_t PacedSender::NewAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_id_++;
}

PacedSender::Turn PacedSender::TakeTurn(const GroupKey& key, std::uint64_t id, std::int64_t deadline_ms, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  Group& g = groups_[key];
  if (g.holder == id) return Turn::kHeld;
  auto self = std::find_if(g.line.begin(), g.line.end(), [id](const Waiter& w) { return w.id == id; });
  if (self == g.line.end()) self = g.line.emplace(g.line.end(), id);
  for (;;) {
    if (g.holder == 0 && self == g.line.begin()) {
      g.line.pop_front();
      g.holder = id;
      return Turn::kHeld;
    }
    if (!wait) return Turn::kNotYet;
    const std::int64_t left = deadline_ms - Clock().NowMs();
    if (left <= 0) {
      g.line.erase(self);
      g.WakeNext();  // the next in line may be first now
      return Turn::kLate;
    }
    self->wake.wait_for(lock, std::chrono::milliseconds(std::min(left, kTurnSliceMs)));
  }
}

void PacedSender::Leave(const GroupKey& key, std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = groups_.find(key);
  if (it == groups_.end()) return;
  Group& g = it->second;
  if (g.holder == id) g.holder = 0;
  g.line.remove_if([id](const Waiter& w) { return w.id == id; });
  if (g.holder == 0 && g.line.empty()) {
    groups_.erase(it);  // nobody holds or waits: nothing to keep
  } else {
    g.WakeNext();
  }
  ForgetIdleAccounts(Clock().NowMs());
}

PacedSender::Slot PacedSender::BookSlot(std::int64_t account, int cap, std::int64_t at, std::int64_t deadline_ms,
                                        bool wait, std::int64_t* slot, std::int64_t* to_tell) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = Clock().NowMs();
  Account& a = accounts_[account];
  // Sends a minute old no longer limit anything from now on.
  a.booked.erase(a.booked.begin(),
                 std::upper_bound(a.booked.begin(), a.booked.end(), now - kCapWindowMs));
  const std::int64_t t = EarliestFit(a.booked, cap, at);
  Slot result = Slot::kBooked;
  if (t > at && !wait) return Slot::kNotYet;
  if (t > at && t > deadline_ms) {
    ++a.dropped;
    result = Slot::kDropped;
  } else {
    a.booked.insert(std::upper_bound(a.booked.begin(), a.booked.end(), t), t);
    *slot = t;
  }
  if (a.dropped > 0 && (!a.logged_any || now - a.logged_ms >= kCapWindowMs)) {
    *to_tell = a.dropped;
    a.dropped = 0;
    a.logged_ms = now;
    a.logged_any = true;
  }
  return result;
}

void PacedSender::MarkSent(std::int64_t account, std::int64_t booked, std::int64_t done) {
  if (done <= booked) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = accounts_.find(account);
  if (found == accounts_.end()) return;
  std::vector<std::int64_t>& times = found->second.booked;
  auto at = std::lower_bound(times.begin(), times.end(), booked);
  if (at == times.end() || *at != booked) return;
  times.erase(at);
  times.insert(std::upper_bound(times.begin(), times.end(), done), done);
}

void PacedSender::ForgetIdleAccounts(std::int64_t now) {
  if (accounts_.size() < sweep_at_) return;
  // Send times a minute old limit nothing; an account with none and nothing left to log goes.
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    const Account& a = it->second;
    const bool idle = a.dropped == 0 && (a.booked.empty() || now - a.booked.back() > kCapWindowMs) &&
                      (!a.logged_any || now - a.logged_ms > kCapWindowMs);
    it = idle ? accounts_.erase(it) : std::next(it);
  }
  sweep_at_ = std::max<std::size_t>(64, 2 * accounts_.size());
}

PacedSender& GroupSender() {
  static PacedSender sender(nullptr, [](std::int64_t account, int cap, std::int64_t dropped) {
    Host().输出日志("账号 " + std::to_string(account) + " 已达每号每分钟 " + std::to_string(cap) + " 条：" +
                    std::to_string(dropped) + " 条消息在总时限内等不到发送，没有发出");
  });
  return sender;
}

PacedAnswer::PacedAnswer(PacedSender& sender, std::int64_t account, std::int64_t group, std::int64_t limit_ms,
                         PaceLimits limits, SendFunction send)
    : sender_(sender),
      key_(account, group),
      id_(sender.NewAnswer()),
      deadline_ms_(sender.Clock().NowMs() + limit_ms),
      limits_(limits),
      send_(std::move(send)) {}

PacedAnswer::~PacedAnswer() { sender_.Leave(key_, id_); }

void PacedAnswer::SendWhenFree(std::string text) {
  queue_.push_back(std::move(text));
  Pump(false);
}

void PacedAnswer::Send(std::string text) {
  queue_.push_back(std::move(text));
  Pump(true);
}

void PacedAnswer::Flush() { Pump(true); }

void PacedAnswer::Pump(bool wait) {
  PaceClock& clock = sender_.Clock();
  while (!queue_.empty()) {
    if (!late_) {
      const PacedSender::Turn turn = sender_.TakeTurn(key_, id_, deadline_ms_, wait);
      if (turn == PacedSender::Turn::kNotYet) return;
      late_ = turn == PacedSender::Turn::kLate;
    }
    std::int64_t now = clock.NowMs();
    std::int64_t at = now;
    // The gap ends by the deadline at the latest; past the deadline nothing waits.
    if (!late_ && limits_.gap_ms > 0 && sent_ > 0)
      at = std::max(now, std::min(last_sent_ms_ + limits_.gap_ms, std::max(now, deadline_ms_)));
    if (limits_.account_per_minute > 0) {
      std::int64_t to_tell = 0;
      std::int64_t slot = at;
      const PacedSender::Slot s =
          sender_.BookSlot(key_.first, limits_.account_per_minute, at, deadline_ms_, wait, &slot, &to_tell);
      if (to_tell > 0 && sender_.log_) sender_.log_(key_.first, limits_.account_per_minute, to_tell);
      if (s == PacedSender::Slot::kNotYet) return;
      if (s == PacedSender::Slot::kDropped) {
        queue_.pop_front();
        ++dropped_;
        continue;
      }
      at = slot;
    }
    if (at > now) clock.SleepMs(at - now);
    send_(queue_.front());
    // The gap runs from when the host's call returned: counted from before it, the next message
    // could follow the host's own stamp of this one by a little less than the gap.
    last_sent_ms_ = std::max(at, clock.NowMs());
    if (limits_.account_per_minute > 0) sender_.MarkSent(key_.first, at, clock.NowMs());
    queue_.pop_front();
    ++sent_;
  }
}

}  // namespace zevrin
