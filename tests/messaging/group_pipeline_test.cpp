// The group pipeline in-process against the fake host and a local chat endpoint: the order of the
// self test, the commands, the access rules and the reply rules.
#include "messaging/group_pipeline.h"

#include <cstring>
#include <optional>

#include "messaging/pipeline_fixture.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::kBot;
using testing::kGroup;
using testing::kMember;
using testing::kOther;
using testing::Deliver;

// Feeds messages to the group pipeline and compares what the fake host recorded with what members
// should see. The table test goes from a set of rules to settings, one delivered message and the
// exact list of sends, starting afresh for each case. The other two tests deliver several messages
// over the same state, because they check what an earlier message or version note leaves behind.
// Rules have to be written before the message is delivered.
struct Rules {
  bool group_switch = false;
  bool authorised = false;
  bool reply_all = false;
  bool at_mode = false;
  const char* prefix = "";
};

// Writes only the rules that are on. A false or empty field leaves its setting untouched and does
// not switch it off, so the function relies on starting from settings without earlier rules.
void WriteRules(const Rules& r) {
  const std::string bot = QqText(kBot);
  const std::string group = QqText(kGroup);
  if (r.group_switch) WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
  if (r.authorised) WriteSetting(kUserAuthFile, bot, QqText(kMember), kAuthorised);
  if (r.reply_all) WriteSetting(kGroupConfigFile, bot, GroupRuleKey(group, kSuffixReplyAll), kSwitchOn);
  if (r.at_mode) WriteSetting(kGroupConfigFile, bot, GroupRuleKey(group, kSuffixAtMode), kSwitchOn);
  if (*r.prefix) WriteSetting(kGroupConfigFile, bot, GroupRuleKey(group, kSuffixPrefix), G(r.prefix));
}

// Marks a reply of which only the opening line is compared; the rest of the report is not checked.
constexpr char kStatus[] = "<status report>";

// One message and the sends it must cause, in order. An empty list demands silence, and the text
// may be null, which has a case of its own.
struct Case {
  const char* name;
  Rules rules;
  std::int64_t sender;
  std::int32_t type;
  const char* text;
  std::vector<const char*> sends;  // kStatus stands for a status report
};

class GroupPipelineTest : public testing::PipelineFixture {};

