// Answers as they leave for the group: streamed paragraphs as they are complete, the gap between an
// answer's pieces, one answer at a time per group and the account's cap over its groups, hints
// included. Checked by the recorded host calls (their order and the gaps between their stamps; the
// sender's waits pass at once on the fixture's clock) against when the local peer wrote each part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "config/answer_settings.h"
#include "conversation/history.h"
#include "formats/gbk_text.h"
#include "messaging/pipeline_fixture.h"
#include "system/system.h"
#include "usage/ledger.h"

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
  testing::DeliverTo(group, sender, 1, utf8_text);
}

const std::string kP1 = u8"第一段把问题讲清楚，写得足够长，不必等下一段。";
const std::string kP2 = u8"第二段给出办法，同样写得足够长，也不必再等。";
const std::string kP3 = u8"第三段收尾。";

// When each part of a streamed reply left the peer (sys::SteadyMs), as the pace clock sees it when
// no wait was skipped. The peer may note the last parts after the answer is in, even after the test:
// what it writes to is shared.
class PartTimes {
 public:
  peers::PeerReply Watch(peers::PeerReply reply) {
    reply.on_part_written = [state = state_](std::size_t i) {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->times.size() <= i) state->times.resize(i + 1, -1);
      state->times[i] = sys::SteadyMs();
    };
    return reply;
  }
  std::int64_t At(std::size_t i) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return i < state_->times.size() ? state_->times[i] : -1;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::int64_t> times;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A streamed reply: the role chunk is part 0, delta i is part i + 1.
peers::PeerReply Streamed(std::vector<std::string> deltas, int gap_ms, std::string finish = "stop") {
  peers::StreamedAnswer a;
  a.deltas = std::move(deltas);
  a.gap_ms = gap_ms;
  a.finish_reason = std::move(finish);
  return peers::ChatStreamReply(a);
}

class PacedPipelineTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    usage::ResetLedgerForTest();
    const std::string bot = QqText(kBot);
    WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
    for (std::int64_t g : {kGroup, kOtherGroup})
      WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(g), kSuffixReplyAll), kSwitchOn);
  }
  void TearDown() override {
    usage::ResetLedgerForTest();
    PipelineFixture::TearDown();
  }
  static std::string History(std::int64_t sender) { return ReadHistory(HistoryPath(QqText(kGroup), QqText(sender))); }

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

TEST_F(PacedPipelineTest, StreamedParagraphsGoAsTheyAreCompleteInOrderAndPaced) {
  SetDialogue(kKeyPiecewise, G(u8"开"));
  SetDialogue(kKeyPieceGapMs, "0");
  PartTimes parts;
  // Parts: 1 first paragraph, 2 its end, 3 the second with its end, 4 the last.
  peer_.QueueChatReply(parts.Watch(Streamed({kP1, "\n\n", kP2 + "\n\n", kP3}, 300)));
  testing::Deliver(kMember, u8"讲讲");
  std::vector<HostCall> sent = GroupSends();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Gbk{sent[0].text}, Gbk{G(u8"[@222] ") + G(kP1)});
  EXPECT_EQ(Gbk{sent[1].text}, Gbk{G(kP2)});
  EXPECT_EQ(Gbk{sent[2].text}, Gbk{G(kP3)});
  // Each piece left once its paragraph was complete, and the first before the second was written:
  // nothing waited for the whole answer.
  // (Part i is written its gap after part i - 1 was noted as written.)
  EXPECT_GE(sent[0].at_ms, parts.At(1) + 300);
  EXPECT_LT(sent[0].at_ms, parts.At(3));
  EXPECT_GE(sent[1].at_ms, parts.At(2) + 300);
  EXPECT_LT(sent[1].at_ms, parts.At(4));
  EXPECT_GE(sent[2].at_ms, parts.At(3) + 300);
  // The history has the whole answer as it came.
  EXPECT_NE(gbk::Find(History(kMember), G(kP1 + "\\r\\n\\r\\n" + kP2 + "\\r\\n\\r\\n" + kP3)), std::string::npos);

  // With a gap longer than the stream's: the pieces keep it, the first still at once.
  testing::FakeHost::Get().Reset();
  SetDialogue(kKeyPieceGapMs, "1000");
  peer_.QueueChatReply(Streamed({kP1 + "\n\n", kP2 + "\n\n", kP3}, 50));
  testing::Deliver(kMember, u8"再讲");
  sent = GroupSends();
  ASSERT_EQ(sent.size(), 3u);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].at_ms - sent[i - 1].at_ms, 1000) << i;

  // 逐段发送=关: the streamed answer goes as a whole one does, in one message here.
  testing::FakeHost::Get().Reset();
  SetDialogue(kKeyPiecewise, G(u8"关"));
  peer_.QueueChatReply(Streamed({kP1 + "\n\n", kP2 + "\n\n", kP3}, 50));
  testing::Deliver(kMember, u8"三讲");
  sent = GroupSends();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Gbk{sent[0].text}, Gbk{G(u8"[@222] ") + G(kP1 + "\r\n\r\n" + kP2 + "\r\n\r\n" + kP3)});
}

