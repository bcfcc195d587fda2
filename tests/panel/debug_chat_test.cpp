// The debug chat window: its lists, the transcript's blocks, and what Enter sends.
#include "panel/debug_chat.h"

#include <gtest/gtest.h>

#include "conversation/history.h"
#include "messaging/test_data_dir.h"
#include "peers/local_peer.h"
#include "support/gbk_print.h"
#include "system/system.h"
#include "usage/ledger.h"

namespace zevrin::testing {
namespace {

class FakeDebugView : public DebugChatView {
 public:
  void SetEntryNames(EntryListKind l, const std::vector<std::string>& n) override {
    names[static_cast<int>(l)] = n;
    selected[static_cast<int>(l)] = -1;
  }
  void SelectEntry(EntryListKind l, int i) override { selected[static_cast<int>(l)] = i; }
  std::string SelectedEntry(EntryListKind l) override {
    const int i = selected[static_cast<int>(l)];
    return i < 0 ? "" : names[static_cast<int>(l)][i];
  }
  std::string QuestionText() override { return question; }
  void SetQuestionText(std::string_view t) override { question = std::string(t); }
  std::string PersonaText() override { return persona; }
  bool TranscriptEmpty() override { return transcript.empty(); }
  void AppendTranscript(std::string_view t) override { transcript += t; }
  // As the window does: what grew shows at once, and the end replaces it.
  void GrowTranscript(std::string_view more) override {
    if (grown_from == std::string::npos) grown_from = transcript.size();
    transcript += more;
    growth.emplace_back(more);
  }
  void EndGrowth(std::string_view t) override {
    if (grown_from != std::string::npos) transcript.resize(grown_from);
    transcript += t;
    grown_from = std::string::npos;
  }
  std::string CountingAccount() override { return account; }
  void RunBlocking(const std::function<void()>& work, const std::function<void()>& meanwhile,
                   const std::function<void()>& then) override {
    ++blocking_runs;
    meanwhile();
    question_when_working = question;
    transcript_when_working = transcript;
    work();
    then();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (;;) {
      const std::size_t end = transcript.find("\r\n", pos);
      lines.push_back(transcript.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      if (end == std::string::npos) return lines;
      pos = end + 2;
    }
  }

  std::vector<std::string> names[3];
  int selected[3] = {-1, -1, -1};
  std::string question, persona, transcript, account;
  std::string question_when_working, transcript_when_working;
  int blocking_runs = 0;
  std::size_t grown_from = std::string::npos;
  std::vector<std::string> growth;
};

using Lines = std::vector<std::string>;

class DebugChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.Start());
    peer_.ServeChat();
    // The order inside the braces is endpoints, keys, models. One endpoint and one key but two
    // models leave the model as the one real choice.
    ReplaceEntryLists({{{peer_.Url(peers::kChatPath)}, {"sk-debug-1"}, {"model-one", "model-two"}}});
  }
  void TearDown() override { ClearEntryLists(); }

  TestDataDir dir_;
  peers::LocalPeer peer_;
  FakeDebugView view_;
  DebugChatPresenter presenter_{view_};
};

TEST(TranscriptBlocks, FirstBlockHasNoLeadingEmptyLine) {
  // The second argument says whether the transcript is still empty; if not, the block starts with
  // two breaks, which leave one blank line after the previous text.
  EXPECT_EQ(Gbk{QuestionBlock("hi", true)}, Gbk{G(u8"USER：\r\nhi")});
  EXPECT_EQ(Gbk{QuestionBlock("ok", false)}, Gbk{G(u8"\r\n\r\nUSER：\r\nok")});
  EXPECT_EQ(Gbk{AnswerBlock("A")}, Gbk{G(u8"\r\n\r\nGPT：\r\nA")});
}

