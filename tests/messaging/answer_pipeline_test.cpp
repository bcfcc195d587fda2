// Chat answers as the group sees them: the failure hint and its log line, long answers in pieces
// with one mention, markdown cleaned for the group but kept in the history, the per-member rate and
// the short queue of one member's questions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/answer_settings.h"
#include "conversation/history.h"
#include "conversation/pair_queue.h"
#include "formats/gbk_text.h"
#include "messaging/answer_splitter.h"
#include "messaging/group_pipeline.h"
#include "messaging/markdown_text.h"
#include "messaging/pipeline_fixture.h"
#include "peers/peer_chat_faults.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

using testing::Deliver;

// The value is written as given, so callers pass Chinese text already converted with G().
void SetDialogue(const char* key, const std::string& value) {
  WriteSetting(kDeploymentFile, kDialogueSection, key, value);
}

class AnswerPipelineTest : public testing::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    // Both the account's group switch and the group's reply-all rule are turned on, so the plain
    // messages in these tests are taken as questions without mentioning the bot.
    const std::string bot = QqText(kBot);
    WriteSetting(kAccountConfigFile, bot, kKeyGroupSwitch, kSwitchOn);
    WriteSetting(kGroupConfigFile, bot, GroupRuleKey(QqText(kGroup), kSuffixReplyAll), kSwitchOn);
  }
};

TEST_F(AnswerPipelineTest, NoAnswerSendsTheHintAndLogsTheCauseOnce) {
  // The address is expected to refuse the connection, so there is no HTTP status to report and the
  // cause is a network error. No retry count is set yet, and the log shows three requests.
  FillEntryList(EntryListKind::kEndpoint, "http://127.0.0.1:1/v1/chat/completions");
  Deliver(kMember, u8"你好");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 暂时无法回答，请稍后再试。（网络错误）")}});
  EXPECT_EQ(Sent("输出日志"),
            std::vector<Gbk>{Gbk{G(u8"对话无回答（群 5550001，成员 222）：网络错误；请求 3 次，最后一次：无法连接")}});

  // An empty hint: the group gets nothing rather than a bare mention; the log still tells why.
  testing::FakeHost::Get().Reset();
  SetDialogue(kKeyFailureHint, "");
  // The setting counts repeats after the first attempt: 0 still makes one request, as the log line
  // below says.
  SetDialogue(kKeyRetries, "0");
  Deliver(kMember, u8"你好");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Sent("输出日志"),
            std::vector<Gbk>{Gbk{G(u8"对话无回答（群 5550001，成员 222）：网络错误；请求 1 次，最后一次：无法连接")}});

  // The endpoint's error text goes to the log, never to the group.
  testing::FakeHost::Get().Reset();
  SetDialogue(kKeyFailureHint, G(u8"稍后再问。"));
  FillEntryList(EntryListKind::kEndpoint, peer_.Url(peers::kChatPath));
  // A queued reply serves one request. With retries still at 0 the 404 is the whole exchange, and
  // the next case has to queue its own.
  peer_.QueueChatReply(peers::PeerReply::Json(R"({"error":{"message":"model not found"}})", 404));
  Deliver(kMember, u8"你好");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 稍后再问。（模型不可用）")}});
  EXPECT_EQ(Sent("输出日志"), std::vector<Gbk>{Gbk{G(
                                  u8"对话无回答（群 5550001，成员 222）：模型不可用；请求 1 次，最后一次：HTTP 404：model not found")}});

  // 显示失败原因=关: the hint alone.
  testing::FakeHost::Get().Reset();
  // Resetting the host clears what was sent but not the settings, so the hint and endpoint written
  // above still apply.
  SetDialogue(kKeyShowFailureReason, G(u8"关"));
  peer_.QueueChatReply(peers::PeerReply::Json(R"({"error":{"message":"model not found"}})", 404));
  Deliver(kMember, u8"你好");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 稍后再问。")}});
}