TEST_F(GroupPipelineTest, RulesTable) {
  Rules none;
  Rules open;
  open.group_switch = true;
  // Built by copying, so the sets derived from this one or from the open one keep the group switch
  // on, and a case differs only by the rule it names.
  Rules all = open;
  all.reply_all = true;
  Rules at = open;
  at.at_mode = true;
  Rules at_and_prefix = at;
  at_and_prefix.prefix = u8"bot";
  Rules prefix = open;
  prefix.prefix = u8"bot";
  Rules blank_prefix = open;
  blank_prefix.prefix = u8"b ot";
  // This set and the closed one below both reply to all with the switch off; they differ only in
  // the member's authorisation, which shows that it grants access by itself.
  Rules authorised;
  authorised.authorised = true;
  authorised.reply_all = true;
  Rules all_closed;
  all_closed.reply_all = true;

  // An expected answer shows the question that was asked: the mention of the asker, then 答, then
  // the question as the endpoint got it. For " bot 你 好" with prefix "bot", the send "[@222] 答你 好"
  // thus proves that the leading blank and the prefix went while the inner blank stayed.
  const Case cases[] = {
      {"no settings: chat is ignored", none, kMember, 1, u8"你好", {}},
      {"no settings: status to anybody", none, kMember, 1, u8"运行状态", {kStatus}},
      {"status after a blank is not the command", none, kMember, 1, u8" 运行状态", {}},
      {"status after a blank is asked", all, kMember, 1, u8" 运行状态", {u8"[@222] 答运行状态"}},
      {"switch on, no rule: chat is ignored", open, kMember, 1, u8"你好", {}},
      {"switch on, no rule: spaced clear", open, kMember, 1, u8"清 除　缓 存", {u8"当前用户没有缓存哦！"}},
      {"type 83 has no clear command", open, kMember, 83, u8"清除缓存", {}},
      {"type 83 asks the clear text", all, kMember, 83, u8"清除缓存", {u8"[@222] 答清除缓存"}},
      {"rules need access", all_closed, kMember, 1, u8"你好", {}},
      {"authorised without the switch", authorised, kMember, 1, u8"你好", {u8"[@222] 答你好"}},
      {"reply all: the bot's mention goes, blanks stay", all, kMember, 1, u8"[@10001] hello world",
       {u8"[@222] 答hello world"}},
      {"AT mode: mention first", at, kMember, 1, u8"[@10001] hello", {u8"[@222] 答hello"}},
      {"AT mode: mention later", at, kMember, 1, u8"hi[@10001]", {}},
      {"AT mode: mention alone", at, kMember, 1, u8"[@10001]", {u8"[@222] 答"}},
      {"AT mode: mention and clear", at, kMember, 1, u8"[@10001]清除缓存", {u8"[@222] 答清除缓存"}},
      {"AT mode: another member's mention", at, kMember, 1, u8"[@100012] hi", {}},
      {"AT mode shadows the prefix", at_and_prefix, kMember, 1, u8"bot你好", {}},
      {"prefix is cut", prefix, kMember, 1, u8"bot你好", {u8"[@222] 答你好"}},
      {"prefix is case-sensitive", prefix, kMember, 1, u8"Bot你好", {}},
      {"blanks go for the prefix test, stay in the question", prefix, kMember, 1, u8" bot 你 好",
       {u8"[@222] 答你 好"}},
      {"blanks inside the prefix word still match", prefix, kMember, 1, u8"b o t how are you",
       {u8"[@222] 答how are you"}},
      {"AT mode: blanks inside the mention code", at, kMember, 1, u8"[@100 01] x  y", {u8"[@222] 答x  y"}},
      {"AT mode: a second mention of the bot goes too", at, kMember, 1, u8"[@10001] 看 [@10001] 这",
       {u8"[@222] 答看 这"}},
      {"a question of placeholders only is asked", all, kMember, 1, u8"[pic,hash=AB12]",
       {u8"[@222] 答[图片]"}},
      {"a prefix with a blank never matches", blank_prefix, kMember, 1, u8"b ot你好", {}},
      {"own message", all, kBot, 1, u8"运行状态", {}},
      {"message of the second number", all, kOther, 1, u8"运行状态", {}},
      {"null text is empty text", all, kMember, 1, nullptr, {u8"[@222] 答"}},
      {"a trail byte A1 before 、 is no blank (仭 is 81 A1)", all, kMember, 1, u8"仭、", {u8"[@222] 答仭、"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One per case, set up before the rules are written: a switch or a stored conversation left
    // from an earlier case would change what the next one sends.
    testing::TestDataDir dir;
    testing::FakeHost::Get().Reset();
    WriteRules(c.rules);
    Deliver(c.sender, c.type, c.text);
    const auto calls = testing::FakeHost::Get().Calls();
    // Every recorded operation counts here, so a stray log line or upload fails a case as well,
    // even one that expects silence. It must be an ASSERT, because the loop below indexes the
    // expected sends by the number of calls.
    ASSERT_EQ(calls.size(), c.sends.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].op, "发送群消息");
      EXPECT_EQ(calls[i].account, kBot);
      EXPECT_EQ(calls[i].target, kGroup);
      EXPECT_EQ(calls[i].a, 0);
      // Turning one side into a std::string compares the characters; two bare pointers would
      // compare addresses.
      if (c.sends[i] == std::string(kStatus)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(calls[i].text.rfind(G(u8"GPT运行状态\r\n"), 0), 0u) << GbkToUtf8(calls[i].text);
      } else {
        EXPECT_EQ(Gbk{calls[i].text}, Gbk{G(c.sends[i])});
      }
    }
  }
}

// The same command is sent twice on purpose: the first finds the conversation stored by 你好 and
// reports success, the second finds nothing. The differing replies prove the history is gone.
TEST_F(GroupPipelineTest, ClearCommandForgetsTheSendersHistory) {
  WriteRules([] {
    Rules r;
    r.group_switch = true;
    r.reply_all = true;
    return r;
  }());
  Deliver(kMember, 1, u8"你好");
  Deliver(kMember, 1, u8"清除缓存");
  Deliver(kMember, 1, u8"清除缓存");
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{G(u8"[@222] 答你好")}, Gbk{G(u8"清除缓存成功")},
                                      Gbk{G(u8"当前用户没有缓存哦！")}}));
}

// With the note at 1.3.1 even the status command, which otherwise answers anybody, stays silent.
// Each dropped message reads the note again, so a changed note takes effect on the next message
// without a restart.
TEST_F(GroupPipelineTest, ShutGateDropsEveryMessageUntilTheNoteAllowsIt) {
  peer_.ServeNote(u8"最新版本首：1.3.1最新版本尾");
  UseNoteLink(peer_.Url("/s/abcd1234"));
  WriteRules([] {
    Rules r;
    r.group_switch = true;
    r.reply_all = true;
    return r;
  }());
  // The note and its link must be in place before this check, which is what shuts the gate.
  InitialVersionCheck();
  // Drops the requests made by the initial check, so the counts below cover only the delivered
  // messages.
  peer_.ClearRequests();
  Deliver(kMember, 1, u8"运行状态");
  Deliver(kMember, 1, u8"你好");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(peer_.RequestsTo(peers::kNoteViewPath).size(), 2u);

  peer_.ServeNote(u8"最新版本首：1.1.6最新版本尾");
  Deliver(kMember, 1, u8"你好");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 答你好")}});
  // Two reads for the dropped messages and one for the message that the note at 1.1.6 let through.
  EXPECT_EQ(peer_.RequestsTo(peers::kNoteViewPath).size(), 3u);
}

}  // namespace
}  // namespace zevrin