TEST_F(DebugChatTest, OpeningListsTheEntryNamesWithTheFirstSelected) {
  presenter_.Open();
  EXPECT_EQ(view_.names[static_cast<int>(EntryListKind::kKey)], Lines{G(u8"密钥1")});
  EXPECT_EQ(view_.names[static_cast<int>(EntryListKind::kModel)], (Lines{G(u8"对话模型1"), G(u8"对话模型2")}));
  EXPECT_EQ(view_.names[static_cast<int>(EntryListKind::kEndpoint)], Lines{G(u8"接口1")});
  EXPECT_EQ(Gbk{view_.SelectedEntry(EntryListKind::kModel)}, Gbk{G(u8"对话模型1")});
  EXPECT_EQ(view_.persona, "");

  // Lists saved anew: a selection that still exists stays, one that is gone falls back to the first.
  view_.SelectEntry(EntryListKind::kModel, 1);
  // The selection is kept by name: 对话模型2 still exists among three models and stays. The endpoint
  // list is now empty, so there is no first item to fall back to and the selection is -1.
  ReplaceEntryLists({{{}, {"k1", "k2"}, {"m1", "m2", "m3"}}});
  presenter_.RefillLists();
  EXPECT_EQ(Gbk{view_.SelectedEntry(EntryListKind::kModel)}, Gbk{G(u8"对话模型2")});
  EXPECT_EQ(view_.names[static_cast<int>(EntryListKind::kKey)].size(), 2u);
  EXPECT_EQ(view_.selected[static_cast<int>(EntryListKind::kEndpoint)], -1);
}

TEST_F(DebugChatTest, EnterAsksWithTheWindowsChoicesAndGrowsTheTranscript) {
  presenter_.Open();
  view_.SelectEntry(EntryListKind::kModel, 1);
  view_.persona = G(u8"你是测试助手");
  // Queued answers are used in order, A for the first question and B for the second.
  peer_.QueueChatAnswer("A");
  peer_.QueueChatAnswer("B");

  view_.question = "hi";
  presenter_.EnterPressed();
  EXPECT_EQ(view_.question, "");
  // The transcript "USER：, hi, blank, GPT：, A" is five lines, and the next exchange adds a blank
  // line and five more.
  EXPECT_EQ(view_.Lines(), (Lines{G(u8"USER："), "hi", "", G(u8"GPT："), "A"}));
  // While the answer is awaited the question is shown and its box is empty.
  EXPECT_EQ(view_.question_when_working, "");
  EXPECT_EQ(Gbk{view_.transcript_when_working}, Gbk{G(u8"USER：\r\nhi")});
  EXPECT_EQ(view_.blocking_runs, 1);

  view_.question = "ok";
  presenter_.EnterPressed();
  EXPECT_EQ(view_.Lines(),
            (Lines{G(u8"USER："), "hi", "", G(u8"GPT："), "A", "", G(u8"USER："), "ok", "", G(u8"GPT："), "B"}));

  // The second request is the one examined, because it also has to carry the first exchange.
  const auto requests = peer_.RequestsTo(peers::kChatPath);
  ASSERT_EQ(requests.size(), 2u);
  const peers::ChatCall call = peers::ParseChatCall(requests[1]);
  // The window shows 对话模型2, but the request names the model behind that entry.
  EXPECT_EQ(call.model, "model-two");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer sk-debug-1");
  ASSERT_FALSE(call.messages.empty());
  EXPECT_EQ(call.messages.front().role, "system");
  EXPECT_EQ(call.messages.front().content, u8"你是测试助手");  // the window's persona, not an account's
  EXPECT_EQ(call.LastUserMessage(), "ok");
  // The window's conversation is the history of "0"/"0", shared with later openings.
  EXPECT_EQ(call.messages.size(), 4u);  // system, hi, A, ok
  EXPECT_TRUE(sys::FileExists(HistoryPath("0", "0")));
}

TEST_F(DebugChatTest, FailuresShowTheReasonNeverTheEndpointsText) {
  presenter_.Open();
  peer_.QueueChatReply(peers::PeerReply::Json("{\"error\":{\"message\":\"bad key sk-debug-1\"}}", 401));
  presenter_.EnterPressed();  // an empty question goes out unchanged
  EXPECT_EQ(view_.Lines(), (Lines{G(u8"USER："), "", "", G(u8"GPT："), G(u8"暂时无法回答，请稍后再试。（密钥无效）")}));
  ClearEntryLists();
  presenter_.Open();  // no entries: nothing selected, nothing is asked and 接口管理 is named
  view_.question = "x";
  presenter_.EnterPressed();
  EXPECT_EQ(Gbk{view_.Lines().back()}, Gbk{G(u8"暂时无法回答，请稍后再试。（未配置接口）")});
  EXPECT_EQ(view_.Lines()[view_.Lines().size() - 2], G(u8"GPT："));
}

