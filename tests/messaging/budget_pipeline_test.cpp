// The daily budget and the usage counts as group members meet them: the local endpoint reports
// `usage` in its answers, the ledger counts them, and a spent budget stops the requests until the
// local day turns.
#include <gtest/gtest.h>

#include "config/answer_settings.h"
#include "messaging/pipeline_fixture.h"
#include "conversation/reply_reader.h"
#include "usage/ledger.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

const usage::Day kDay = usage::DayFromDate(2026, 12, 31);

using testing::Deliver;

class BudgetPipelineTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    usage::ResetLedgerForTest();
    usage::SetDayClockForTest([this] { return today_.load(); });
    WriteSetting(kAccountConfigFile, bot_, kKeyGroupSwitch, kSwitchOn);
    WriteSetting(kGroupConfigFile, bot_, GroupRuleKey(QqText(kGroup), kSuffixReplyAll), kSwitchOn);
  }
  void TearDown() override {
    usage::SetDayClockForTest({});
    usage::ResetLedgerForTest();
    PipelineFixture::TearDown();
  }
  usage::Counts Today() const { return usage::Snapshot(bot_, today_, today_).total; }
  std::size_t Requests() const { return peer_.RequestsTo(peers::kChatPath).size(); }

  const std::string bot_ = QqText(kBot);
  std::atomic<usage::Day> today_{kDay};
};

TEST_F(BudgetPipelineTest, TheQuestionPastTheLimitIsAnsweredTheNextGetsTheHintUntilMidnight) {
  Deliver(kMember, u8"一");
  const std::int64_t first = usage::TokensToday(bot_);
  ASSERT_GT(first, 0) << "the endpoint's usage is counted";
  // The second question starts under the limit and ends past it.
  ASSERT_TRUE(usage::WriteDailyTokenLimit(bot_, first + 1));
  Deliver(kMember, u8"二");
  Deliver(kMember, u8"三");
  Deliver(kMember + 1, u8"四");
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{G(u8"[@222] 答一")}, Gbk{G(u8"[@222] 答二")},
                                      Gbk{G(u8"[@222] 今日额度已用完，明天再来吧。")},
                                      Gbk{G(u8"[@223] 今日额度已用完，明天再来吧。")}}));
  EXPECT_EQ(Requests(), 2u);
  // One log line for the day's first refusal, however many follow.
  const auto log = Sent("输出日志");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].bytes.find(bot_), std::string::npos);
  EXPECT_NE(log[0].bytes.find(G(u8"每日令牌上限")), std::string::npos);
  const usage::Counts counts = Today();
  EXPECT_EQ(counts.questions, 4);
  EXPECT_EQ(counts.answered, 2);
  EXPECT_EQ(counts.refused_by[static_cast<int>(usage::Refusal::kBudget)], 2);
  EXPECT_GT(counts.prompt_tokens, 0);
  EXPECT_GT(counts.completion_tokens, 0);
  EXPECT_EQ(counts.without_usage, 0);

  today_ = kDay + 1;
  testing::FakeHost::Get().Reset();
  Deliver(kMember, u8"五");
  Deliver(kMember, u8"六");  // past the limit again
  Deliver(kMember + 1, u8"七");
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{G(u8"[@222] 答五")}, Gbk{G(u8"[@222] 今日额度已用完，明天再来吧。")},
                                      Gbk{G(u8"[@223] 今日额度已用完，明天再来吧。")}}));
  EXPECT_EQ(Requests(), 3u);
  EXPECT_EQ(Sent("输出日志").size(), 1u);  // a new day, a new first refusal, and only that one
}

