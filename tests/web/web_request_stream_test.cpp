// Streamed bodies through the one-call request: pieces reach the sink in order as they are written,
// on the calling thread, in every framing; silences shorter than the time-out never end a body that
// takes longer than it in all; a sink can stop the transfer; a followed redirect's body is nobody's.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "peers/local_peer.h"
#include "system/system.h"
#include "web/transport.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

using peers::Framing;
using peers::LocalPeer;
using peers::PeerReply;
using peers::StreamPart;

PeerReply Streamed(std::vector<StreamPart> parts, Framing framing) {
  PeerReply reply;
  reply.content_type = "text/event-stream";
  reply.framing = framing;
  reply.stream = std::move(parts);
  return reply;
}

struct Received {
  std::vector<std::string> pieces;
  std::string whole;
  int status = 0;
  bool on_caller = true;
};

Bytes Request(const std::string& url, Received* got, int timeout_s, int* error, std::int64_t deadline_ms = 0) {
  WebRequestOptions options;
  options.deadline_ms = deadline_ms;
  options.method = 1;
  options.body = "{}";
  options.timeout = timeout_s;
  options.error_out = error;
  const std::thread::id caller = std::this_thread::get_id();
  options.body_sink = [got, caller](int status, std::string_view, std::string_view piece) {
    got->status = status;
    got->pieces.emplace_back(piece);
    got->whole.append(piece);
    if (std::this_thread::get_id() != caller) got->on_caller = false;
    return true;
  };
  return WebRequest(url, options);
}

// With a deadline a platform may read on a worker: the pieces still come one by one on the caller.
TEST(WebRequestStreamTest, PiecesArriveInOrderOnTheCallerInEveryFraming) {
  const struct {
    Framing framing;
    bool deadline;
  } cases[] = {{Framing::kUntilClose, false}, {Framing::kChunked, false}, {Framing::kContentLength, false},
               {Framing::kUntilClose, true},  {Framing::kChunked, true}};
  for (const auto& c : cases) {
    LocalPeer peer;
    ASSERT_TRUE(peer.Start());
    // Three silences of 700 ms, each under the 1 s time-out, 2.1 s in all.
    peer.On("POST", "/s", Streamed({{0, "data: a\n\n"}, {700, "data: b\n\n"}, {700, "data: c\n\n"},
                                    {700, "data: [DONE]\n\n"}},
                                   c.framing));
    Received got;
    int error = -1;
    const Bytes body = Request(peer.Url("/s"), &got, 1, &error, c.deadline ? DeadlineIn(20000) : 0);
    SCOPED_TRACE(testing::Message() << "framing " << static_cast<int>(c.framing) << ", deadline " << c.deadline);
    EXPECT_EQ(error, kTransportOk);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.whole, "data: a\n\ndata: b\n\ndata: c\n\ndata: [DONE]\n\n");
    // Written with gaps between them, the events cannot all come in one piece.
    EXPECT_GE(got.pieces.size(), 3u);
    EXPECT_TRUE(got.on_caller);
  }
}

TEST(WebRequestStreamTest, TheDeadlineEndsAStreamThatNeverFallsSilentForLong) {
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  std::vector<StreamPart> parts;
  for (int i = 0; i < 20; ++i) parts.push_back({i == 0 ? 0 : 200, "data: " + std::to_string(i) + "\n\n"});
  peer.On("POST", "/s", Streamed(parts, Framing::kUntilClose));
  Received got;
  int error = -1;
  Request(peer.Url("/s"), &got, 2, &error, DeadlineIn(1000));
  EXPECT_EQ(error, kTransportTimeout);
  EXPECT_EQ(got.status, 200);
  // Cut somewhere before the end, never with a piece out of order.
  EXPECT_EQ(got.whole.rfind("data: 0\n\n", 0), 0u);
  EXPECT_EQ(got.whole.find("data: 19"), std::string::npos);
  EXPECT_TRUE(got.on_caller);
}

