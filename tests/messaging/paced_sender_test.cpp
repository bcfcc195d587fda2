// The paced sender on a clock of the test's own: the gap between an answer's messages, one answer at a
// time in a group, the account's cap over its groups, and no wait past the question's deadline.
#include "messaging/paced_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevrin {
namespace {

// Time passes only when a sender sleeps or the test moves it on.
class TestClock : public PaceClock {
 public:
  std::int64_t NowMs() override { return now_.load(); }
  void SleepMs(std::int64_t ms) override { now_ += ms; }
  void Advance(std::int64_t ms) { now_ += ms; }

 private:
  std::atomic<std::int64_t> now_{1000000};
};

struct Sent {
  std::string text;
  std::int64_t at;
  bool operator==(const Sent& o) const { return text == o.text && at == o.at; }
};
void PrintTo(const Sent& s, std::ostream* os) { *os << s.text << "@" << s.at; }

class PacedSenderTest : public ::testing::Test {
 protected:
  PacedSenderTest()
      : sender_(&clock_, [this](std::int64_t account, int cap, std::int64_t dropped) {
          std::lock_guard<std::mutex> lock(mutex_);
          logs_.push_back(std::to_string(account) + " " + std::to_string(cap) + " " + std::to_string(dropped));
        }) {}

  PacedAnswer::SendFunction Record() {
    return [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      sent_.push_back({text, clock_.NowMs() - kStart});
    };
  }
  std::vector<Sent> SentSoFar() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  std::vector<std::string> Logs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logs_;
  }
  // Waits (bounded) until `n` messages went; false when they did not.
  bool AwaitSent(std::size_t n) {
    for (int i = 0; i < 2000; ++i) {
      if (SentSoFar().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static constexpr std::int64_t kStart = 1000000;
  static constexpr std::int64_t kAccount = 10001;
  TestClock clock_;
  PacedSender sender_;
  std::mutex mutex_;
  std::vector<Sent> sent_;
  std::vector<std::string> logs_;  // "account cap dropped"
};

TEST_F(PacedSenderTest, TheGapSeparatesAnAnswersMessagesAndEndsByTheDeadline) {
  {
    PacedAnswer a(sender_, kAccount, 1, 180000, {1500, 0}, Record());
    a.Send("a1");
    a.Send("a2");
    clock_.Advance(2000);  // the model took longer than the gap: no wait at all
    a.Send("a3");
    a.Send("a4");
  }
  EXPECT_EQ(SentSoFar(), (std::vector<Sent>{{"a1", 0}, {"a2", 1500}, {"a3", 3500}, {"a4", 5000}}));

  // A second answer in the group after the first ended: its first message goes at once.
  sent_.clear();
  {
    PacedAnswer b(sender_, kAccount, 1, 2000, {1500, 0}, Record());
    b.Send("b1");
    b.Send("b2");
    b.Send("b3");  // the gap would pass the deadline: it ends there
    b.Send("b4");  // past the deadline nothing waits
  }
  EXPECT_EQ(SentSoFar(), (std::vector<Sent>{{"b1", 5000}, {"b2", 6500}, {"b3", 7000}, {"b4", 7000}}));
}

TEST_F(PacedSenderTest, OneAnswerAtATimeInAGroupFirstComeFirst) {
  auto a = std::make_unique<PacedAnswer>(sender_, kAccount, 1, 180000, PaceLimits{0, 0}, Record());
  auto b = std::make_unique<PacedAnswer>(sender_, kAccount, 1, 180000, PaceLimits{0, 0}, Record());
  PacedAnswer other_group(sender_, kAccount, 2, 180000, {0, 0}, Record());
  PacedAnswer other_account(sender_, kAccount + 1, 1, 180000, {0, 0}, Record());
  a->SendWhenFree("a1");
  b->SendWhenFree("b1");  // a holds the group's turn: b's pieces wait, its reading goes on
  other_group.SendWhenFree("g1");
  other_account.SendWhenFree("o1");
  a->SendWhenFree("a2");
  EXPECT_EQ(b->Sent(), 0u);
  // A third answer that waits with blocking sends comes after b, which was first in line.
  std::thread c([&] {
    PacedAnswer later(sender_, kAccount, 1, 180000, {0, 0}, Record());
    later.Send("c1");
  });
  a->Send("a3");
  a.reset();  // a's last message went: the turn passes to b
  b->SendWhenFree("b2");
  EXPECT_EQ(b->Sent(), 2u);
  b->Flush();
  for (const Sent& s : SentSoFar()) EXPECT_NE(s.text, "c1");  // b holds the turn until it ends
  b.reset();
  c.join();
  std::vector<std::string> order;
  for (const Sent& s : SentSoFar()) order.push_back(s.text);
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "g1", "o1", "a2", "a3", "b1", "b2", "c1"}));
}

TEST_F(PacedSenderTest, AWaitForTheTurnEndsAtTheWaitersDeadline) {
  PacedAnswer holder(sender_, kAccount, 1, 600000, {0, 0}, Record());
  holder.Send("h1");
  std::thread waiter([&] {
    PacedAnswer w(sender_, kAccount, 1, 5000, {1500, 0}, Record());
    w.Send("w1");
    w.Send("w2");  // past its deadline: at once, no gap
  });
  // The holder keeps its turn; only the waiter's deadline can let it go.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(SentSoFar().size(), 1u);
  clock_.Advance(5000);
  ASSERT_TRUE(AwaitSent(3));
  waiter.join();
  EXPECT_EQ(SentSoFar(), (std::vector<Sent>{{"h1", 0}, {"w1", 5000}, {"w2", 5000}}));
}

