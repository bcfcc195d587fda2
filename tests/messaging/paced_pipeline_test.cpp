// Answers as they leave for the group: the gap between an answer's pieces and the account's cap over
// its groups, hints included, by the recorded host calls (their order and the gaps between their
// stamps; the sender's waits pass at once on the fixture's clock).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/answer_settings.h"
#include "formats/gbk_text.h"
#include "messaging/pipeline_fixture.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::HostCall;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

constexpr std::int64_t kOtherGroup = 5550002;

void SetDialogue(const char* key, const std::string& value) {
  WriteSetting(kDeploymentFile, kDialogueSection, key, value);
}

void DeliverTo(std::int64_t group, std::int64_t sender, const char* utf8_text) {
  testing::DeliverIn(group, sender, 1, utf8_text);
}

class PacedPipelineTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    const std::string bot = QqText(kBot);
    WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
    for (std::int64_t g : {kGroup, kOtherGroup})
      WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(g), kSuffixReplyAll), kSwitchOn);
  }

  static std::vector<HostCall> GroupSends() {
    std::vector<HostCall> out;
    for (const HostCall& c : testing::FakeHost::Get().Calls())
      if (c.op == "发送群消息") out.push_back(c);
    return out;
  }
};

TEST_F(PacedPipelineTest, AWholeAnswersPiecesKeepTheGapTheFirstGoesAtOnce) {
  const std::string paragraph = u8"这一段话写得不短，为的是让回答分成好几条消息发出去。";
  peer_.ServeChat(peers::kChatPath, [&](const peers::ChatCall&) {
    return paragraph + "\n\n" + paragraph + "\n\n" + paragraph;
  });
  SetDialogue(kKeyPieceChars, "30");
  testing::Deliver(kMember, u8"说说看");
  std::vector<HostCall> sent = GroupSends();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Gbk{sent[0].text}, Gbk{G(u8"[@222] ") + G(paragraph)});
  EXPECT_EQ(Gbk{sent[2].text}, Gbk{G(paragraph)});
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].at_ms - sent[i - 1].at_ms, 1500) << i;
  // Two waits, one before each later piece; none before the first.
  const std::vector<std::int64_t> waits = pace_clock_.Waits();
  ASSERT_EQ(waits.size(), 2u);
  for (std::int64_t w : waits) EXPECT_TRUE(w > 0 && w <= 1500) << w;

  testing::FakeHost::Get().Reset();
  SetDialogue(kKeyPieceGapMs, "0");
  testing::Deliver(kMember, u8"再说");
  EXPECT_EQ(GroupSends().size(), 3u);
  EXPECT_EQ(pace_clock_.Waits().size(), 2u);  // no new wait
}

TEST_F(PacedPipelineTest, TheAccountCapCountsAnswersAndHintsOverItsGroups) {
  SetDialogue(kKeyAccountPerMinute, "2");
  SetDialogue(kKeyTotalLimit, "30");
  SetDialogue(kKeyRetries, "0");
  DeliverTo(kGroup, kMember, u8"一");
  peer_.QueueChatReply(peers::PeerReply::Json(R"({"error":{"message":"model not found"}})", 404));
  DeliverTo(kOtherGroup, kMember, u8"二");  // its failure hint counts too
  DeliverTo(kGroup, 444, u8"三");            // a minute's wait would pass its 30 s: not sent
  std::vector<HostCall> sent = GroupSends();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Gbk{sent[0].text}, Gbk{G(u8"[@222] 答一")});
  EXPECT_EQ(Gbk{sent[1].text}, Gbk{G(u8"[@222] 暂时无法回答，请稍后再试。（模型不可用）")});
  EXPECT_EQ(sent[1].target, kOtherGroup);
  const std::vector<Gbk> logs = Sent("输出日志");
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), Gbk{G(u8"账号 10001 已达每号每分钟 2 条：1 条消息在总时限内等不到发送，没有发出")});
  // The third question was still asked: only its message was held back.
  EXPECT_EQ(peer_.RequestsTo(peers::kChatPath).size(), 3u);

  // With time enough the next one waits for its place: a minute after the first message.
  SetDialogue(kKeyTotalLimit, "180");
  DeliverTo(kGroup, 444, u8"四");
  sent = GroupSends();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Gbk{sent[2].text}, Gbk{G(u8"[@444] 答四")});
  EXPECT_GE(sent[2].at_ms - sent[0].at_ms, 60000);
  // Custom commands and the status report are not capped.
  testing::Deliver(kMember, u8"运行状态");
  EXPECT_EQ(GroupSends().size(), 4u);
}

}  // namespace
}  // namespace zevrin