TEST(WebRequestStreamTest, ASilenceLongerThanTheTimeOutEndsTheStream) {
  for (bool with_deadline : {false, true}) {
    LocalPeer peer;
    ASSERT_TRUE(peer.Start());
    peer.On("POST", "/s", Streamed({{0, "data: a\n\n"}, {2500, "data: b\n\n"}}, Framing::kUntilClose));
    Received got;
    int error = -1;
    Request(peer.Url("/s"), &got, 1, &error, with_deadline ? DeadlineIn(20000) : 0);
    SCOPED_TRACE(with_deadline);
    EXPECT_EQ(error, kTransportTimeout);
    EXPECT_EQ(got.whole, "data: a\n\n");
    EXPECT_TRUE(got.on_caller);
  }
}

// A sink may take its time (a paced sender waits between messages): that is no silence of the
// server's, and nothing written meanwhile is lost.
TEST(WebRequestStreamTest, ASlowSinkIsNoSilenceOfTheServer) {
  for (bool with_deadline : {false, true}) {
    LocalPeer peer;
    ASSERT_TRUE(peer.Start());
    peer.On("POST", "/s", Streamed({{0, "data: a\n\n"}, {100, "data: b\n\n"}, {100, "data: c\n\n"}},
                                   Framing::kUntilClose));
    WebRequestOptions options;
    options.method = 1;
    options.timeout = 1;
    options.deadline_ms = with_deadline ? DeadlineIn(20000) : 0;
    int error = -1;
    options.error_out = &error;
    std::string whole;
    options.body_sink = [&](int, std::string_view, std::string_view piece) {
      if (whole.empty()) sys::SleepMs(1500);  // longer than the time-out
      whole.append(piece);
      return true;
    };
    WebRequest(peer.Url("/s"), options);
    SCOPED_TRACE(with_deadline);
    EXPECT_EQ(error, kTransportOk);
    EXPECT_EQ(whole, "data: a\n\ndata: b\n\ndata: c\n\n");
  }
}

// With and without a deadline: the sink is never called again once it said stop, not even while the
// peer goes on writing after the call returned.
TEST(WebRequestStreamTest, ASinkThatSaysStopEndsTheTransfer) {
  for (bool with_deadline : {false, true}) {
    LocalPeer peer;
    ASSERT_TRUE(peer.Start());
    PeerReply reply = Streamed({{0, "data: a\n\n"}, {300, "data: b\n\n"}, {100, "data: c\n\n"}}, Framing::kUntilClose);
    peer.On("POST", "/s", reply);
    WebRequestOptions options;
    options.method = 1;
    options.deadline_ms = with_deadline ? DeadlineIn(20000) : 0;
    int error = -1;
    options.error_out = &error;
    std::atomic<int> calls{0};
    options.body_sink = [&](int, std::string_view, std::string_view) { return ++calls < 1; };
    WebRequest(peer.Url("/s"), options);
    SCOPED_TRACE(with_deadline);
    EXPECT_EQ(error, kTransportCancelled);
    EXPECT_EQ(calls.load(), 1);
    // Past the time the peer writes the rest (or finds the connection closed): still nobody called it.
    sys::SleepMs(700);
    EXPECT_EQ(calls.load(), 1);
  }
}

TEST(WebRequestStreamTest, TheBodyCapHoldsForAStream) {
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.On("POST", "/s", Streamed({{0, std::string(600, 'x')}, {50, std::string(600, 'y')}}, Framing::kChunked));
  WebRequestOptions options;
  options.method = 1;
  options.max_body_bytes = 1000;
  int error = -1;
  options.error_out = &error;
  std::size_t taken = 0;
  options.body_sink = [&](int, std::string_view, std::string_view piece) {
    taken += piece.size();
    return true;
  };
  WebRequest(peer.Url("/s"), options);
  EXPECT_EQ(error, kTransportResponseTooLarge);
  EXPECT_LE(taken, 1000u);
}

TEST(WebRequestStreamTest, AFollowedRedirectsBodyDoesNotReachTheSink) {
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  PeerReply hop = PeerReply::Redirect("/s", 307);
  hop.body = "moved";
  peer.On("POST", "/old", hop);
  peer.On("POST", "/s", Streamed({{0, "data: a\n\n"}}, Framing::kUntilClose));
  Received got;
  int error = -1;
  Request(peer.Url("/old"), &got, 5, &error);
  EXPECT_EQ(error, kTransportOk);
  EXPECT_EQ(got.whole, "data: a\n\n");
  EXPECT_EQ(got.status, 200);
}

}  // namespace
}  // namespace zevrin