TEST_F(AnswerPipelineTest, LongMarkdownAnswerGoesInPiecesWithOneMention) {
  const std::string answer = peers::LongMarkdownAnswer(7000);
  peer_.ServeChat(peers::kChatPath, [answer](const peers::ChatCall&) { return answer; });
  SetDialogue(kKeyStripMarkdown, G(u8"开"));
  Deliver(kMember, u8"讲个长故事");
  const auto sent = Sent();
  // Five is also the most pieces an answer may have, so the comparison further down is needed to
  // show that the text ended there and was not cut off.
  ASSERT_EQ(sent.size(), 5u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const std::string& text = sent[i].bytes;
    EXPECT_EQ(gbk::StartsWith(text, "[@222] "), i == 0);
    // The search starts at byte 1, which skips a mention at the very front and finds any second
    // one.
    EXPECT_EQ(gbk::Find(text, "[@222]", 1), std::string::npos);
    // The mention comes on top of the piece size: "[@222] " is 7 characters, so the first message
    // may have 1507 and the others 1500.
    EXPECT_LE(gbk::CharCount(text), 1500u + (i == 0 ? 7 : 0));
    EXPECT_EQ(gbk::Find(text, "**"), std::string::npos);
    EXPECT_EQ(gbk::Find(text, "```"), std::string::npos);
    EXPECT_EQ(gbk::Find(text, "## "), std::string::npos);
  }
  // Nothing of the cleaned answer is lost between the pieces.
  auto squeeze = [](std::string s) {
    // Working byte by byte is sound here because GBK trail bytes start at 0x40, above space, CR
    // and LF, so no half of a character is dropped.
    std::string out;
    for (char c : s)
      if (c != '\r' && c != '\n' && c != ' ') out.push_back(c);
    return out;
  };
  std::string joined;
  for (const Gbk& piece : sent) joined += piece.bytes;
  // The expected text gets its line breaks turned into CRLF and is then stripped of markdown.
  // Breaks and blanks are ignored in the comparison because the splitter may drop them at a cut.
  const std::string cleaned = MarkdownToPlainText(gbk::ReplaceAll(Utf8ToGbk(answer), "\n", "\r\n"));
  // Six characters remove "[@222]"; the blank after it goes with the others in squeeze.
  EXPECT_EQ(Gbk{squeeze(gbk::CutPrefix(joined, 6))}, Gbk{squeeze(cleaned)});
  // The history keeps the answer as it came.
  EXPECT_NE(gbk::Find(ReadHistory(HistoryPath(QqText(kGroup), QqText(kMember))), G(u8"**重点**")),
            std::string::npos);

  testing::FakeHost::Get().Reset();
  // A piece size of 0 turns splitting off, so the whole answer comes as one message, here with its
  // markdown kept.
  SetDialogue(kKeyPieceChars, "0");
  SetDialogue(kKeyStripMarkdown, G(u8"关"));
  Deliver(kMember, u8"再讲一次");
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Gbk{Sent()[0]}, Gbk{G(u8"[@222] ") + gbk::ReplaceAll(Utf8ToGbk(answer), "\n", "\r\n")});
}

TEST_F(AnswerPipelineTest, AnswerCutAtItsLengthIsMarkedAfterTheLastPiece) {
  // The content is pasted into the JSON as it is, so the caller must escape it first. A
  // finish_reason of "length" is how the chat API says the answer stopped at its token limit.
  auto cut = [](const std::string& content) {
    return peers::PeerReply::Json(R"({"choices":[{"message":{"role":"assistant","content":")" + content +
                                  R"("},"finish_reason":"length"}]})");
  };
  peer_.QueueChatReply(cut(u8"短的开头"));
  const std::string long_answer = peers::LongMarkdownAnswer(9000);
  std::string escaped;
  // Only line breaks and quotes are escaped, which is enough for text without backslashes or other
  // control characters. Bytes of multi-byte UTF-8 characters are 0x80 or above and pass through
  // unchanged.
  for (char c : long_answer) escaped += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
  // The replies are used in the order queued: the short one for the first question, this one for
  // the second.
  peer_.QueueChatReply(cut(escaped));
  Deliver(kMember, u8"短");
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"[@222] 短的开头……（回答过长，已截断）")}});
  // The history keeps the answer as it came, without the mark.
  EXPECT_NE(gbk::Find(ReadHistory(HistoryPath(QqText(kGroup), QqText(kMember))), G(u8"\"短的开头\"}")),
            std::string::npos);

  testing::FakeHost::Get().Reset();
  Deliver(kMember, u8"长");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  const std::string mark = G(u8"……（回答过长，已截断）");
  EXPECT_EQ(sent.back().bytes.substr(sent.back().bytes.size() - mark.size()), mark);
  // The mark itself begins with two ellipsis characters, so three in a row would mean another
  // ellipsis was left right in front of it.
  EXPECT_EQ(gbk::Find(sent.back().bytes, G(u8"………")), std::string::npos);  // the splitter's own mark gave way
}