TEST_F(PacedSenderTest, TheAccountCapHoldsOverItsGroupsAndDropsWhatWouldWaitTooLong) {
  {
    PacedAnswer g1(sender_, kAccount, 1, 180000, {0, 3}, Record());
    PacedAnswer g2(sender_, kAccount, 2, 180000, {0, 3}, Record());
    PacedAnswer other(sender_, kAccount + 1, 1, 180000, {0, 3}, Record());
    g1.Send("1a");
    g2.Send("2a");
    clock_.Advance(10000);
    g1.Send("1b");
    // While reading, a full cap leaves the piece queued rather than waiting.
    g1.SendWhenFree("1c");
    EXPECT_EQ(g1.Sent(), 2u);
    // The fourth message in a minute waits for the first's minute to end; another account does not.
    g2.Send("2b");
    g1.Flush();
    other.Send("o");
  }
  EXPECT_EQ(SentSoFar(), (std::vector<Sent>{{"1a", 0}, {"2a", 0}, {"1b", 10000}, {"2b", 60000}, {"1c", 60000},
                                            {"o", 60000}}));
  EXPECT_TRUE(Logs().empty());

  // A wait that would pass the deadline: not sent, logged once a minute with the count.
  sent_.clear();
  constexpr std::int64_t kCapped = 10006;
  {
    PacedAnswer a(sender_, kCapped, 1, 30000, {0, 1}, Record());
    a.Send("x1");
    a.Send("x2");
    a.Send("x3");
    EXPECT_EQ(a.Sent(), 1u);
    EXPECT_EQ(a.Dropped(), 2u);
  }
  ASSERT_EQ(Logs().size(), 1u);
  EXPECT_EQ(Logs()[0], "10006 1 1");  // account, cap, messages not sent
  clock_.Advance(70000);
  {
    PacedAnswer a(sender_, kCapped, 1, 10000, {0, 1}, Record());
    a.Send("y1");  // the minute is over: this one goes, and the drop not told yet is logged
  }
  ASSERT_EQ(Logs().size(), 2u);
  EXPECT_EQ(Logs()[1], Logs()[0]);
  EXPECT_EQ(SentSoFar().size(), 2u);
}

TEST_F(PacedSenderTest, TheCapCountsEveryMinuteNotOnlyTheLatest) {
  // Each send looks at every window it falls in, not only the one of the latest sends.
  PacedAnswer paced(sender_, kAccount, 1, 600000, {20000, 2}, Record());
  PacedAnswer quick(sender_, kAccount, 2, 600000, {0, 2}, Record());
  paced.Send("p1");   // 0
  paced.Send("p2");   // 20000
  quick.Send("q1");   // full until 60000
  paced.Send("p3");   // after q1's window: 80000
  std::vector<std::int64_t> times;
  for (const Sent& s : SentSoFar()) times.push_back(s.at);
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 20000, 60000, 80000}));
}

TEST_F(PacedSenderTest, TheCapsMinuteCountsFromWhenTheHostTookTheMessage) {
  // The host takes the first message a little after its place came (a slow call, a busy machine):
  // the next place in the minute is counted from then, not from the moment before.
  std::int64_t delay = 7;
  PacedAnswer a(sender_, kAccount, 1, 600000, {0, 1}, [this, &delay](const std::string& text) {
    clock_.Advance(delay);
    delay = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({text, clock_.NowMs() - kStart});
  });
  a.Send("m1");
  a.Send("m2");
  std::vector<Sent> sent = SentSoFar();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1].at - sent[0].at, 60000);

  // The gap between an answer's messages counts from then too.
  sent_.clear();
  delay = 7;
  PacedAnswer b(sender_, kAccount + 1, 1, 600000, {1000, 0}, [this, &delay](const std::string& text) {
    clock_.Advance(delay);
    delay = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({text, clock_.NowMs() - kStart});
  });
  b.Send("g1");
  b.Send("g2");
  sent = SentSoFar();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1].at - sent[0].at, 1000);
}

TEST_F(PacedSenderTest, ManyAnswersAtOnceNeverInterleave) {
  constexpr int kAnswers = 6;
  constexpr int kPieces = 4;
  std::vector<std::thread> threads;
  for (int i = 0; i < kAnswers; ++i) {
    threads.emplace_back([this, i] {
      PacedAnswer a(sender_, kAccount, 1 + i % 2, 600000, {1500, 0}, Record());
      for (int p = 0; p < kPieces; ++p) a.Send(std::to_string(i) + ":" + std::to_string(p));
    });
  }
  for (std::thread& t : threads) t.join();
  const std::vector<Sent> all = SentSoFar();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kAnswers * kPieces));
  // In each group the pieces of one answer come together and in order.
  for (int g = 0; g < 2; ++g) {
    std::vector<std::string> in_group;
    for (const Sent& s : all)
      if ((s.text[0] - '0') % 2 == g) in_group.push_back(s.text);
    for (std::size_t k = 0; k < in_group.size(); ++k)
      EXPECT_EQ(in_group[k].substr(0, 1), in_group[k - k % kPieces].substr(0, 1)) << k;
    for (std::size_t k = 0; k < in_group.size(); ++k) EXPECT_EQ(in_group[k].substr(2), std::to_string(k % kPieces));
  }
}

}  // namespace
}  // namespace zevrin
