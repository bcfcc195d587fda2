// The pipeline beside other work on the host's threads: a start (a plug-in re-enabled) while members'
// answers are being written, and one member's flood of 清除缓存 during a slow answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "config/answer_settings.h"
#include "config/deployment.h"
#include "conversation/history.h"
#include "conversation/pair_queue.h"
#include "formats/gbk_text.h"
#include "messaging/pipeline_fixture.h"
#include "plugin/lifecycle.h"
#include "support/file_faults.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

using testing::Deliver;

class PipelineRacesTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    const std::string bot = QqText(kBot);
    WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
    WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(kGroup), kSuffixReplyAll), kSwitchOn);
  }
  static std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
};

// Each member's rewrite is caught just before its new file goes into place, and a start runs then on
// another thread; every exchange of every member is in its history afterwards.
TEST_F(PipelineRacesTest, AStartAmongEightMembersAnswersLosesNoExchange) {
  // What the start reads: the local endpoint, in the data directory the host names.
  WriteSetting(kDeploymentFile, kDeploySectionEndpoints, "1", peer_.Url(peers::kChatPath));
  WriteSetting(kDeploymentFile, kDeploySectionKeys, "1", "sk-local-test");
  WriteSetting(kDeploymentFile, kDeploySectionModels, "1", "local-model");
  testing::FakeHost::Get().data_dir = dir_.text();
  std::atomic<int> starts{0};
  testing::FileFaults faults;
  const std::string cache = CacheDirectory();
  faults.BeforeTemporaryRename([&starts, &cache](const std::string& from) {
    // Histories only: on Windows the start itself saves 部署配置.ini (its keys protected) this way.
    if (!gbk::StartsWith(from, cache)) return;
    std::thread start([] { EXPECT_EQ(PluginAppStart(), 0); });
    start.join();
    ++starts;
  });
  constexpr int kMembers = 8, kEach = 4;
  std::vector<std::thread> members;
  for (int m = 0; m < kMembers; ++m) {
    members.emplace_back([m] {
      for (int i = 0; i < kEach; ++i) Deliver(kMember + m, u8"问" + std::to_string(m) + "_" + std::to_string(i));
    });
  }
  for (auto& t : members) t.join();
  faults.BeforeTemporaryRename(nullptr);
  testing::FakeHost::Get().data_dir.clear();

  EXPECT_EQ(starts.load(), kMembers * kEach);
  EXPECT_EQ(Sent().size(), static_cast<std::size_t>(kMembers * kEach));
  for (int m = 0; m < kMembers; ++m) {
    SCOPED_TRACE("member " + std::to_string(m));
    const std::string history = ReadHistory(HistoryPath(QqText(kGroup), QqText(kMember + m)));
    EXPECT_EQ(Count(history, "\"role\":\"user\""), static_cast<std::size_t>(kEach));
    EXPECT_EQ(Count(history, "\"role\":\"assistant\""), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i)
      EXPECT_NE(history.find(G(u8"答问" + std::to_string(m) + "_" + std::to_string(i))), std::string::npos);
  }
  // The writers finished what the starts left to them: nothing but the histories remains.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(GbkToUtf8(CacheDirectory())))) {
    EXPECT_EQ(e.path().extension(), ".txt") << e.path();
    ++files;
  }
  EXPECT_EQ(files, static_cast<std::size_t>(kMembers));
}

// Twenty 清除缓存 of one member while the member's question waits for a slow endpoint: two wait in the
// member's queue beside the question, the other eighteen come back at once with nothing sent.
TEST_F(PipelineRacesTest, TwentyClearsDuringASlowAnswerHoldAtMostTheQueuesThreads) {
  std::atomic<bool> release{false};
  peer_.On("POST", peers::kChatPath, [&release](const peers::PeerRequest& r) {
    for (int i = 0; i < 4000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return peers::PeerReply::Json(peers::ChatCompletionJson(u8"答" + peers::ParseChatCall(r).LastUserMessage()));
  });
  const std::string pair = HistoryPath(QqText(kGroup), QqText(kMember));
  std::thread asker([] { Deliver(kMember, u8"慢问题"); });
  for (int i = 0; i < 2000 && peer_.RequestCount() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(peer_.RequestCount(), 1u);

  constexpr int kClears = 20;
  std::atomic<int> returned{0};
  std::vector<std::thread> clears;
  for (int i = 0; i < kClears; ++i) {
    clears.emplace_back([&returned] {
      Deliver(kMember, u8"清除缓存");
      ++returned;
    });
  }
  const int held = kPairQuestionsPending - 1;  // beside the question being answered
  for (int i = 0; i < 2000 && returned.load() < kClears - held; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(returned.load(), kClears - held);
  EXPECT_EQ(PendingQuestionsForTest(pair), kPairQuestionsPending);
  EXPECT_TRUE(Sent().empty());

  release = true;
  asker.join();
  for (auto& t : clears) t.join();
  // The answer, then the two clears in their turn: the first finds the history, the second none.
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{G(u8"[@222] 答慢问题")}, Gbk{G(u8"清除缓存成功")},
                                      Gbk{G(u8"当前用户没有缓存哦！")}}));
  EXPECT_EQ(ReadHistory(pair), "");
  EXPECT_EQ(PendingQuestionsForTest(pair), 0);
}

}  // namespace
}  // namespace zevrin
