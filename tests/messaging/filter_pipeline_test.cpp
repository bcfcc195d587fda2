// The word filter as group members meet it, through the local endpoint: a question the list holds
// gets the hint and no request, answers are masked, blocked or left alone, links are held back, the
// history keeps what went out, and the custom commands' text answers pass the same filter.
#include <gtest/gtest.h>

#include <fstream>

#include "conversation/history.h"
#include "filter/word_filter.h"
#include "messaging/answer_filter.h"
#include "messaging/pipeline_fixture.h"
#include "usage/ledger.h"

namespace zevrin {
namespace {

using testing::Deliver;
using testing::G;
using testing::Gbk;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

constexpr char kBadAnswer[] = u8"这是坏词，见 https://x.com/p";
constexpr char kHint[] = u8"[@222] 这个问题我不能回答。";

class FilterPipelineTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    usage::ResetLedgerForTest();
    WriteSetting(kAccountConfigFile, bot_, kKeyGroupSwitch, kSwitchOn);
    WriteSetting(kGroupConfigFile, bot_, GroupRuleKey(QqText(kGroup), kSuffixReplyAll), kSwitchOn);
    WriteList(u8"# 本群不谈\r\n敏感\r\n坏词\r\n");
  }
  void TearDown() override {
    usage::ResetLedgerForTest();
    PipelineFixture::TearDown();
  }
  static void WriteList(const char* utf8) {
    std::ofstream(std::filesystem::u8path(GbkToUtf8(SettingPath(filter::kWordListFile))), std::ios::binary)
        << G(utf8);
  }
  static void SetFilter(const char* key, const char* utf8_value) {
    WriteSetting(kDeploymentFile, filter::kFilterSection, key, G(utf8_value));
  }
  // The endpoint answers kBadAnswer, but "好的" to a question of 干净.
  void AnswerBadly() {
    peer_.ServeChat(peers::kChatPath, [](const peers::ChatCall& call) {
      return call.LastUserMessage() == u8"干净" ? std::string(u8"好的") : std::string(kBadAnswer);
    });
  }
  std::size_t Requests() const { return peer_.RequestsTo(peers::kChatPath).size(); }
  static std::string History() { return ReadHistory(HistoryPath(QqText(kGroup), QqText(kMember))); }
  usage::Counts Today() const { return usage::Snapshot(bot_, usage::Today(), usage::Today()).total; }

  const std::string bot_ = QqText(kBot);
};

TEST_F(FilterPipelineTest, AQuestionTheListHoldsGetsTheHintAndNoRequest) {
  Deliver(kMember, u8"说说坏 词吧");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(kHint)}});
  EXPECT_EQ(Requests(), 0u);
  EXPECT_EQ(History(), "");
  // Group, member and the entry's line; never the question.
  EXPECT_EQ(Sent("输出日志"),
            std::vector<Gbk>{Gbk{G(u8"提问含敏感词，未发出请求（群 5550001，成员 222，敏感词.txt 第 3 行）")}});
  const usage::Counts counts = Today();
  EXPECT_EQ(counts.questions, 1);
  EXPECT_EQ(counts.refused, 1);
  EXPECT_EQ(counts.refused_by[static_cast<int>(usage::Refusal::kFiltered)], 1);

  // An empty hint: nothing is sent, the log still says why.
  testing::FakeHost::Get().Reset();
  SetFilter(filter::kKeyBlockHint, "");
  Deliver(kMember, u8"ＭＩＮ敏感");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Sent("输出日志").size(), 1u);
  EXPECT_EQ(Requests(), 0u);

  // 提问过滤=关: asked, and the answer (which repeats the question, its blank kept) masked as it goes
  // and is stored: the blank inside the match is masked with it.
  testing::FakeHost::Get().Reset();
  SetFilter(filter::kKeyQuestionFilter, u8"关");
  Deliver(kMember, u8"说说坏 词吧");
  EXPECT_EQ(Requests(), 1u);
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 答说说***吧")}});
  EXPECT_NE(History().find(G(u8"\"答说说***吧\"")), std::string::npos) << GbkToUtf8(History());
  EXPECT_TRUE(Sent("输出日志").empty());
}

