// The exchange against a troubled endpoint: which failures are retried and how long it waits, the
// total limit, history rounds, and the overflow rule that halves the stored conversation once.
#include <gtest/gtest.h>

#include "config/answer_settings.h"
#include "config/deployment.h"
#include "config/settings.h"
#include "conversation/cache_dir.h"
#include "conversation/chat_exchange.h"
#include "conversation/history.h"
#include "conversation/history_trim.h"
#include "formats/gbk_text.h"
#include "peers/peer_chat_faults.h"
#include "support/gbk_print.h"
#include "support/sleep_recorder.h"
#include "system/system.h"

namespace zevrin {
namespace {

using peers::PeerReply;
using testing::G;
using testing::Gbk;

constexpr char kKey[] = "sk-RETRYabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";

// Builds one stored round: the question object followed by the answer object. Rounds are joined
// with "," where the expected text is put together, so the tests compare whole histories as
// strings.
std::string Pair(const std::string& q, const std::string& a) {
  return AppendHistoryObject(UserMessage(q), AssistantMessage(a));
}

// gtest builds a new fixture for each test, so the peer, its scripts, the cache directory and the
// recorded waits start fresh per test, but are shared by the rows of a table inside one test.
class ChatRetryTest : public ::testing::Test {
 protected:
  // A question without a script is answered "A:" plus its own text, so "Q3" gives "A:Q3" and
  // expected histories can be written down without scripting replies.
  void SetUp() override {
    ASSERT_TRUE(peer_.Start());
    faults_.Serve(&peer_, peers::kChatPath, [](const peers::ChatCall& call) { return "A:" + call.LastUserMessage(); });
  }
  // The deadline is an absolute time on the steady clock, taken just before the call: a total
  // limit of 2 s gives now + 2000 ms. The ids are fixed at "1" and "2", so repeated runs in one
  // test continue the same history.
  ChatOutcome Run(const std::string& question, const AnswerSettings& s = {}) {
    const ChatTarget target{peer_.Url(peers::kChatPath), kKey, "m"};
    return RunChatExchange(question, "1", "2", target, "P", s, sys::SteadyMs() + s.total_limit_s * 1000LL);
  }
  // Must use the same ids as Run, or it would read another conversation's file.
  std::string History() const { return ReadHistory(HistoryPath("1", "2")); }