TEST_F(PacedPipelineTest, AFenceHoldsItsParagraphBackUntilItCloses) {
  SetDialogue(kKeyPiecewise, G(u8"开"));
  SetDialogue(kKeyPieceGapMs, "0");
  PartTimes parts;
  const std::string code = "```\r\nint a = 1;\r\n\r\nint b = 2;\r\n```";  // line breaks as QQ shows them
  peer_.QueueChatReply(parts.Watch(Streamed({kP1 + "\n\n", "```\nint a = 1;\n\n", "int b = 2;\n", "```\n\n", kP3}, 200)));
  testing::Deliver(kMember, u8"代码");
  const std::vector<HostCall> sent = GroupSends();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Gbk{sent[1].text}, Gbk{G(code)});
  // The blank line inside the fence ended nothing: the fence went once its closing line came.
  EXPECT_GE(sent[1].at_ms, parts.At(3) + 200);
}

TEST_F(PacedPipelineTest, AStreamThatBreaksOffKeepsItsPiecesThenTheHint) {
  SetDialogue(kKeyPiecewise, G(u8"开"));
  SetDialogue(kKeyPieceGapMs, "0");
  SetDialogue(kKeyRetries, "2");
  // An error object in the middle of the stream, after two paragraphs and half a third.
  peers::PeerReply broken = Streamed({kP1 + "\n\n", kP2 + "\n\n", u8"第三段写到一半"}, 20);
  broken.stream.resize(4);
  broken.stream.push_back({20, u8"data: {\"error\":{\"message\":\"upstream overloaded\",\"type\":\"server_error\",\"code\":503}}\n\n"});
  // The total limit ending a stream that stalls after two paragraphs.
  peers::PeerReply stalled = Streamed({kP1 + "\n\n", kP2 + "\n\n", u8"永远写不完"}, 20);
  stalled.stream[3].delay_ms = 3000;
  // The connection closed after half a third paragraph: no finish_reason, no [DONE].
  peers::PeerReply cut = Streamed({kP1 + "\n\n", kP2 + "\n\n", u8"第三段写到一半"}, 20);
  cut.stream.resize(4);
  struct Case {
    const char* name;
    peers::PeerReply reply;
    const char* total_limit;
  } cases[] = {{"error in the stream", broken, "180"}, {"the total limit", stalled, "1"},
               {"the connection closed", cut, "180"}};
  const usage::Day today = usage::Today();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHost::Get().Reset();
    peer_.ClearRequests();
    sys::RemoveFile(HistoryPath(QqText(kGroup), QqText(kMember)));
    SetDialogue(kKeyTotalLimit, c.total_limit);
    const std::int64_t failed_before = usage::Snapshot(QqText(kBot), today, today).total.failed;
    peer_.QueueChatReply(c.reply);
    testing::Deliver(kMember, u8"断了");
    const std::vector<HostCall> sent = GroupSends();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Gbk{sent[0].text}, Gbk{G(u8"[@222] ") + G(kP1)});
    EXPECT_EQ(Gbk{sent[1].text}, Gbk{G(kP2)});
    // The unfinished paragraph does not go; the hint with its reason follows.
    EXPECT_TRUE(gbk::StartsWith(sent[2].text, G(u8"[@222] 暂时无法回答，请稍后再试。（"))) << GbkToUtf8(sent[2].text);
    // No second request once text went out, nothing stored, a failure counted.
    EXPECT_EQ(peer_.RequestsTo(peers::kChatPath).size(), 1u);
    EXPECT_EQ(History(kMember), "");
    EXPECT_EQ(usage::Snapshot(QqText(kBot), today, today).total.failed, failed_before + 1);
  }
}