TEST_F(FilterPipelineTest, EachAnswerSettingSendsAndStoresWhatItSays) {
  AnswerBadly();
  struct Case {
    const char* answers;  // 回答过滤
    const char* links;    // 链接处理
    const char* sent;
    const char* stored;   // the answer as the history holds it; null: nothing of the exchange
  } cases[] = {
      {u8"替换", u8"保留", u8"[@222] 这是**，见 https://x.com/p", u8"这是**，见 https://x.com/p"},
      {u8"替换", u8"去除", u8"[@222] 这是**，见 [链接已省略]", u8"这是**，见 [链接已省略]"},
      {u8"拦截", u8"保留", kHint, nullptr},
      {u8"拦截", u8"去除", kHint, nullptr},
      {u8"关", u8"保留", u8"[@222] 这是坏词，见 https://x.com/p", u8"这是坏词，见 https://x.com/p"},
      {u8"关", u8"去除", u8"[@222] 这是坏词，见 [链接已省略]", u8"这是坏词，见 [链接已省略]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answers) + " " + c.links);
    ClearHistory(QqText(kGroup), QqText(kMember));
    SetFilter(filter::kKeyAnswerFilter, c.answers);
    SetFilter(filter::kKeyLinks, c.links);
    Deliver(kMember, u8"干净");  // a clean exchange first: what a blocked one must leave alone
    const std::string before = History();
    ASSERT_NE(before.find(G(u8"好的")), std::string::npos);
    testing::FakeHost::Get().Reset();
    Deliver(kMember, u8"讲讲");
    EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(c.sent)}});
    if (c.stored) {
      EXPECT_NE(History().find("\"" + G(c.stored) + "\""), std::string::npos) << GbkToUtf8(History());
    } else {
      EXPECT_EQ(Gbk{History()}, Gbk{before});
    }
    EXPECT_TRUE(Sent("输出日志").empty());
  }
  EXPECT_EQ(Today().answered, 12);  // a blocked answer was still answered by the endpoint
}

TEST_F(FilterPipelineTest, CustomTextCommandsPassTheAnswerFilter) {
  peer_.On("", "/say", peers::PeerReply::Text(u8"坏词 http://a.com 好"));
  const std::string name = G(u8"说");
  WriteSetting(kCustomApiFile, name, kKeyApiUrl, peer_.Url("/say"));
  WriteSetting(kCustomApiFile, name, kKeyApiSendType, kSendText);
  LoadCustomCommandNames();
  Deliver(kMember, u8"说");
  SetFilter(filter::kKeyLinks, u8"去除");
  Deliver(kMember, u8"说");
  SetFilter(filter::kKeyAnswerFilter, u8"拦截");
  Deliver(kMember, u8"说");
  SetFilter(filter::kKeyBlockHint, "");
  Deliver(kMember, u8"说");
  SetFilter(filter::kKeyAnswerFilter, u8"关");
  Deliver(kMember, u8"说");
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{G(u8"** http://a.com 好")}, Gbk{G(u8"** [链接已省略] 好")},
                                      Gbk{G(u8"这个问题我不能回答。")}, Gbk{G(u8"坏词 [链接已省略] 好")}}));
}

TEST_F(FilterPipelineTest, NoListNoFilterButLinks) {
  std::filesystem::remove(std::filesystem::u8path(GbkToUtf8(SettingPath(filter::kWordListFile))));
  AnswerBadly();
  SetFilter(filter::kKeyAnswerFilter, u8"拦截");
  Deliver(kMember, u8"坏词");
  SetFilter(filter::kKeyLinks, u8"去除");
  Deliver(kMember, u8"坏词");
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{G(u8"[@222] 这是坏词，见 https://x.com/p")},
                                      Gbk{G(u8"[@222] 这是坏词，见 [链接已省略]")}}));
  EXPECT_EQ(Requests(), 2u);
}

// An answer that goes out piece by piece: each piece is checked before it is sent; under 拦截 the
// first piece that matches stops the answer with the hint, and the history keeps nothing.
TEST(AnswerFilterPieces, APieceThatMatchesStopsTheAnswerUnderBlock) {
  filter::FilterSettings s;
  s.answers = filter::AnswerMode::kBlock;
  s.remove_links = true;
  AnswerFilter words(s, filter::BuildWordList(G(u8"坏词")));
  filter::AnswerVerdict v = words.Piece(G(u8"第一段 x.com"));
  EXPECT_FALSE(v.blocked);
  EXPECT_EQ(Gbk{v.text}, Gbk{G(u8"第一段 [链接已省略]")});
  EXPECT_FALSE(words.stopped());
  v = words.Piece(G(u8"第二段有坏。词"));
  EXPECT_TRUE(v.blocked);
  EXPECT_EQ(Gbk{v.text}, Gbk{G(u8"这个问题我不能回答。")});
  v = words.Piece(G(u8"第三段"));
  EXPECT_TRUE(v.blocked);
  EXPECT_EQ(v.text, "");
  EXPECT_TRUE(words.stopped());
  std::string answer = G(u8"第一段 x.com第二段有坏。词第三段");
  EXPECT_FALSE(words.StoreStep()(&answer));

  // 替换: each piece masked, the whole masked for the history.
  s.answers = filter::AnswerMode::kReplace;
  AnswerFilter masking(s, filter::BuildWordList(G(u8"坏词")));
  EXPECT_EQ(Gbk{masking.Piece(G(u8"坏词一")).text}, Gbk{G(u8"**一")});
  EXPECT_EQ(Gbk{masking.Piece(G(u8"二坏词")).text}, Gbk{G(u8"二**")});
  answer = G(u8"坏词一二坏词 x.cn");
  EXPECT_TRUE(masking.StoreStep()(&answer));
  EXPECT_EQ(Gbk{answer}, Gbk{G(u8"**一二** [链接已省略]")});
}

}  // namespace
}  // namespace zevrin
