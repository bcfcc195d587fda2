// The exchange with streamed requests against the local endpoint writing event streams with pauses:
// the request's stream members, the answer handed out in order as it is written, on the asking
// thread; a failure after some text (no retry, no fallback); a refusal of the stream members; a
// stream of keep-alive comments longer than the time-out; tokens from the usage chunk.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/answer_settings.h"
#include "config/entry_lists.h"
#include "conversation/cache_dir.h"
#include "conversation/chat_exchange.h"
#include "conversation/history.h"
#include "messaging/fake_host.h"
#include "peers/local_peer.h"
#include "support/gbk_print.h"
#include "support/sleep_recorder.h"
#include "system/system.h"

namespace zevrin {
namespace {

using peers::PeerReply;
using peers::StreamedAnswer;
using testing::G;
using testing::Gbk;

constexpr char kKey[] = "sk-STREAMabcdefghijklmnopqrstuvwxyz0123456789ABCDEF";
constexpr char kFallbackPath[] = "/fallback/v1/chat/completions";

// What on_text was given, with when each part came, and whether it came on the asking thread.
struct Parts {
  std::mutex mutex;
  std::vector<std::string> texts;
  std::vector<std::int64_t> at_ms;
  std::thread::id caller = std::this_thread::get_id();
  bool on_caller = true;

  AnswerTextSink Sink() {
    return [this](std::string_view more) {
      std::lock_guard<std::mutex> lock(mutex);
      texts.emplace_back(more);
      at_ms.push_back(sys::SteadyMs());
      if (std::this_thread::get_id() != caller) on_caller = false;
    };
  }
  std::string Joined() {
    std::string all;
    for (const std::string& t : texts) all += t;
    return all;
  }
};

// When each part of a streamed reply left the peer.
struct Written {
  std::mutex mutex;
  std::vector<std::int64_t> at_ms;
  void Note(PeerReply* reply) {
    reply->on_part_written = [this](std::size_t) {
      std::lock_guard<std::mutex> lock(mutex);
      at_ms.push_back(sys::SteadyMs());
    };
  }
};

class ChatStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetPlainRequestTargetsForTest();
    ASSERT_TRUE(peer_.Start());
    testing::FakeHost::Get().Install();
    testing::FakeHost::Get().Reset();
  }
  void TearDown() override {
    ForgetPlainRequestTargetsForTest();
    ClearEntryLists();
  }
  ChatOutcome Ask(const std::string& question, Parts* parts, const AnswerSettings& s, const std::string& model = "m") {
    const ChatTarget target{peer_.Url(peers::kChatPath), kKey, model, G(u8"接口1")};
    ExchangeExtras extras;
    if (parts != nullptr) extras.on_text = parts->Sink();
    return RunChatExchange(question, "1", "2", target, "P", s, sys::SteadyMs() + s.total_limit_s * 1000LL, extras);
  }
  std::vector<peers::PeerRequest> ChatRequests() const { return peer_.RequestsTo(peers::kChatPath); }
  std::vector<std::string> Logs() const {
    std::vector<std::string> logs;
    for (const auto& c : testing::FakeHost::Get().Calls())
      if (c.op == "输出日志") logs.push_back(GbkToUtf8(c.text));
    return logs;
  }

  testing::CacheDirFixture dir_;
  peers::LocalPeer peer_;
  testing::SleepRecorder no_waits_;
};

