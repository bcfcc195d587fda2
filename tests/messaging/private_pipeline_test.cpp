// The private pipeline: confirmation, status report, and the out-variables the host writes into.
#include "messaging/private_pipeline.h"

#include <cstring>

#include "messaging/pipeline_fixture.h"

namespace zevrin {
namespace {

using testing::G;
using testing::kBot;
using testing::kMember;

// Drives HandlePrivateMessage with one zeroed event at a time, then checks both the calls that
// reached the fake host and the numbers written back into the event. Deliver returns the event by
// value, so a test can read the out-variables after the call, while the sent texts are read from
// FakeHost. The text lives in the fixture because the event holds only a pointer into it.
class PrivatePipelineTest : public testing::PipelineFixture {
 protected:
  PrivateMessageEvent Deliver(std::int64_t sender, std::int32_t type, const char* utf8_text) {
    text_ = utf8_text ? G(utf8_text) : std::string();
    PrivateMessageEvent copy;
    std::memset(&copy, 0, sizeof copy);
    copy.Sender = sender;
    copy.Account = kBot;
    copy.MessageType = type;
    // Empty and null are different inputs: u8"" gives a pointer to a terminator, nullptr gives no
    // pointer. The table expects the bare confirmation for both.
    copy.Content = utf8_text ? text_.data() : nullptr;
    EXPECT_EQ(HandlePrivateMessage(copy), 0);
    return copy;
  }
  std::string text_;
};

TEST_F(PrivatePipelineTest, Cases) {
  struct Case {
    const char* name;
    std::int64_t sender;
    std::int32_t type;
    const char* text;
    std::vector<const char*> sends;  // a trailing "…" compares only the start
  } cases[] = {
      {"status: confirmation, then the report", kMember, 166, u8"运行状态",
       {u8"收到内容：运行状态", u8"GPT运行状态\r\n…"}},
      {"status after a blank", kMember, 166, u8" 运行状态", {u8"收到内容： 运行状态"}},
      {"empty text", kMember, 166, u8"", {u8"收到内容："}},
      {"null text", kMember, 166, nullptr, {u8"收到内容："}},
      {"own message", kBot, 166, u8"运行状态", {}},
      {"type 141", kMember, 141, u8"运行状态", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host is shared by all rows, so without the reset the call count would include the sends
    // of earlier rows.
    testing::FakeHost::Get().Reset();
    Deliver(c.sender, c.type, c.text);
    const auto calls = testing::FakeHost::Get().Calls();
    // Fatal on purpose: the loop below indexes c.sends by the number of calls and would run past
    // its end.
    ASSERT_EQ(calls.size(), c.sends.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].op, "发送好友消息");
      EXPECT_EQ(calls[i].account, kBot);
      EXPECT_EQ(calls[i].target, kMember);
      std::string want = G(c.sends[i]);
      const std::string ellipsis = G(u8"…");
      if (want.size() >= ellipsis.size() &&
          want.compare(want.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
        want.resize(want.size() - ellipsis.size());
        EXPECT_EQ(calls[i].text.rfind(want, 0), 0u) << GbkToUtf8(calls[i].text);
      } else {
        EXPECT_EQ(testing::Gbk{calls[i].text}, testing::Gbk{want});
      }
    }
  }
}

TEST_F(PrivatePipelineTest, EachSendGetsItsOwnOutVariables) {
  // The fake host stores 7000 + n and n for its n-th call.
  const PrivateMessageEvent copy = Deliver(kMember, 166, u8"运行状态");
  EXPECT_EQ(copy.EchoMessageNumber, 7001);
  EXPECT_EQ(copy.SendMessageNumber, 7002);
  EXPECT_EQ(copy.SendFlag, 2);

  const PrivateMessageEvent echo_only = Deliver(kMember, 166, u8"hi");
  EXPECT_EQ(echo_only.EchoMessageNumber, 7003);
  // The event started zeroed, so 0 here shows that the second number was never written.
  EXPECT_EQ(echo_only.SendMessageNumber, 0);
}

}  // namespace
}  // namespace zevrin
