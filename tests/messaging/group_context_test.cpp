// The group's recent talk through the pipeline against the local peer: what a question's request
// carries (the context message before the question, never in the history), the asker's own lines
// left out, the time window, the cut, a busy group, groups that keep nothing, the memory bound and
// the clearing at stop; the group's own persona; conversations that expire.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "config/persona.h"
#include "conversation/group_talk.h"
#include "conversation/history.h"
#include "formats/codec.h"
#include "formats/gbk_text.h"
#include "messaging/pipeline_fixture.h"
#include "plugin/lifecycle.h"
#include "system/build_info.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

constexpr std::int64_t kAsi = 444;
constexpr std::int64_t kAwu = 555;
constexpr std::int64_t kOtherGroup = 5550002;
constexpr std::int64_t kNoon = 1700000000 / 86400 * 86400 + 12 * 3600;  // 12:00 UTC

void DeliverTo(std::int64_t group, std::int64_t sender, const char* utf8_text) {
  testing::DeliverTo(group, sender, 1, utf8_text);
}

void SetDialogue(const char* key, const std::string& value) {
  WriteSetting(kDeploymentFile, kDialogueSection, key, value);
}

void UseAtMode(std::int64_t group) {
  WriteSetting(kGroupConfigFile, QqText(kBot), GroupRuleKey(QqText(group), kSuffixAtMode), kSwitchOn);
}

class GroupContextTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    WriteSetting(kAccountConfigFile, QqText(kBot), kKeyGroupSwitch, kSwitchOn);
    UseAtMode(kGroup);
    SetDialogue(kKeyGroupContextCount, "10");
    testing::FakeHost& host = testing::FakeHost::Get();
    host.SetNickname(kBot, G(u8"小栗"));
    host.SetNickname(kMember, G(u8"小明"));
    host.SetNickname(kAsi, G(u8"阿四"));
    // kAwu has no nickname: the number shows.
    now_ = kNoon;
    SetTalkClockForTest({[this] { return now_; }, [] { return 8 * 3600; }});
  }
  void TearDown() override {
    SetTalkClockForTest({});
    RecentGroupTalk().SetMemoryLimit(kTalkMemoryLimit);
    ForgetGroupTalk();
    PipelineFixture::TearDown();
  }

  // The messages of every chat request so far, in order (contents UTF-8).
  std::vector<std::vector<peers::ChatMessage>> Requests() const {
    std::vector<std::vector<peers::ChatMessage>> out;
    for (const peers::PeerRequest& r : peer_.RequestsTo(peers::kChatPath)) out.push_back(peers::ParseChatCall(r).messages);
    return out;
  }
  // The context message of the last request; empty when it has none.
  std::string LastContext() const {
    const auto requests = Requests();
    if (requests.empty()) return "<no request>";
    const auto& m = requests.back();
    if (m.size() < 3 || m[m.size() - 2].role != "user" || m[m.size() - 2].content.rfind(u8"以下是", 0) != 0) return "";
    return m[m.size() - 2].content;
  }

  std::int64_t now_ = kNoon;
};

TEST_F(GroupContextTest, TheRequestCarriesTheGroupsTalkBeforeTheQuestionAndTheHistoryNeverDoes) {
  DeliverTo(kGroup, kAsi, u8"今天吃什么[pic,hash=A1]");
  now_ += 60;
  DeliverTo(kGroup, kAwu, u8"[@444] 火锅吧");
  now_ += 60;
  DeliverTo(kGroup, kMember, u8"[@10001] 你觉得呢？");
  ASSERT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 答你觉得呢？")}});
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].size(), 3u);
  EXPECT_EQ(requests[0][0].role, "system");
  EXPECT_EQ(requests[0][1].role, "user");
  EXPECT_EQ(requests[0][1].content, u8"以下是群里最近的聊天记录：\n[阿四 20:00] 今天吃什么[图片]\n[555 20:01] @阿四 火锅吧");
  EXPECT_EQ(requests[0][2].content, u8"你觉得呢？");
  const std::string stored = ReadHistory(HistoryPath(QqText(kGroup), QqText(kMember)));
  EXPECT_EQ(Gbk{stored}, Gbk{G(u8"{\"role\":\"user\",\"content\":\"你觉得呢？\"},"
                              u8"{\"role\":\"assistant\",\"content\":\"答你觉得呢？\"}")});

  // Another asker sees the first one's question and the answer to it as talk.
  now_ += 60;
  DeliverTo(kGroup, kAsi, u8"[@10001] 那你呢");
  EXPECT_EQ(LastContext(), u8"以下是群里最近的聊天记录：\n[阿四 20:00] 今天吃什么[图片]\n[555 20:01] @阿四 火锅吧\n"
                           u8"[小明 20:02] 你觉得呢？\n[小栗 20:02] @小明 答你觉得呢？");

  // The first asker again: their question and the answer to it are in the history, not the context;
  // their talk that was no question stays.
  now_ += 60;
  DeliverTo(kGroup, kMember, u8"我随便问问");
  DeliverTo(kGroup, kMember, u8"[@10001] 再说一遍");
  requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto& m = requests[2];
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[1].content, u8"你觉得呢？");
  EXPECT_EQ(m[2].role, "assistant");
  EXPECT_EQ(m[3].content, u8"以下是群里最近的聊天记录：\n[阿四 20:00] 今天吃什么[图片]\n[555 20:01] @阿四 火锅吧\n"
                          u8"[阿四 20:03] 那你呢\n[小栗 20:03] @阿四 答那你呢\n[小明 20:04] 我随便问问");
  EXPECT_EQ(m[4].content, u8"再说一遍");
  EXPECT_EQ(gbk::Find(ReadHistory(HistoryPath(QqText(kGroup), QqText(kMember))), G(u8"以下是")), std::string::npos);
  EXPECT_EQ(testing::FakeHost::Get().NicknameAsks(), 4) << "once per member (the bot included), not per message";
}