TEST_F(ChatStreamTest, TheAnswerComesOutInOrderAsItIsWritten) {
  StreamedAnswer answer;
  answer.deltas = {u8"第一段，", u8"第二段，", u8"第三段。"};
  answer.gap_ms = 150;
  answer.tokens = {42, 7};
  // Ended by closing: Wine's WinHTTP hands a chunked body out one chunk late.
  PeerReply reply = peers::ChatStreamReply(answer, peers::Framing::kUntilClose);
  Written written;
  written.Note(&reply);
  peer_.On("POST", peers::kChatPath, reply);

  Parts parts;
  const std::int64_t asked = sys::SteadyMs();
  const ChatOutcome out = Ask(G(u8"问"), &parts, AnswerSettings{});
  EXPECT_EQ(Gbk{out.answer}, Gbk{G(u8"第一段，第二段，第三段。")});
  EXPECT_EQ(out.failure, ReplyFailure::kNone);
  EXPECT_TRUE(out.text_went_out);
  EXPECT_EQ(Gbk{parts.Joined()}, Gbk{out.answer});
  EXPECT_TRUE(parts.on_caller);
  // Each delta's text was out before the peer wrote the next part: read as it came, not at the end.
  // Parts: the role chunk, three deltas, the finish, the usage, [DONE].
  ASSERT_EQ(written.at_ms.size(), 7u);
  ASSERT_EQ(parts.texts.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(parts.at_ms[i], written.at_ms[i + 2]) << i;
  EXPECT_GE(out.first_text_ms, 0);
  EXPECT_LE(out.first_text_ms, parts.at_ms[0] - asked);
  // Tokens from the usage chunk.
  EXPECT_TRUE(out.usage.present);
  EXPECT_EQ(out.usage.prompt_tokens, 42);
  EXPECT_EQ(out.usage.completion_tokens, 7);
  ASSERT_EQ(out.uses.size(), 1u);
  EXPECT_EQ(out.uses[0].usage.completion_tokens, 7);
  EXPECT_EQ(Gbk{ReadHistory(HistoryPath("1", "2"))},
            Gbk{G(u8R"({"role":"user","content":"问"},{"role":"assistant","content":"第一段，第二段，第三段。"})")});

  // The request asked for the stream and its usage, right after the model.
  ASSERT_EQ(ChatRequests().size(), 1u);
  EXPECT_TRUE(peers::WantsStream(ChatRequests()[0]));
  EXPECT_EQ(ChatRequests()[0].body.rfind(R"({"model":"m","stream":true,"stream_options":{"include_usage":true},)"
                                         R"("temperature":0,)",
                                         0),
            0u)
      << ChatRequests()[0].body;
}

TEST_F(ChatStreamTest, AWholeReplyToAStreamedRequestAndAStreamWithoutUsage) {
  peer_.QueueChatReply(PeerReply::Json(peers::ChatCompletionJson(u8"整段", {5, 2})));
  StreamedAnswer no_usage;
  no_usage.deltas = {"a", "b"};
  no_usage.with_usage = false;
  peer_.QueueChatReply(peers::ChatStreamReply(no_usage));
  peer_.ServeChat();

  Parts whole;
  const ChatOutcome first = Ask("q1", &whole, AnswerSettings{});
  EXPECT_EQ(Gbk{first.answer}, Gbk{G(u8"整段")});
  EXPECT_EQ(whole.texts, std::vector<std::string>{G(u8"整段")});  // at once, as it came
  EXPECT_TRUE(first.usage.present);
  EXPECT_GE(first.first_text_ms, 0);

  // Without a usage chunk the answer counts as one without usage; nothing is guessed.
  const ChatOutcome second = Ask("q2", nullptr, AnswerSettings{});
  EXPECT_EQ(second.answer, "ab");
  EXPECT_FALSE(second.usage.present);
  EXPECT_FALSE(second.text_went_out);  // nobody asked for the parts
  EXPECT_GE(second.first_text_ms, 0);
}

TEST_F(ChatStreamTest, AFailureAfterSomeTextIsNotAskedAgainAnywhere) {
  // The fallback would answer, and the failure is one that is retried: neither happens.
  FillEntryList(EntryListKind::kEndpoint, peer_.Url(peers::kChatPath) + "\r\n" + peer_.Url(kFallbackPath));
  peer_.On("POST", kFallbackPath, PeerReply::Json(peers::ChatCompletionJson("fallback")));
  PeerReply reply;
  reply.content_type = "text/event-stream";
  reply.stream = {{0, "data: {\"choices\":[{\"delta\":{\"content\":\"Half an \"}}]}\n\n"},
                  {50, "data: {\"choices\":[{\"delta\":{\"content\":\"answer\"}}]}\n\n"},
                  {50, "data: {\"error\":{\"message\":\"upstream overloaded\",\"type\":\"server_error\"}}\n\n"}};
  peer_.On("POST", peers::kChatPath, reply);
  AnswerSettings s;
  s.retries = 3;
  s.fallback_endpoint = G(u8"接口2");

  Parts parts;
  const ChatOutcome out = Ask("q", &parts, s);
  EXPECT_EQ(out.answer, "");
  EXPECT_EQ(out.failure, ReplyFailure::kServerBusy);
  EXPECT_TRUE(out.text_went_out);
  EXPECT_EQ(parts.Joined(), "Half an answer");
  EXPECT_NE(out.provider_message.find("upstream overloaded"), std::string::npos);
  EXPECT_EQ(ChatRequests().size(), 1u);
  EXPECT_TRUE(peer_.RequestsTo(kFallbackPath).empty());
  EXPECT_FALSE(out.by_fallback);
  EXPECT_TRUE(dir_.CacheFiles().empty());  // nothing stored

  // The same failure before any text is retried and then falls back, as for a whole reply.
  PeerReply early;
  early.content_type = "text/event-stream";
  early.stream = {{0, "data: {\"error\":{\"message\":\"upstream overloaded\",\"type\":\"server_error\"}}\n\n"}};
  peer_.On("POST", peers::kChatPath, early);
  peer_.ClearRequests();
  Parts none;
  const ChatOutcome retried = Ask("q", &none, s);
  EXPECT_EQ(retried.answer, "fallback");
  EXPECT_TRUE(retried.by_fallback);
  EXPECT_EQ(ChatRequests().size(), 4u);
  EXPECT_EQ(none.Joined(), "fallback");
}

TEST_F(ChatStreamTest, TheTotalLimitEndsAStreamAfterSomeText) {
  StreamedAnswer slow;
  for (int i = 0; i < 20; ++i) slow.deltas.push_back("x");
  slow.gap_ms = 300;
  peer_.On("POST", peers::kChatPath, peers::ChatStreamReply(slow));
  AnswerSettings s;
  s.total_limit_s = 1;
  Parts parts;
  const ChatOutcome out = Ask("q", &parts, s);
  EXPECT_EQ(out.answer, "");
  EXPECT_EQ(out.failure, ReplyFailure::kNetwork);
  EXPECT_TRUE(out.text_went_out);
  EXPECT_FALSE(parts.texts.empty());
  EXPECT_LT(parts.Joined().size(), 20u);
  EXPECT_EQ(ChatRequests().size(), 1u);
}

TEST_F(ChatStreamTest, ARefusedStreamIsAskedOnceMoreWholeAndRemembered) {
  peer_.On("POST", peers::kChatPath, [](const peers::PeerRequest& request) {
    if (peers::WantsStream(request))
      return PeerReply::Json(
          R"({"error":{"message":"Unsupported parameter: 'stream' is not supported with this model.","type":"invalid_request_error","param":"stream","code":"unsupported_parameter"}})",
          400);
    return PeerReply::Json(peers::ChatCompletionJson("whole"));
  });
  Parts parts;
  const ChatOutcome first = Ask("q1", &parts, AnswerSettings{});
  EXPECT_EQ(first.answer, "whole");
  EXPECT_EQ(parts.Joined(), "whole");
  ASSERT_EQ(ChatRequests().size(), 2u);
  EXPECT_TRUE(peers::WantsStream(ChatRequests()[0]));
  EXPECT_FALSE(peers::WantsStream(ChatRequests()[1]));
  EXPECT_EQ(ChatRequests()[1].body.find("stream"), std::string::npos);
  ASSERT_EQ(first.uses.size(), 1u);
  EXPECT_EQ(first.uses[0].requests, 2);

  // Remembered for this endpoint and model: one whole request, and the log said so once.
  Ask("q2", nullptr, AnswerSettings{});
  ASSERT_EQ(ChatRequests().size(), 3u);
  EXPECT_FALSE(peers::WantsStream(ChatRequests()[2]));
  const std::vector<std::string> logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find(u8"不接受 stream"), std::string::npos) << logs[0];
  // Another model of the endpoint still streams.
  Ask("q3", nullptr, AnswerSettings{}, "other");
  ASSERT_EQ(ChatRequests().size(), 5u);
  EXPECT_TRUE(peers::WantsStream(ChatRequests()[3]));

  // stream_options named alone gets the same.
  ForgetPlainRequestTargetsForTest();
  peer_.On("POST", peers::kChatPath, [](const peers::PeerRequest& request) {
    if (peers::WantsStream(request))
      return PeerReply::Json(R"({"object":"error","message":"[{'type': 'extra_forbidden', 'loc': ('body', 'stream_options'), 'msg': 'Extra inputs are not permitted'}]","type":"BadRequestError","param":null,"code":400})",
                             400);
    return PeerReply::Json(peers::ChatCompletionJson("plain"));
  });
  EXPECT_EQ(Ask("q4", nullptr, AnswerSettings{}).answer, "plain");

  // With 流式请求 off the request never carries them, and a 400 is what it was.
  peer_.ClearRequests();
  AnswerSettings off;
  off.stream = false;
  Ask("q5", nullptr, off, "third");
  ASSERT_EQ(ChatRequests().size(), 1u);
  EXPECT_EQ(ChatRequests()[0].body.find("stream"), std::string::npos);
}