// Testing costs too: the window's questions count under group 0 of the panel's account, or of
// account 0 when none is selected.
TEST_F(DebugChatTest, QuestionsCountUnderGroupZero) {
  // The ledger is shared by the process, so counts from other tests would spoil the exact numbers
  // below. It is reset again at the end for the tests that follow.
  usage::ResetLedgerForTest();
  presenter_.Open();
  view_.account = "10001";
  view_.question = "hi";
  presenter_.EnterPressed();
  // The first Enter emptied the question box, so this sends an empty question, which is counted
  // like any other.
  view_.account = "";
  presenter_.EnterPressed();
  const usage::Day today = usage::Today();
  for (const char* account : {"10001", "0"}) {
    // The same day as start and end limits the snapshot to today's questions.
    const usage::AccountSnapshot s = usage::Snapshot(account, today, today);
    ASSERT_EQ(s.groups.size(), 1u) << account;
    EXPECT_EQ(s.groups[0].group, "0");
    EXPECT_EQ(s.groups[0].counts.answered, 1);
    EXPECT_GT(s.groups[0].counts.Tokens(), 0);
    // One endpoint under each account shows that the two questions were booked separately, each
    // with the entry name and model in use.
    ASSERT_EQ(s.endpoints.size(), 1u);
    EXPECT_EQ(Gbk{s.endpoints[0].entry_name}, Gbk{G(u8"接口1")});
    EXPECT_EQ(s.endpoints[0].model, "model-one");
  }
  usage::ResetLedgerForTest();
}

TEST_F(DebugChatTest, CutAnswerIsMarkedAndThinkingLeftOut) {
  presenter_.Open();
  // finish_reason "length" means the answer was cut off, which adds the marker after the text. The
  // <think> part is taken out before the answer is shown.
  peer_.QueueChatReply(peers::PeerReply::Json(
      R"({"choices":[{"message":{"content":"<think>plan</think>The start of"},"finish_reason":"length"}]})"));
  view_.question = "q";
  presenter_.EnterPressed();
  EXPECT_EQ(Gbk{view_.Lines().back()}, Gbk{G(u8"The start of……（回答过长，已截断）")});
  // The thinking must stay out of the history too, or it would be sent along with the next
  // question.
  EXPECT_EQ(ReadHistory(HistoryPath("0", "0")).find("think"), std::string::npos);
}

TEST_F(DebugChatTest, AStreamedAnswerGrowsAsItComes) {
  presenter_.Open();
  peers::StreamedAnswer streamed;
  streamed.deltas = {u8"第一句。", u8"第二", u8"句。"};
  streamed.gap_ms = 20;
  peer_.QueueChatReply(peers::ChatStreamReply(streamed));
  view_.question = "q";
  presenter_.EnterPressed();
  // The answer's block first, then each part as it came, while the work went on.
  EXPECT_EQ(view_.growth, (Lines{G(u8"\r\n\r\nGPT：\r\n第一句。"), G(u8"第二"), G(u8"句。")}));
  EXPECT_EQ(view_.Lines(), (Lines{G(u8"USER："), "q", "", G(u8"GPT："), G(u8"第一句。第二句。")}));

  // A stream that breaks off: what came stays, the failure after it.
  view_.growth.clear();
  peers::PeerReply broken = peers::ChatStreamReply(streamed);
  broken.stream.resize(3);
  broken.stream.push_back({20, "data: {\"error\":{\"message\":\"overloaded\",\"type\":\"server_error\"}}\n\n"});
  peer_.QueueChatReply(broken);
  view_.question = "again";
  presenter_.EnterPressed();
  EXPECT_EQ(view_.growth.size(), 2u);
  const Lines lines = view_.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Gbk{lines[lines.size() - 2]}, Gbk{G(u8"第一句。第二")});
  EXPECT_TRUE(lines.back().rfind(G(u8"暂时无法回答，请稍后再试。（"), 0) == 0) << GbkToUtf8(lines.back());
}

}  // namespace
}  // namespace zevrin::testing