TEST_F(GroupContextTest, OnlyTheWindowsMinutesAndTheLastNLinesEachCutTo200Characters) {
  SetDialogue(kKeyGroupContextMinutes, "5");
  SetDialogue(kKeyGroupContextCount, "3");
  DeliverTo(kGroup, kAsi, u8"太早了");
  now_ += 4 * 60 + 59;
  DeliverTo(kGroup, kAsi, u8"一");
  std::string long_text;
  for (int i = 0; i < 130; ++i) long_text += u8"长a";  // 260 characters
  DeliverTo(kGroup, kAwu, long_text.c_str());
  now_ += 2;  // "太早了" is now 5 minutes and a second old
  DeliverTo(kGroup, kMember, u8"[@10001] 总结一下");
  std::string cut;
  for (int i = 0; i < 100; ++i) cut += u8"长a";
  EXPECT_EQ(LastContext(), u8"以下是群里最近的聊天记录：\n[阿四 20:04] 一\n[555 20:04] " + cut);

  // The last 3 of what is left once the asker's question and its answer are out.
  DeliverTo(kGroup, kAsi, u8"二");
  DeliverTo(kGroup, kAsi, u8"三");
  DeliverTo(kGroup, kMember, u8"[@10001] 再总结");
  EXPECT_EQ(LastContext(), u8"以下是群里最近的聊天记录：\n[555 20:04] " + cut + u8"\n[阿四 20:05] 二\n[阿四 20:05] 三");

  // A busy group: 50 asked for, 70 spoken.
  SetDialogue(kKeyGroupContextCount, "50");
  for (int i = 0; i < 70; ++i) DeliverTo(kGroup, kAsi, ("m" + std::to_string(i)).c_str());
  DeliverTo(kGroup, kMember, u8"[@10001] 忙吗");
  const std::string context = LastContext();
  std::size_t lines = 0;
  for (char c : context) lines += c == '\n';
  EXPECT_EQ(lines, 50u);
  EXPECT_NE(context.find(u8"\n[阿四 20:05] m20\n"), std::string::npos);
  EXPECT_EQ(context.find(u8"] m19\n"), std::string::npos);
  EXPECT_EQ(context.substr(context.size() - 5), "] m69");
}

TEST_F(GroupContextTest, GroupsThatKeepNoTalk) {
  // Context off: nothing recorded, the request is the usual one.
  SetDialogue(kKeyGroupContextCount, "0");
  DeliverTo(kGroup, kAsi, u8"闲聊");
  DeliverTo(kGroup, kMember, u8"[@10001] 在吗");
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].size(), 2u);
  EXPECT_EQ(RecentGroupTalk().GroupCount(), 0u);

  // Context on, but a group the account answers in by no rule keeps nothing either.
  SetDialogue(kKeyGroupContextCount, "10");
  DeliverTo(kOtherGroup, kAsi, u8"另一个群的闲聊");
  EXPECT_EQ(RecentGroupTalk().GroupCount(), 0u);
  UseAtMode(kOtherGroup);
  DeliverTo(kOtherGroup, kMember, u8"[@10001] 刚才说什么了");
  EXPECT_EQ(LastContext(), "") << "what was said before the group had a rule was not kept";
  EXPECT_EQ(Requests().back().size(), 2u);

  // Commands are no talk; the plug-in's stop forgets everything.
  DeliverTo(kGroup, kAsi, u8"运行状态");
  DeliverTo(kGroup, kAsi, u8"记住这句");
  ASSERT_EQ(RecentGroupTalk().GroupCount(), 2u);
  PluginAppEnd();
  EXPECT_EQ(RecentGroupTalk().GroupCount(), 0u);
  EXPECT_EQ(RecentGroupTalk().MemoryUsed(), 0u);
  DeliverTo(kGroup, kMember, u8"[@10001] 还记得吗");
  EXPECT_EQ(LastContext(), "");
}

