// The version check and the gate: results, the log line, the three-hour re-check with a set clock,
// and one check at a time.
#include "announce/version_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/deployment.h"
#include "hostapi/host_api.h"
#include "peers/local_peer.h"
#include "hostapi/host_call.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

struct LogLine {
  std::string text;
  std::int32_t color;
  std::int32_t background;
};
std::mutex g_log_mutex;
std::vector<LogLine> g_log;

// The code under test reaches this through the numeric address bound in SetUp, so its signature
// and HOSTAPI convention must match the host's log call. It locks because messages may be checked
// on several threads.
const char* HOSTAPI FakeLog(const char*, const char* text, std::int32_t color, std::int32_t background) {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  g_log.push_back({text, color, background});
  return "";
}

std::atomic<std::int64_t> g_now{1700000000};
std::int64_t TestClock() { return g_now.load(); }

class VersionCheckTest : public ::testing::Test {
 protected:
  // The peer starts first because its URL becomes the note link. The reset drops the previous
  // test's result and check time, so LastVersionCheckTime starts out false.
  void SetUp() override {
    ASSERT_TRUE(peer_.Start());
    g_log.clear();
    Host().Bind("KEY", G(u8"{\"输出日志\":") + std::to_string(reinterpret_cast<std::intptr_t>(&FakeLog)) + "}");
    SetDeploymentValues(peer_.Url("/s/AbCd1234"), "");
    g_now = 1700000000;
    SetVersionClockForTest(&TestClock);
    ResetVersionStateForTest();
  }
  void TearDown() override {
    SetVersionClockForTest(nullptr);
    ResetVersionStateForTest();
    SetDeploymentValues("", "");
    Host().Bind("", "");
  }
  // Replaces the note for later requests without resetting the request count, so Fetches keeps
  // adding up through a test.
  void Announce(const char* version) {
    peer_.ServeNote(std::string(u8"<div>最新版本首：") + version + u8"最新版本尾更新提示首：new提示更新尾</div>");
  }
  std::size_t Fetches() const { return peer_.RequestsTo(peers::kNoteViewPath).size(); }

  peers::LocalPeer peer_;
};

TEST_F(VersionCheckTest, ResultByAnnouncedVersion) {
  // 1 means pass and 0 means a newer version is out; an empty version passes. Parts compare as
  // numbers: with the dots dropped, 1.1.10 would become 1110 and beat 131, while 1.4 would become
  // 14 and lose to it.
  struct Case {
    const char* version;
    int result;
  } cases[] = {{"1.3.0", 1}, {"1.3.1", 0}, {"1.4", 0}, {"1.1.10", 1}, {"1.1.5", 1}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    g_log.clear();
    Announce(c.version);
    EXPECT_EQ(CheckLatestVersion(), c.result);
    if (c.result == 0) {
      ASSERT_EQ(g_log.size(), 1u);
      EXPECT_EQ(Gbk{g_log[0].text}, Gbk{G(u8"发现新版本，请及时更新！")});
      EXPECT_EQ(g_log[0].color, 16777215);
      EXPECT_EQ(g_log[0].background, 16711680);
    } else {
      EXPECT_TRUE(g_log.empty());
    }
  }
}

TEST_F(VersionCheckTest, NoNoteStillPassesAndRecordsTheTime) {
  std::int64_t when = 0;
  EXPECT_FALSE(LastVersionCheckTime(&when));
  SetDeploymentValues("http://127.0.0.1:1/s/AbCd1234", "");  // nobody listens there
  EXPECT_EQ(CheckLatestVersion(), 1);
  ASSERT_TRUE(LastVersionCheckTime(&when));
  EXPECT_EQ(when, 1700000000);

  SetDeploymentValues("", "");  // no link at all: no request, gate open
  // Moves the clock on so that the last assertion cannot be met by the time the failed fetch
  // recorded.
  g_now = 1700000100;
  InitialVersionCheck();
  EXPECT_EQ(VersionGate(), 1);
  EXPECT_EQ(Fetches(), 0u);
  ASSERT_TRUE(LastVersionCheckTime(&when));
  EXPECT_EQ(when, 1700000100);
}

TEST_F(VersionCheckTest, ShutGateChecksEveryMessageOpenGateAfterThreeWholeHours) {
  Announce("1.3.1");
  InitialVersionCheck();
  EXPECT_EQ(VersionGate(), 0);
  EXPECT_EQ(Fetches(), 1u);
  // The clock stands still here, yet both calls fetch: 1 + 2 = 3.
  EXPECT_FALSE(PassVersionGate());
  EXPECT_FALSE(PassVersionGate());
  EXPECT_EQ(Fetches(), 3u);

  Announce("1.3.0");
  g_now += 60;
  EXPECT_TRUE(PassVersionGate());  // the same message that opens the gate passes
  EXPECT_EQ(Fetches(), 4u);
  const std::int64_t opened = g_now;

  Announce("1.3.1");
  // 10799 s / 3600 gives 2 whole hours, so the stored pass still holds although the note already
  // announces 1.3.1; at 10800 s it gives 3 and the note is fetched.
  g_now = opened + 3 * 3600 - 1;  // two whole hours and change: no check
  EXPECT_TRUE(PassVersionGate());
  EXPECT_EQ(Fetches(), 4u);

  g_now = opened + 3 * 3600;  // three whole hours: checked again, and now shut
  EXPECT_FALSE(PassVersionGate());
  EXPECT_EQ(Fetches(), 5u);
}

TEST_F(VersionCheckTest, ConcurrentMessagesShareOneCheck) {
  peers::PeerReply slow = peers::PeerReply::Json(peers::NoteViewJson(u8"最新版本首：1.1.6最新版本尾"));
  // Keeps the first check running while the other threads arrive. If it finished sooner, they
  // would find an open gate under an unmoved clock, and a single fetch would prove nothing about
  // sharing.
  slow.delay_ms = 500;
  peer_.On("POST", peers::kNoteViewPath, slow);
  std::vector<std::thread> threads;
  std::atomic<int> passed{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (PassVersionGate()) ++passed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(passed.load(), 8);
  // All eight arrived while the first check was running and took its result.
  EXPECT_EQ(Fetches(), 1u);
}

}  // namespace
}  // namespace zevrin
