// The plug-in against a chat endpoint that misbehaves: each hostile reply fails that one message,
// nothing of it reaches the group or the history, and the next message is answered as usual.
#include <string>

#include "conversation/history.h"
#include "messaging/group_pipeline.h"
#include "messaging/pipeline_fixture.h"
#include "peers/peer_hostile.h"
#include "web/transport.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

void Deliver(const char* utf8_text) { testing::Deliver(kMember, 1, utf8_text); }

class HostileEndpointTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    previous_divisor_ = SetBodyCapDivisorForTest(1024);  // the 32 MiB cap becomes 32 KiB
    const std::string bot = QqText(kBot);
    WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
    WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(kGroup), kSuffixReplyAll), kSwitchOn);
  }
  void TearDown() override {
    SetBodyCapDivisorForTest(previous_divisor_);
    PipelineFixture::TearDown();
  }
  std::size_t previous_divisor_ = 1;
};

TEST_F(HostileEndpointTest, EachHostileReplyFailsOnlyItsOwnMessage) {
  const std::size_t cap = kReplyBodyCap / 1024;
  const std::string whole = peers::ChatCompletionJson(std::string(2000, 'a'));
  peers::LocalPeer other;
  ASSERT_TRUE(other.Start());
  other.ServeChat(peers::kChatPath, [](const peers::ChatCall&) { return std::string(u8"别处"); });

  const struct {
    const char* name;
    peers::PeerReply reply;
    const char* answer;  // what the group gets for the hostile message; nullptr: no answer text
  } cases[] = {
      {"endless chunked", peers::EndlessChunked(), nullptr},
      {"past the cap", peers::OversizedChat(cap + 1), nullptr},
      {"past the cap, chunked", peers::OversizedChat(cap + 1, peers::Framing::kChunked), nullptr},
      {"cut short", peers::CutShort(whole, whole.size() - 10), nullptr},
      {"reset", peers::ResetConnection(), nullptr},
      {"colliding names", peers::PeerReply::Json(peers::CollidingNamesReply(1 << 10)), u8"[@222] ok"},
      {"redirect to another port", peers::PeerReply::Redirect(other.Url(peers::kChatPath), 307),
       u8"[@222] 别处"},
  };
  for (const auto& c : cases) {
    testing::FakeHost::Get().Reset();
    peer_.QueueChatReply(c.reply);
    Deliver(u8"问");
    for (const Gbk& sent : Sent()) {
      EXPECT_EQ(sent.bytes.find("aaaa"), std::string::npos) << c.name;
      if (c.answer) {
        EXPECT_EQ(sent, Gbk{G(c.answer)}) << c.name;
      }
    }
    if (c.answer) {
      EXPECT_EQ(Sent().size(), 1u) << c.name;
    }
    Deliver(u8"下一个");
    ASSERT_FALSE(Sent().empty()) << c.name;
    EXPECT_EQ(Sent().back(), Gbk{G(u8"[@222] 答下一个")}) << c.name;
  }
  // The other port got the question, but not the key.
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_FALSE(other.LastRequest().HasHeader("Authorization"));
  EXPECT_EQ(peer_.LastRequest().Header("Authorization"), "Bearer sk-local-test");
  const std::string history = ReadHistory(HistoryPath(QqText(kGroup), QqText(kMember)));
  EXPECT_EQ(history.find("aaaa"), std::string::npos);
}

}  // namespace
}  // namespace zevrin
