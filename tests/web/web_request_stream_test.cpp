// Streamed bodies through the one-call request: pieces reach the sink in order as they are written,
// on the calling thread, in every framing; silences shorter than the time-out never end a body that
// takes longer than it in all; a sink can stop the transfer; a followed redirect's body is nobody's.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "peers/local_peer.h"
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

Bytes Request(const std::string& url, Received* got, int timeout_s, int* error) {
  WebRequestOptions options;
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

TEST(WebRequestStreamTest, PiecesArriveInOrderOnTheCallerInEveryFraming) {
  for (Framing framing : {Framing::kUntilClose, Framing::kChunked, Framing::kContentLength}) {
    LocalPeer peer;
    ASSERT_TRUE(peer.Start());
    // Three silences of 700 ms, each under the 1 s time-out, 2.1 s in all.
    peer.On("POST", "/s", Streamed({{0, "data: a\n\n"}, {700, "data: b\n\n"}, {700, "data: c\n\n"},
                                    {700, "data: [DONE]\n\n"}},
                                   framing));
    Received got;
    int error = -1;
    const Bytes body = Request(peer.Url("/s"), &got, 1, &error);
    SCOPED_TRACE(static_cast<int>(framing));
    EXPECT_EQ(error, kTransportOk);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.whole, "data: a\n\ndata: b\n\ndata: c\n\ndata: [DONE]\n\n");
    // Written with gaps between them, the events cannot all come in one piece.
    EXPECT_GE(got.pieces.size(), 3u);
    EXPECT_TRUE(got.on_caller);
  }
}

TEST(WebRequestStreamTest, ASilenceLongerThanTheTimeOutEndsTheStream) {
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.On("POST", "/s", Streamed({{0, "data: a\n\n"}, {2500, "data: b\n\n"}}, Framing::kUntilClose));
  Received got;
  int error = -1;
  Request(peer.Url("/s"), &got, 1, &error);
  EXPECT_EQ(error, kTransportTimeout);
  EXPECT_EQ(got.whole, "data: a\n\n");
}

TEST(WebRequestStreamTest, ASinkThatSaysStopEndsTheTransfer) {
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.On("POST", "/s", Streamed({{0, "data: a\n\n"}, {300, "data: b\n\n"}}, Framing::kUntilClose));
  WebRequestOptions options;
  options.method = 1;
  int error = -1;
  options.error_out = &error;
  int calls = 0;
  options.body_sink = [&](int, std::string_view, std::string_view) { return ++calls < 1; };
  WebRequest(peer.Url("/s"), options);
  EXPECT_EQ(error, kTransportCancelled);
  EXPECT_EQ(calls, 1);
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