TEST_F(AnswerPipelineTest, PerMinuteRateAnswersThreeOfFive) {
  // Five questions from one member give three answers, and the other two bring no message at all.
  // The next member has a count of their own.
  SetDialogue(kKeyPerMinute, "3");
  for (int i = 1; i <= 5; ++i) Deliver(kMember, u8"问题" + std::to_string(i));
  Deliver(kMember + 1, u8"别人的问题");
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{G(u8"[@222] 答问题1")}, Gbk{G(u8"[@222] 答问题2")},
                                      Gbk{G(u8"[@222] 答问题3")}, Gbk{G(u8"[@223] 答别人的问题")}}));
  // Four requests, three plus one: a question over the rate never reaches the endpoint.
  EXPECT_EQ(peer_.RequestsTo(peers::kChatPath).size(), 4u);

  // The same member in a second group has a minute of their own there.
  const std::int64_t second_group = kGroup + 1;
  WriteSetting(kGroupConfigFile, QqText(kBot), GroupRuleKey(QqText(second_group), kSuffixReplyAll), kSwitchOn);
  std::string text = G(u8"另一个群");
  // Deliver takes no group, so this event is built by hand. It starts zeroed, leaving unused
  // pointers null, and borrows its text from a string that lives through the call.
  GroupMessageEvent elsewhere{};
  elsewhere.Sender = kMember;
  elsewhere.Account = kBot;
  elsewhere.Group = second_group;
  elsewhere.MessageType = 1;
  elsewhere.Content = text.data();
  EXPECT_EQ(HandleGroupMessage(elsewhere), 0);
  // The host was not reset, so the four earlier answers are still in the list and this one makes
  // five.
  ASSERT_EQ(Sent().size(), 5u);
  EXPECT_EQ(Sent().back(), Gbk{G(u8"[@222] 答另一个群")});
}

TEST_F(AnswerPipelineTest, FourthQuestionWhileThreeArePendingReturnsAtOnce) {
  std::atomic<bool> release{false};
  // The handler holds the first answer back until released. It gives up after 2000 waits of 5 ms,
  // about ten seconds, so a failed test does not hang for good.
  peer_.On("POST", peers::kChatPath, [&release](const peers::PeerRequest& r) {
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return peers::PeerReply::Json(peers::ChatCompletionJson(u8"答" + peers::ParseChatCall(r).LastUserMessage()));
  });
  // The queue is kept per member and group, and the history path serves as its key.
  const std::string pair = HistoryPath(QqText(kGroup), QqText(kMember));
  std::vector<std::thread> askers;
  // Each call blocks until its question is answered, so the three need threads of their own.
  for (int i = 0; i < 3; ++i) askers.emplace_back([] { Deliver(kMember, u8"排队"); });
  // Both conditions are needed: three pending shows the queue is full, and one request shows the
  // first question is held at the endpoint while the other two wait. The question being answered
  // counts as pending.
  for (int i = 0; i < 2000 && !(PendingQuestionsForTest(pair) == 3 && peer_.RequestCount() == 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(PendingQuestionsForTest(pair), 3);

  Deliver(kMember, u8"第四个");  // returns while the first is still being answered
  // The fourth question is dropped silently: the group gets no notice and the endpoint no request.
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(peer_.RequestCount(), 1u);
  // The release must come before the joins, or the threads would sit out the handler's time limit.
  release = true;
  for (auto& t : askers) t.join();
  EXPECT_EQ(Sent(), std::vector<Gbk>(3, Gbk{G(u8"[@222] 答排队")}));
  EXPECT_EQ(peers::ChatCallsFor(peer_, u8"排队"), 3u);
  // Checked after the queue has drained, so this shows the fourth question was not merely put off.
  EXPECT_EQ(peers::ChatCallsFor(peer_, u8"第四个"), 0u);
  EXPECT_EQ(PendingQuestionsForTest(pair), 0);
}

}  // namespace
}  // namespace zevrin
