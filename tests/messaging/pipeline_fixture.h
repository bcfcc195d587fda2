// The common ground of the in-process pipeline tests: a fresh data directory, the fake host, and a
// local chat endpoint that answers "答" followed by the question it was asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "announce/version_check.h"
#include "config/deployment.h"
#include "config/entry_lists.h"
#include "config/settings.h"
#include "customapi/command_names.h"
#include "messaging/fake_host.h"
#include "messaging/group_context.h"
#include "messaging/group_pipeline.h"
#include "messaging/pace_test_clock.h"
#include "messaging/paced_sender.h"
#include "messaging/test_data_dir.h"
#include "peers/local_peer.h"
#include "system/process_state.h"
#include "support/gbk_print.h"
#include "support/sleep_recorder.h"

namespace zevrin::testing {

inline constexpr std::int64_t kBot = 10001;
inline constexpr std::int64_t kGroup = 5550001;
inline constexpr std::int64_t kMember = 222;
inline constexpr std::int64_t kOther = 333;

// Runs one message of `group` to kBot through the pipeline; a null text is a record without Content.
inline void DeliverTo(std::int64_t group, std::int64_t sender, std::int32_t type, const char* utf8_text) {
  std::string text = utf8_text ? G(utf8_text) : std::string();
  GroupMessageEvent copy;
  std::memset(&copy, 0, sizeof copy);
  copy.Sender = sender;
  copy.Account = kBot;
  copy.Group = group;
  copy.MessageType = type;
  copy.OtherQQ = kOther;
  copy.Content = utf8_text ? text.data() : nullptr;
  EXPECT_EQ(HandleGroupMessage(copy), 0);
}
// The same in kGroup.
inline void Deliver(std::int64_t sender, std::int32_t type, const char* utf8_text) {
  DeliverTo(kGroup, sender, type, utf8_text);
}
// The same for an ordinary text message (type 1).
inline void Deliver(std::int64_t sender, const std::string& utf8_text) { Deliver(sender, 1, utf8_text.c_str()); }

class PipelineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.Start());
    peer_.ServeChat(peers::kChatPath,
                    [](const peers::ChatCall& call) { return u8"答" + call.LastUserMessage(); });
    FillEntryList(EntryListKind::kEndpoint, peer_.Url(peers::kChatPath));
    FillEntryList(EntryListKind::kKey, "sk-local-test");
    FillEntryList(EntryListKind::kModel, "local-model");
    FakeHost::Get().Install();
    FakeHost::Get().Reset();
    ResetVersionStateForTest();
    ReplaceCustomCommandNames({});
    SetStartTime(NowUnixSeconds());
    SetDeploymentValues("", "");
    ForgetGroupTalk();  // the talk and the nicknames kept are the process's, not one test's
    GroupSender().ResetForTest();  // no turn or send time of an earlier test holds a message back
    GroupSender().SetClockForTest(&pace_clock_);
    FakeHost::Get().SetStampClock([this] { return pace_clock_.NowMs(); });
  }

  static void UseNoteLink(const std::string& link) { SetDeploymentValues(link, ""); }
  static void UseAvatarHost(const std::string& host) { SetDeploymentValues("", host); }
  void TearDown() override {
    GroupSender().SetClockForTest(nullptr);
    FakeHost::Get().SetStampClock({});
    SetDeploymentValues("", "");
    ReplaceCustomCommandNames({});
    ClearEntryLists();
  }

  // Texts of every host call of one operation, in order.
  static std::vector<Gbk> Sent(const char* op = "发送群消息") {
    std::vector<Gbk> out;
    for (const HostCall& c : FakeHost::Get().Calls()) {
      if (c.op == op) out.push_back(Gbk{c.text});
    }
    return out;
  }

  TestDataDir dir_;
  peers::LocalPeer peer_;
  SleepRecorder sleeps_;  // retry waits pass at once
  PaceTestClock pace_clock_;  // so do the paced sender's, and host calls are stamped by it
};

}  // namespace zevrin::testing