TEST_F(BudgetPipelineTest, TheHintIsTheDeploymentsAndEmptySendsNothing) {
  Deliver(kMember, u8"一");
  // Reaching the limit exactly is enough.
  ASSERT_TRUE(usage::WriteDailyTokenLimit(bot_, usage::TokensToday(bot_)));
  struct Case {
    const char* hint;  // null: absent
    std::vector<Gbk> sent;
  } cases[] = {
      {u8"明日请早", {Gbk{G(u8"[@222] 明日请早")}}},
      {"", {}},
      {nullptr, {Gbk{G(u8"[@222] 今日额度已用完，明天再来吧。")}}},
  };
  for (const Case& c : cases) {
    testing::FakeHost::Get().Reset();
    DeleteSettingKey(kDeploymentFile, kDialogueSection, usage::kKeyBudgetHint);
    if (c.hint) WriteSetting(kDeploymentFile, kDialogueSection, usage::kKeyBudgetHint, G(c.hint));
    Deliver(kMember, u8"再问");
    EXPECT_EQ(Sent(), c.sent) << (c.hint ? c.hint : "(absent)");
  }
  EXPECT_EQ(Requests(), 1u);
  EXPECT_EQ(Today().refused, 3);
}

// Once the budget is spent a member's rate still holds: a flood gets one hint a minute, not one each.
TEST_F(BudgetPipelineTest, TheMembersRateHoldsForTheHintToo) {
  WriteSetting(kDeploymentFile, kDialogueSection, kKeyPerMinute, "1");
  const std::int64_t member = kMember + 800;  // the rate's memory is the process's
  ASSERT_TRUE(usage::WriteDailyTokenLimit(bot_, 1));
  Deliver(kMember + 801, u8"一");  // spends the budget
  testing::FakeHost::Get().Reset();
  for (int i = 0; i < 5; ++i) Deliver(member, u8"再问");
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{G(u8"[@1022] 今日额度已用完，明天再来吧。")}}));
  EXPECT_EQ(Requests(), 1u);
}

TEST_F(BudgetPipelineTest, RefusalsAndFailuresAreCountedByReason) {
  WriteSetting(kDeploymentFile, kDialogueSection, kKeyPerMinute, "1");
  WriteSetting(kDeploymentFile, kDialogueSection, kKeyRetries, "0");
  // A member of its own: the rate's memory is the process's, and other tests' members keep theirs.
  const std::int64_t member = kMember + 700;
  Deliver(member, u8"一");
  Deliver(member, u8"二");  // over the member's rate: no request
  FillEntryList(EntryListKind::kEndpoint, "http://127.0.0.1:1/v1/chat/completions");
  Deliver(member + 1, u8"三");
  const usage::AccountSnapshot s = usage::Snapshot(bot_, kDay, kDay);
  ASSERT_EQ(s.groups.size(), 1u);
  EXPECT_EQ(s.groups[0].group, QqText(kGroup));
  const usage::Counts& c = s.groups[0].counts;
  EXPECT_EQ(c.questions, 3);
  EXPECT_EQ(c.answered, 1);
  EXPECT_EQ(c.refused_by[static_cast<int>(usage::Refusal::kRateLimit)], 1);
  EXPECT_EQ(c.failed, 1);
  // The day files name each failure as members are told it: the ledger's names are the reasons'.
  for (int i = 1; i < kReplyFailureCount; ++i)
    EXPECT_EQ(Gbk{usage::FailureKindName(i - 1)}, Gbk{FailureReason(static_cast<ReplyFailure>(i))}) << i;
  EXPECT_EQ(Gbk{usage::FailureKindName(8)}, Gbk{FailureReason(ReplyFailure::kNetwork)});
  EXPECT_EQ(c.failed_by[8], 1);
  EXPECT_EQ(c.latency.Total(), 1);
  ASSERT_EQ(s.endpoints.size(), 1u);
  EXPECT_EQ(s.endpoints[0].entry_name, "接口1");
  EXPECT_EQ(s.endpoints[0].counts.requests, 2);
  EXPECT_EQ(s.endpoints[0].counts.failures, 1);
}

}  // namespace
}  // namespace zevrin