TEST_F(PacedPipelineTest, AStreamKeptAliveLongerThanThePhaseTimeOutIsAnswered) {
  SetDialogue(kKeyPiecewise, G(u8"开"));
  SetDialogue(kKeyPieceGapMs, "0");
  SetDialogue(kKeyPhaseTimeout, "1");
  // 2.4 s of stream with a comment line every 400 ms: never a silence of a whole second.
  peers::PeerReply kept = Streamed({kP1 + "\n\n", kP2}, 400);
  for (int i = 0; i < 4; ++i) kept.stream.insert(kept.stream.begin() + 2, peers::StreamPart{400, ": keep-alive\n\n"});
  peer_.QueueChatReply(kept);
  testing::Deliver(kMember, u8"慢慢写");
  const std::vector<HostCall> sent = GroupSends();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Gbk{sent[0].text}, Gbk{G(u8"[@222] ") + G(kP1)});
  EXPECT_EQ(Gbk{sent[1].text}, Gbk{G(kP2)});
  EXPECT_GE(sent[1].at_ms - sent[0].at_ms, 1000);
}

TEST_F(PacedPipelineTest, TwoMembersAnswersInOneGroupNeverInterleave) {
  SetDialogue(kKeyPiecewise, G(u8"开"));
  SetDialogue(kKeyPieceGapMs, "300");
  // Both stream at once; the answer of whoever speaks first in the group goes whole before the other.
  // When each question came in and each stream's last delta left (the role chunk is part 0).
  struct Times {
    std::mutex mutex;
    std::vector<std::int64_t> asked, ended;
  };
  auto times = std::make_shared<Times>();
  peer_.On("POST", peers::kChatPath, [times](const peers::PeerRequest& request) {
    const std::string who = peers::ParseChatCall(request).LastUserMessage();
    peers::PeerReply reply = Streamed({who + kP1 + "\n\n", who + kP2 + "\n\n", who + kP3}, 150);
    reply.on_part_written = [times](std::size_t i) {
      std::lock_guard<std::mutex> lock(times->mutex);
      if (i == 3) times->ended.push_back(sys::SteadyMs());
    };
    std::lock_guard<std::mutex> lock(times->mutex);
    times->asked.push_back(sys::SteadyMs());
    return reply;
  });
  std::thread other([] { testing::Deliver(444, u8"乙"); });
  testing::Deliver(kMember, u8"甲");
  other.join();
  const std::vector<HostCall> sent = GroupSends();
  ASSERT_EQ(sent.size(), 6u);
  const bool member_first = gbk::StartsWith(sent[0].text, G(u8"[@222] "));
  const std::string first = member_first ? G(u8"甲") : G(u8"乙");
  const std::string second = member_first ? G(u8"乙") : G(u8"甲");
  const std::string first_mention = member_first ? G(u8"[@222] ") : G(u8"[@444] ");
  const std::string second_mention = member_first ? G(u8"[@444] ") : G(u8"[@222] ");
  const std::vector<Gbk> want = {Gbk{first_mention + first + G(kP1)}, Gbk{first + G(kP2)}, Gbk{first + G(kP3)},
                                 Gbk{second_mention + second + G(kP1)}, Gbk{second + G(kP2)}, Gbk{second + G(kP3)}};
  std::vector<Gbk> got;
  for (const HostCall& c : sent) got.push_back(Gbk{c.text});
  EXPECT_EQ(got, want);
  // Within each answer the gap holds.
  for (std::size_t i : {1u, 2u, 4u, 5u}) EXPECT_GE(sent[i].at_ms - sent[i - 1].at_ms, 300) << i;
  // The second was asked at once: both questions reached the endpoint before either stream ended.
  std::lock_guard<std::mutex> lock(times->mutex);
  ASSERT_EQ(times->asked.size(), 2u);
  ASSERT_EQ(times->ended.size(), 2u);
  EXPECT_LT(std::max(times->asked[0], times->asked[1]), std::min(times->ended[0], times->ended[1]));
}

TEST_F(PacedPipelineTest, TheAccountCapHoldsForStreamedPieces) {
  SetDialogue(kKeyPiecewise, G(u8"开"));
  SetDialogue(kKeyPieceGapMs, "0");
  SetDialogue(kKeyAccountPerMinute, "2");
  SetDialogue(kKeyTotalLimit, "30");
  peer_.QueueChatReply(Streamed({kP1 + "\n\n", kP2 + "\n\n", kP3}, 20));
  testing::Deliver(kMember, u8"三段");
  const std::vector<HostCall> sent = GroupSends();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Gbk{sent[1].text}, Gbk{G(kP2)});
  EXPECT_EQ(Sent("输出日志").back(), Gbk{G(u8"账号 10001 已达每号每分钟 2 条：1 条消息在总时限内等不到发送，没有发出")});
}

}  // namespace
}  // namespace zevrin
