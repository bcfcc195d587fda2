// The text-returning exports: plug-in messages answer their fourth text, tickets and codes answer
// empty, and every thread keeps its own returned text.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hostapi/host_records.h"
#include "plugin/lifecycle.h"

namespace zevrin {
namespace {

TEST(Exports, PluginMessageAnswersItsFourthText) {
  char one[] = "one", two[] = "two", three[] = "three", ping[] = "ping";
  PluginMessageEvent m{one, two, three, ping};
  const char* answer = PluginOnPluginMessage(&m);
  ASSERT_NE(answer, nullptr);
  EXPECT_STREQ(answer, "ping");
  EXPECT_NE(answer, ping);  // a copy of its own

  PluginMessageEvent other{nullptr, nullptr, nullptr, ping};
  EXPECT_STREQ(PluginOnPluginMessage(&other), "ping");

  PluginMessageEvent none{one, two, three, nullptr};
  EXPECT_EQ(PluginOnPluginMessage(&none), nullptr);
}

// A returned text stays valid until its own export returns again, whatever the others return meanwhile.
TEST(Exports, EachTextExportKeepsItsOwnSlot) {
  char ping[] = "ping";
  PluginMessageEvent m{nullptr, nullptr, nullptr, ping};
  const char* message = PluginOnPluginMessage(&m);
  const char* ticket = PluginGetTicket(0, 0, "t");
  const char* code = PluginGetPhoneVefCode(0, 0, "c");
  const char* record = PluginInitialize(nullptr, nullptr, ExportAddresses{});
  ASSERT_TRUE(message && ticket && code && record);
  EXPECT_STREQ(message, "ping");
  EXPECT_STREQ(ticket, "");
  EXPECT_STREQ(code, "");
  EXPECT_EQ(std::string(record), BuildRegistrationRecord(ExportAddresses{}));
}

TEST(Exports, TicketAndVerificationCodeAnswerEmpty) {
  for (const char* arg : {static_cast<const char*>(nullptr), "x", "12345"}) {
    const char* t = PluginGetTicket(1, -2, arg);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "");
    const char* v = PluginGetPhoneVefCode(0, 7, arg);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "");
  }
}

TEST(Exports, EventsAndGuildPushesAnswerZero) {
  FrameworkEvent fw{};
  GuildPushEvent g{};
  for (int type : {0, 1, 83, 166, -1}) {
    fw.EventType = type;
    EXPECT_EQ(PluginOnEvent(&fw), 0);
  }
  EXPECT_EQ(PluginOnGuildPush(&g), 0);
  EXPECT_EQ(PluginOnGuildPush(nullptr), 0);
}

// A host that hands over no record at all gets the plain result from every export that takes one.
TEST(Exports, NullRecordsGiveThePlainResult) {
  EXPECT_EQ(PluginOnGroup(nullptr), 0);
  EXPECT_EQ(PluginOnPrivate(nullptr), 0);
  EXPECT_EQ(PluginOnEvent(nullptr), 0);
  EXPECT_EQ(PluginOnGuildPush(nullptr), 0);
  EXPECT_EQ(PluginOnPluginMessage(nullptr), nullptr);  // as a record without its fourth text
}

TEST(Exports, EachThreadKeepsItsOwnReturnedText) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string mine = "thread-" + std::to_string(t);
      PluginMessageEvent m{nullptr, nullptr, nullptr, mine.data()};
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        const char* answer = PluginOnPluginMessage(&m);
        std::this_thread::yield();  // let the other threads store their results meanwhile
        if (!answer || mine != answer) mismatches.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace zevrin