  testing::CacheDirFixture dir_;
  peers::LocalPeer peer_;
  peers::ChatFaults faults_;
  testing::SleepRecorder sleeps_;
};

// An HTML page instead of a JSON error. The cause can then carry only the text of the page:
// "<html>busy</html>" is expected to show up as "busy".
PeerReply Status(int status, const std::string& body = "<html>busy</html>") {
  PeerReply r = PeerReply::Text(body, status);
  r.content_type = "text/html";
  return r;
}

// The value is text rather than a number, so a row can send an HTTP date as well as seconds.
PeerReply WithRetryAfter(PeerReply r, const std::string& value) {
  r.headers.emplace_back("Retry-After", value);
  return r;
}

TEST_F(ChatRetryTest, WhatIsRetriedAndHowLongItWaits) {
  const PeerReply ok = PeerReply::Json(peers::ChatCompletionJson("fine"));
  const PeerReply bad_request =
      PeerReply::Json(R"({"error":{"message":"bad request","type":"invalid_request_error"}})", 400);
  const PeerReply bad_key = PeerReply::Json(R"({"error":{"message":"invalid api key"}})", 401);
  // The code field names an invalid request, yet the row expects kNoBalance, so status 402 has to
  // outweigh that field.
  const PeerReply no_balance = PeerReply::Json(
      R"({"error":{"message":"Insufficient Balance","type":"unknown_error","code":"invalid_request_error"}})", 402);
  // Shares status 429 with an ordinary rate limit. The body must tell them apart, because the rate
  // limit is retried and a used-up quota is not.
  const PeerReply quota_as_429 = PeerReply::Json(
      R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details.","type":"insufficient_quota","code":"insufficient_quota"}})",
      429);
  using F = ReplyFailure;
  struct Case {
    const char* name;
    // Attempts allowed after the first, so 2 permits up to 3 requests.
    int retries;
    // Served in order, and the last one repeats when the script runs out: a single 502 answers all
    // three requests of its row.
    std::vector<PeerReply> replies;
    std::size_t requests;
    // In milliseconds. Without a usable Retry-After the wait starts at 1000 and doubles: 1000,
    // 2000, 4000. A header of 3 gives 3000, and 0 still records a wait of 0; 31 or a date falls
    // back to 1000.
    std::vector<std::int64_t> waits;
    // Empty means the row expects a failure; this also selects the expected failed flag and
    // whether the cause is searched or must be empty.
    std::string answer;
    ReplyFailure failure;
    const char* cause;  // part of the cause when there is no answer
  } cases[] = {
      {"503 twice, then an answer", 2, {Status(503), Status(503), ok}, 3, {1000, 2000}, "fine", F::kNone, ""},
      {"502 every time", 2, {Status(502)}, 3, {1000, 2000}, "", F::kServerBusy,
       u8"请求 3 次，最后一次：HTTP 502：busy"},
      {"three retries back off to 4 s", 3, {Status(500)}, 4, {1000, 2000, 4000}, "", F::kServerBusy, "HTTP 500"},
      {"429 with Retry-After 3", 2, {WithRetryAfter(peers::RateLimitedReply(), "3"), ok}, 2, {3000}, "fine", F::kNone, ""},
      {"Retry-After 0", 2, {peers::RateLimitedReply(0), ok}, 2, {0}, "fine", F::kNone, ""},
      {"Retry-After past 30 s is not honoured", 2, {peers::RateLimitedReply(60), ok}, 2, {1000}, "fine", F::kNone, ""},
      {"Retry-After as a date is not honoured", 2,
       {WithRetryAfter(peers::RateLimitedReply(), "Wed, 21 Oct 2026 07:28:00 GMT"), ok}, 2, {1000}, "fine", F::kNone, ""},
      {"429 to the end: its message goes to the cause", 1, {peers::RateLimitedReply(0)}, 2, {0}, "", F::kRateLimited,
       u8"请求 2 次，最后一次：HTTP 429：Rate limit reached, please try again later"},
      {"no retry after 400", 2, {bad_request, ok}, 1, {}, "", F::kParameterRejected, u8"HTTP 400：bad request"},
      {"no retry after 401", 2, {bad_key, ok}, 1, {}, "", F::kInvalidKey, u8"HTTP 401：invalid api key"},
      {"no retry after 402", 2, {no_balance, ok}, 1, {}, "", F::kNoBalance, u8"HTTP 402：Insufficient Balance"},
      {"a quota sent as 429 is not retried", 2, {quota_as_429, ok}, 1, {}, "", F::kNoBalance, "HTTP 429"},
      {"no retry after 404 without a body", 2, {Status(404, ""), ok}, 1, {}, "", F::kModelUnavailable,
       u8"HTTP 404，回复为空"},
      {"no retries asked for", 0, {Status(503), ok}, 1, {}, "", F::kServerBusy, "HTTP 503"},
      {"200 with junk is not retried", 2, {Status(200), ok}, 1, {}, "", F::kNetwork, "HTTP 200"},
      {"Retry-After of exactly 30 s is honoured", 2, {peers::RateLimitedReply(30), ok}, 2, {30000}, "fine", F::kNone, ""},
      {"Retry-After of 31 s is not", 2, {peers::RateLimitedReply(31), ok}, 2, {1000}, "fine", F::kNone, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A question of its own for each row ("q0", "q1", ...) keeps scripts and request counts apart,
    // since both are looked up by question on the shared peer.
    const std::string question = "q" + std::to_string(n++);
    faults_.Script(question, c.replies);
    // The recorder keeps the waits of earlier rows, so only those added after this point are
    // compared. The first row adds two, so the second starts at index 2.
    const std::size_t waits_before = sleeps_.Waits().size();
    AnswerSettings s;
    s.retries = c.retries;
    const ChatOutcome out = Run(question, s);
    EXPECT_EQ(peers::ChatCallsFor(peer_, question), c.requests);
    // One local copy, so that begin() and end() below belong to the same vector.
    const auto all = sleeps_.Waits();
    EXPECT_EQ(std::vector<std::int64_t>(all.begin() + waits_before, all.end()), c.waits);
    EXPECT_EQ(out.answer, c.answer);
    EXPECT_EQ(out.failure, c.failure) << GbkToUtf8(FailureReason(out.failure));
    // Retries are summed up in one entry whose requests field counts the attempts. ASSERT stops
    // here if the entry is absent, before uses[0] is read.
    ASSERT_EQ(out.uses.size(), 1u);
    EXPECT_EQ(out.uses[0].requests, static_cast<int>(c.requests));
    EXPECT_EQ(out.uses[0].failed, !c.answer.empty() ? false : true);
    if (c.answer.empty()) {
      // The cause is GBK text, so the UTF-8 literal is converted before the search.
      EXPECT_NE(gbk::Find(out.cause, G(c.cause)), std::string::npos) << GbkToUtf8(out.cause);
    } else {
      EXPECT_TRUE(out.cause.empty());
    }
  }
}

TEST_F(ChatRetryTest, TotalLimitStopsAnEndpointThatNeverAnswers) {
  faults_.Script("silence", {peers::SlowAnswer("late", 10000)});
  AnswerSettings s;
  s.phase_timeout_s = 1;
  s.total_limit_s = 2;
  // Five retries would allow six requests, so a count of one shows that the time limit ended the
  // exchange and not the retry count.
  s.retries = 5;
  const ChatOutcome out = Run("silence", s);
  EXPECT_EQ(out.answer, "");
  // The first attempt times out after 1 s; the next could start only after a 1 s wait, at the limit.
  EXPECT_EQ(peers::ChatCallsFor(peer_, "silence"), 1u);
  EXPECT_NE(gbk::Find(out.cause, G(u8"最后一次：超时；总时限 2 秒已到")), std::string::npos)
      << GbkToUtf8(out.cause);
  // A wait that would end at the deadline is not begun: 1 s spent plus 1 s of waiting already
  // reaches the 2 s limit.
  EXPECT_TRUE(sleeps_.Waits().empty());
}

TEST_F(ChatRetryTest, UnreachableEndpointIsRetriedAndTheCauseHoldsNoKey) {
  // Bypasses the fixture's peer and aims at a loopback port where no listener is expected, which
  // is why Run cannot be used here.
  const ChatTarget target{"http://127.0.0.1:1/v1/chat/completions", kKey, "m"};
  const ChatOutcome out = RunChatExchange("q", "1", "2", target, "P", AnswerSettings{}, sys::SteadyMs() + 60000);
  EXPECT_EQ(out.answer, "");
  // Compares the whole cause instead of searching it, so a key or address added anywhere in the
  // text would fail the test.
  EXPECT_EQ(Gbk{out.cause}, Gbk{G(u8"请求 3 次，最后一次：无法连接")});
  EXPECT_EQ(sleeps_.Waits(), (std::vector<std::int64_t>{1000, 2000}));
  // An exchange without an answer must not leave a history file behind.
  EXPECT_TRUE(dir_.CacheFiles().empty());
}

TEST_F(ChatRetryTest, HistoryRoundsKeepTheLastPairsInFileAndRequest) {
  AnswerSettings s;
  s.history_rounds = 2;
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Run("Q" + std::to_string(i), s).answer, "A:Q" + std::to_string(i));
  // The new pair is stored before the cut to two rounds counts, so Q5 pushes out Q3.
  EXPECT_EQ(History(), Pair("Q4", "A:Q4") + "," + Pair("Q5", "A:Q5"));
  const peers::ChatCall last = peers::ParseChatCall(peer_.LastRequest());
  ASSERT_EQ(last.messages.size(), 6u);  // system, Q3, A3, Q4, A4, Q5
  // Index 0 is the system message. Before Q5 was asked the file held Q3 and Q4, so the request has
  // 1 + 4 + 1 messages and Q3 is the oldest.
  EXPECT_EQ(last.messages[1].content, "Q3");
}

TEST_F(ChatRetryTest, OverflowDropsTheOldestHalfAndAsksOnceMore) {
  // Eight messages, ten with the system message and the question. Dropping half leaves 4 + 2 = 6,
  // which fits a limit of 7 but not one of 3.
  const std::string four_pairs = Pair("H1", "a1") + "," + Pair("H2", "a2") + "," + Pair("H3", "a3") + "," +
                                 Pair("H4", "a4");
  // Status and type equal those of an ordinary rejected request; only the wording marks it as an
  // overflow.
  const PeerReply message_only = PeerReply::Json(
      R"({"error":{"message":"This model's maximum context length is 4096 tokens.","type":"invalid_request_error"}})",
      400);
  // The delimiter j is needed because the text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string.
  const PeerReply kimi = PeerReply::Json(
      R"j({"error":{"message":"Invalid request: Your request exceeded model token limit: 8192 (requested: 9120)","type":"invalid_request_error"}})j",
      400);
  PeerReply proxy_413 = PeerReply::Text("<html><head><title>413 Request Entity Too Large</title></head></html>", 413);
  proxy_413.content_type = "text/html";
  // The code speaks of an invalid parameter, but the input length range in the message must make
  // this an overflow, otherwise nothing would be dropped.
  const PeerReply dashscope = PeerReply::Json(
      R"({"error":{"code":"invalid_parameter_error","message":"<400> InternalError.Algo.InvalidParameter: Range of input length should be [1, 30720]","type":"invalid_request_error"}})",
      400);
  struct Case {
    const char* name;
    std::string stored;
    std::size_t most_messages;  // the endpoint's limit, system message included
    PeerReply too_long;
    // Two when there was history to drop, one when there was none; a second overflow does not lead
    // to a third request.
    std::size_t requests;
    bool answered;
    std::string history_after;
  } cases[] = {
      {"halved history fits", four_pairs, 7, peers::ContextLengthReply(), 2, true,
       Pair("H3", "a3") + "," + Pair("H4", "a4") + "," + Pair("Q", "A:Q")},
      {"still too long: no answer, and the drop is kept", four_pairs, 3, peers::ContextLengthReply(), 2, false,
       Pair("H3", "a3") + "," + Pair("H4", "a4")},
      {"one pair goes whole", Pair("H1", "a1"), 2, peers::ContextLengthReply(), 2, true, Pair("Q", "A:Q")},
      {"nothing stored: nothing to drop", "", 1, peers::ContextLengthReply(), 1, false, ""},
      {"the message alone tells it", four_pairs, 0, message_only, 2, false, Pair("H3", "a3") + "," + Pair("H4", "a4")},
      {"Kimi's wording", four_pairs, 7, kimi, 2, true,
       Pair("H3", "a3") + "," + Pair("H4", "a4") + "," + Pair("Q", "A:Q")},
      {"a proxy's 413", four_pairs, 7, proxy_413, 2, true,
       Pair("H3", "a3") + "," + Pair("H4", "a4") + "," + Pair("Q", "A:Q")},
      {"DashScope's wording", four_pairs, 7, dashscope, 2, true,
       Pair("H3", "a3") + "," + Pair("H4", "a4") + "," + Pair("Q", "A:Q")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A cache directory per row, so the pair stored by one row is not seen by the next; the row
    // with nothing stored depends on it.
    testing::CacheDirFixture dir;
    peers::ChatFaults faults;
    faults.LimitMessages("Q", c.most_messages, c.too_long);
    // Puts this row's faults in place of the fixture's on the shared peer, because the rows set
    // different limits for the same question.
    faults.Serve(&peer_, peers::kChatPath, [](const peers::ChatCall& call) { return "A:" + call.LastUserMessage(); });
    peer_.ClearRequests();
    if (!c.stored.empty()) {
      ASSERT_TRUE(WriteHistory(HistoryPath("1", "2"), c.stored));
    }
    const ChatOutcome out = Run("Q");
    EXPECT_EQ(peer_.RequestsTo(peers::kChatPath).size(), c.requests);
    if (c.answered) {
      EXPECT_EQ(out.answer, "A:Q");
    } else {
      EXPECT_EQ(out.answer, "");
      EXPECT_EQ(out.failure, ReplyFailure::kTooLong);
    }
    EXPECT_EQ(History(), c.history_after);
  }
}

TEST_F(ChatRetryTest, TokensComeFromTheRepliesAndAreNeverGuessed) {
  // The 503 carries no usage, so the counts must come from the second reply alone while requests
  // still counts both attempts.
  faults_.Script("counted", {Status(503), PeerReply::Json(
                                             R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":11,"completion_tokens":3}})")});
  ChatOutcome out = Run("counted");
  EXPECT_EQ(out.answer, "ok");
  EXPECT_TRUE(out.usage.present);
  EXPECT_EQ(out.usage.prompt_tokens, 11);
  EXPECT_EQ(out.usage.completion_tokens, 3);
  ASSERT_EQ(out.uses.size(), 1u);
  EXPECT_EQ(out.uses[0].requests, 2);
  EXPECT_FALSE(out.uses[0].failed);
  EXPECT_EQ(out.uses[0].model, "m");
  EXPECT_EQ(out.uses[0].usage.prompt_tokens, 11);
  EXPECT_GE(out.uses[0].elapsed_ms, 0);

  // A reply without usage must be reported as not present, rather than as zero tokens.
  faults_.Script("uncounted", {PeerReply::Json(R"({"choices":[{"message":{"content":"ok"}}]})")});
  out = Run("uncounted");
  EXPECT_EQ(out.answer, "ok");
  EXPECT_FALSE(out.usage.present);
  EXPECT_FALSE(out.uses.at(0).usage.present);
}

TEST_F(ChatRetryTest, ExchangeReadsItsSettingsFromTheDeploymentFile) {
  faults_.Script("q", {Status(503), PeerReply::Json(peers::ChatCompletionJson("fine"))});
  const ChatTarget target{peer_.Url(peers::kChatPath), kKey, "m"};
  // The settings are read again on each exchange. With 0 retries the 503 ends the first call; the
  // script then moves on, so the second call gets "fine" at its first request, two requests in
  // total.
  WriteSetting(kDeploymentFile, kDialogueSection, kKeyRetries, "0");
  EXPECT_EQ(ChatExchangeTo("q", "1", "2", target, "P"), "");
  WriteSetting(kDeploymentFile, kDialogueSection, kKeyRetries, "1");
  EXPECT_EQ(ChatExchangeTo("q", "1", "2", target, "P"), "fine");
  EXPECT_EQ(peers::ChatCallsFor(peer_, "q"), 2u);
}

}  // namespace
}  // namespace zevrin