// Comments every 400 ms for 2.4 s, under a time-out of 1 s: the silences are short, so nothing is cut.
TEST_F(ChatStreamTest, AKeepAliveStreamLongerThanTheTimeOutIsNotCut) {
  StreamedAnswer answer;
  answer.deltas = {"late ", "answer"};
  answer.tokens = {3, 2};
  PeerReply reply = peers::ChatStreamReply(answer);
  std::vector<peers::StreamPart> parts;
  for (int i = 0; i < 6; ++i) parts.push_back({400, ": keep-alive\n\n"});
  reply.stream.insert(reply.stream.begin(), parts.begin(), parts.end());
  peer_.On("POST", peers::kChatPath, reply);
  AnswerSettings s;
  s.phase_timeout_s = 1;
  s.retries = 0;
  Parts got;
  const ChatOutcome out = Ask("q", &got, s);
  EXPECT_EQ(out.answer, "late answer") << out.cause;
  EXPECT_EQ(got.Joined(), "late answer");
  EXPECT_EQ(ChatRequests().size(), 1u);
  EXPECT_EQ(out.usage.completion_tokens, 2);

  // One silence past the time-out does end it.
  PeerReply silent = peers::ChatStreamReply(answer);
  silent.stream.insert(silent.stream.begin(), peers::StreamPart{1800, ": keep-alive\n\n"});
  peer_.On("POST", peers::kChatPath, silent);
  const ChatOutcome cut = Ask("q", nullptr, s);
  EXPECT_EQ(cut.failure, ReplyFailure::kNetwork);
  EXPECT_NE(cut.cause.find(G(u8"超时")), std::string::npos) << GbkToUtf8(cut.cause);
}

}  // namespace
}  // namespace zevrin