TEST_F(GroupContextTest, TheGroupsHeardFromLeastRecentlyGoFirstPastTheMemoryLimit) {
  UseAtMode(kOtherGroup);
  for (int i = 0; i < 20; ++i) DeliverTo(kGroup, kAsi, std::string(150, 'a').c_str());
  const std::uint64_t one_group = RecentGroupTalk().MemoryUsed();
  RecentGroupTalk().SetMemoryLimit(one_group + one_group / 2);
  for (int i = 0; i < 20; ++i) DeliverTo(kOtherGroup, kAsi, std::string(150, 'b').c_str());
  EXPECT_LE(RecentGroupTalk().MemoryUsed(), one_group + one_group / 2);
  EXPECT_EQ(RecentGroupTalk().GroupCount(), 1u);
  DeliverTo(kOtherGroup, kMember, u8"[@10001] b 组");
  EXPECT_NE(LastContext().find("bbbb"), std::string::npos);
  DeliverTo(kGroup, kMember, u8"[@10001] a 组");
  EXPECT_EQ(LastContext().find("aaaa"), std::string::npos) << "the group heard from least recently went";
}

TEST_F(GroupContextTest, AGroupsOwnPersonaSpeaksForTheAccountThereUntilRemoved) {
  SetDialogue(kKeyGroupContextCount, "0");
  UseAtMode(kOtherGroup);
  ASSERT_TRUE(WritePersona(QqText(kBot), G(u8"账号的人设")));
  ASSERT_TRUE(WriteGroupPersona(QqText(kBot), QqText(kGroup), G(u8"本群的猫娘\r\n说话带喵")));
  DeliverTo(kGroup, kMember, u8"[@10001] 你是谁");
  DeliverTo(kOtherGroup, kMember, u8"[@10001] 你是谁");
  ASSERT_TRUE(WriteGroupPersona(QqText(kBot), QqText(kGroup), ""));
  DeliverTo(kGroup, kMember, u8"[@10001] 你又是谁");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0][0].content, u8"本群的猫娘\r\n说话带喵");
  EXPECT_EQ(requests[1][0].content, u8"账号的人设") << "another group";
  EXPECT_EQ(requests[2][0].content, u8"账号的人设") << "removed";
}

TEST_F(GroupContextTest, AConversationLeftLongerThanTheExpiryStartsAfresh) {
  SetDialogue(kKeyGroupContextCount, "0");
  SetDialogue(kKeyExpiryMinutes, "10");
  const std::string path = HistoryPath(QqText(kGroup), QqText(kMember));
  const auto file = std::filesystem::u8path(GbkToUtf8(path));
  auto age = [&](std::chrono::seconds s) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - s);
  };
  DeliverTo(kGroup, kMember, u8"[@10001] 一");
  age(std::chrono::seconds(10 * 60 - 30));  // just inside
  DeliverTo(kGroup, kMember, u8"[@10001] 二");
  age(std::chrono::seconds(10 * 60 + 30));  // just past
  DeliverTo(kGroup, kMember, u8"[@10001] 三");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].size(), 4u) << "within the expiry the history goes along";
  ASSERT_EQ(requests[2].size(), 2u) << "past it the question goes alone";
  EXPECT_EQ(Gbk{ReadHistory(path)}, Gbk{G(u8"{\"role\":\"user\",\"content\":\"三\"},"
                                          u8"{\"role\":\"assistant\",\"content\":\"答三\"}")})
      << "and the answer's rewrite replaced the old conversation";
  // 0: never.
  SetDialogue(kKeyExpiryMinutes, "0");
  age(std::chrono::hours(24 * 400));
  DeliverTo(kGroup, kMember, u8"[@10001] 四");
  EXPECT_EQ(Requests().back().size(), 4u);
}

}  // namespace
}  // namespace zevrin
