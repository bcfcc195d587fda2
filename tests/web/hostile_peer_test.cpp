// The web client against endpoints that misbehave and against real transport failures: the code each
// maps to, the empty body it gives, capped bodies, the overall deadline, and where a redirect may
// take the credentials.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/local_peer.h"
#include "peers/peer_hostile.h"
#include "peers/peer_socket.h"
#include "web/http_session.h"
#include "web/redirects.h"
#include "web/transport.h"
#include "web/transport_fakes.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

using peers::Framing;
using peers::LocalPeer;
using peers::PeerReply;

// A listener that answers every connection at once with plain text, whatever the client says: the
// far end of a TLS handshake aimed at a plain-text port.
class PlainTextListener {
 public:
  PlainTextListener() {
    // Port 0 lets the system pick a free port, which is stored in port_ before the thread starts,
    // so Port() can be read without a lock.
    socket_ = peers::net::ListenLoopback(0, &port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        // Waiting for a connection before Accept brings the loop back to check stop_; a thread
        // blocked in Accept would leave the destructor stuck in join.
        if (peers::net::WaitReadable(socket_, 20) != 1) continue;
        peers::net::Socket client = peers::net::Accept(socket_);
        if (client == peers::net::kNoSocket) continue;
        static const char kText[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        // The size less one leaves out the string's terminating zero.
        peers::net::SendAll(client, kText, sizeof(kText) - 1);
        peers::net::Close(client);
      }
    });
  }
  ~PlainTextListener() {
    // The order matters: the flag ends the loop, join waits for the thread to leave it, and the
    // socket closes last because the thread uses it until then.
    stop_ = true;
    thread_.join();
    peers::net::Close(socket_);
  }
  int Port() const { return port_; }

 private:
  peers::net::Socket socket_ = peers::net::kNoSocket;
  int port_ = 0;
  // Written by the test's thread and read by the listener's, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Body caps scaled down for one test: 32 MiB becomes 32 KiB.
class ScaledCaps {
 public:
  // The setter hands back the divisor it replaces, which the destructor puts back so that later
  // tests in the same process see the cap they expect.
  ScaledCaps() : previous_(SetBodyCapDivisorForTest(1024)) {}
  ~ScaledCaps() { SetBodyCapDivisorForTest(previous_); }

 private:
  std::size_t previous_;
};

// Must use the same divisor as ScaledCaps: 32 MiB / 1024 = 32768 bytes.
constexpr std::size_t kScaledCap = kReplyBodyCap / 1024;

class HostilePeerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.Start()); }
  LocalPeer peer_;
  // Declared after peer_, so it is destroyed first: the normal cap is back before the peer goes
  // away.
  ScaledCaps caps_;
};

TEST_F(HostilePeerTest, EveryFailureGivesAnEmptyBodyAndItsOwnCode) {
  const std::string body(4000, 'b');
  peer_.On("GET", "/endless", peers::EndlessChunked());
  // The cap is inclusive: a body of 32768 bytes passes and one of 32769 is refused.
  peer_.On("GET", "/at-cap", peers::OversizedChat(kScaledCap));
  peer_.On("GET", "/past-cap", peers::OversizedChat(kScaledCap + 1));
  // Chunked framing announces no total length, so the excess shows only while the body is being
  // read.
  peer_.On("GET", "/past-cap-chunked", peers::OversizedChat(kScaledCap + 1, Framing::kChunked));
  // Just one byte is missing out of 4000, the smallest loss that has to count as a broken body.
  peer_.On("GET", "/cut-short", peers::CutShort(body, body.size() - 1));
  peer_.On("GET", "/drip", peers::Dripping(body, 100));
  // Shared with the peer's reply, which may outlast the call under test. The table below keeps a
  // plain pointer to it, valid because this owner lives to the end of the test.
  auto headers_out = std::make_shared<std::atomic<bool>>(false);
  peer_.On("GET", "/drip-headers", peers::DrippingHeaders("{}", 100, headers_out));
  peer_.On("GET", "/reset", peers::ResetConnection());
  PeerReply slow = PeerReply::Text("late");
  // Longer than the time-out of one second set in the loop, so this row times out without a
  // deadline.
  slow.delay_ms = 2500;
  peer_.On("GET", "/slow", slow);
  // Starting and then stopping a peer gives a port that was just free and now has no listener, so
  // the connection is refused. The URL is taken while the peer still runs.
  LocalPeer closed;
  ASSERT_TRUE(closed.Start());
  const std::string refused = closed.Url("/gone");
  closed.Stop();
  PlainTextListener plain;
  const std::string tls_to_plain = "https://127.0.0.1:" + std::to_string(plain.Port()) + "/";

  const struct {
    std::string url;
    int expected;
    std::int64_t deadline_in_ms;  // 0: none
    const std::atomic<bool>* still_false = nullptr;  // a peer's mark the call must return before
  } cases[] = {
      {peer_.Url("/at-cap"), kTransportOk, 0},
      {peer_.Url("/endless"), kTransportResponseTooLarge, 0},
      {peer_.Url("/past-cap"), kTransportResponseTooLarge, 0},
      {peer_.Url("/past-cap-chunked"), kTransportResponseTooLarge, 0},
      {peer_.Url("/cut-short"), kTransportConnectionError, 0},
      // Each byte comes well within the per-phase time-out; only the deadline ends it.
      {peer_.Url("/drip"), kTransportTimeout, 1200},
      // The headers take ten seconds: the deadline ends the wait for them, not their last byte.
      {peer_.Url("/drip-headers"), kTransportTimeout, 1200, headers_out.get()},
      {peer_.Url("/reset"), kTransportConnectionError, 0},
      {peer_.Url("/slow"), kTransportTimeout, 0},
      {refused, kTransportCannotConnect, 0},
      {"http://zevrin-nowhere.invalid/", kTransportNameNotResolved, 0},
      {tls_to_plain, kTransportSecureFailure, 0},
  };
  for (const auto& c : cases) {
    WebRequestOptions options;
    // Starting at -1 shows that the call wrote both values: a failure must report status 0, which
    // a variable starting at 0 would show even if left untouched.
    int error = -1, status = -1;
    options.error_out = &error;
    options.status_out = &status;
    options.timeout = 1;
    // Worked out right before the call, so that time spent on earlier rows doesn't eat into this
    // row's allowance.
    if (c.deadline_in_ms) options.deadline_ms = DeadlineIn(c.deadline_in_ms);
    Bytes got = WebRequest(c.url, options);
    EXPECT_EQ(error, c.expected) << c.url;
    // A flag still false means the call returned before the peer had finished its headers, so the
    // deadline cut the wait short.
    if (c.still_false) {
      EXPECT_FALSE(c.still_false->load()) << c.url;
    }
    if (c.expected == kTransportOk) {
      EXPECT_EQ(got.size(), kScaledCap) << c.url;
      EXPECT_EQ(status, 200) << c.url;
    } else {
      // This holds even where a status line and part of the body had already arrived, as with
      // /cut-short: neither is passed on.
      EXPECT_EQ(got, "") << c.url;
      EXPECT_EQ(status, 0) << c.url;
    }
  }
  // The peer is still answering whole bodies after all of that.
  peer_.On("GET", "/fine", PeerReply::Text("fine"));
  EXPECT_EQ(WebRequest(peer_.Url("/fine")), "fine");
}

TEST_F(HostilePeerTest, SessionAndDownloadKeepNoPartOfABrokenOrOversizedBody) {
  const std::string body(4000, 'b');
  peer_.On("GET", "/past-cap", peers::OversizedChat(kScaledCap + 1));
  peer_.On("GET", "/cut-short", peers::CutShort(body, 100));
  peer_.On("GET", "/drip", peers::Dripping(body, 100));
  peer_.On("GET", "/fine", PeerReply::Text("fine"));
  // The intact /fine goes through the same steps as a control, showing that the empty results come
  // from the broken bodies and not from the set-up.
  for (const char* path : {"/past-cap", "/cut-short", "/drip", "/fine"}) {
    HttpSession session;
    session.SetDeadline(DeadlineIn(1200));
    ASSERT_TRUE(session.OpenRequest("GET", peer_.Url(path))) << path;
    // The response began, so the send succeeds; what counts is that no half body is handed on.
    session.SendText("");
    EXPECT_EQ(session.ResponseBytes(), std::string(path) == "/fine" ? "fine" : "") << path;
    // The download gets a deadline of its own, as the session may have used up its 1200 ms on
    // /drip.
    EXPECT_EQ(DownloadUrl(peer_.Url(path), DeadlineIn(1200)), std::string(path) == "/fine" ? "fine" : "")
        << path;
  }
}

// Credentials on a redirect: kept on the same origin, dropped for another port.
TEST_F(HostilePeerTest, RedirectTakesCredentialsOnlyToTheSameOrigin) {
  // Both peers are on this machine, so the port alone makes this one a different origin.
  LocalPeer other;
  ASSERT_TRUE(other.Start());
  // The landing and redirect routes must answer both the POST from WebRequest and the GET from
  // HttpSession. The differing bodies tell which peer was reached.
  other.On("", "/landing", PeerReply::Text("there"));
  peer_.On("", "/landing", PeerReply::Text("here"));
  PeerReply same = PeerReply::Redirect("/landing", 307);
  same.headers = {{"Set-Cookie", "hop=1; path=/"}};
  peer_.On("", "/same", same);
  PeerReply away = PeerReply::Redirect(other.Url("/landing"), 307);
  away.headers = {{"Set-Cookie", "hop=1; path=/"}};
  peer_.On("", "/away", away);
  // Two hops: away and back again. What the other origin sets stays there; what was dropped stays dropped.
  peer_.On("", "/away-and-back", PeerReply::Redirect(other.Url("/back"), 307));
  PeerReply back = PeerReply::Redirect(peer_.Url("/landing"), 307);
  // This cookie is set by the other origin, so it must not appear in the request that lands on
  // peer_.
  back.headers = {{"Set-Cookie", "hop=1; path=/"}};
  other.On("", "/back", back);

  const struct {
    const char* path;
    // The peer whose record of requests is examined after the call.
    LocalPeer* lands_on;
    const char* body;
    bool credentials;
  } cases[] = {{"/same", &peer_, "here", true}, {"/away", &other, "there", false},
               {"/away-and-back", &peer_, "here", false}};
  for (const auto& c : cases) {
    WebRequestOptions options;
    options.method = 1;
    options.body = "{}";
    options.headers = "Content-Type: application/json\r\nAuthorization: Bearer sk-secret";
    options.cookies = "sid=7";
    EXPECT_EQ(WebRequest(peer_.Url(c.path), options), c.body) << c.path;
    // Read before the session below runs, since its GET ends at the same /landing and would become
    // the last request.
    const auto landed = c.lands_on->LastRequest();
    EXPECT_EQ(landed.path, "/landing") << c.path;
    EXPECT_EQ(landed.method, "POST") << c.path;  // 307 keeps the method and the body
    EXPECT_EQ(landed.body, "{}") << c.path;
    EXPECT_EQ(landed.Header("Authorization"), c.credentials ? "Bearer sk-secret" : "") << c.path;
    // On the same origin the cookie set by the redirect joins the caller's, new pair first. After
    // /away-and-back both are missing, although the final request is to the original origin again.
    EXPECT_EQ(landed.Header("Cookie"), c.credentials ? "hop=1; sid=7" : "") << c.path;

    HttpSession session;
    // The session sends no credentials here; this part checks just that it follows the same
    // redirects to the same body.
    ASSERT_TRUE(session.OpenRequest("GET", peer_.Url(c.path)));
    ASSERT_TRUE(session.SendText(""));
    EXPECT_EQ(session.ResponseText(), c.body) << c.path;
  }
}

TEST_F(HostilePeerTest, RedirectChainsEndAtTheirLimit) {
  // The last pass registers /hop N, with N = kMaxRedirects, as one more redirect. The registration
  // after the loop replaces it, leaving N redirects from /hop0 to the text.
  for (int i = 0; i < kMaxRedirects + 1; ++i) {
    peer_.On("GET", "/hop" + std::to_string(i), PeerReply::Redirect("/hop" + std::to_string(i + 1)));
  }
  peer_.On("GET", "/hop" + std::to_string(kMaxRedirects), PeerReply::Text("end"));
  EXPECT_EQ(WebRequest(peer_.Url("/hop0")), "end");  // exactly the limit
  int error = 0;
  WebRequestOptions options;
  options.error_out = &error;
  peer_.On("GET", "/loop", PeerReply::Redirect("/loop"));
  // Drops the requests recorded for the hop chain, so the count below covers /loop alone.
  peer_.ClearRequests();
  EXPECT_EQ(WebRequest(peer_.Url("/loop"), options), "");
  EXPECT_EQ(error, kTransportRedirectFailed);
  // The first request plus kMaxRedirects followed ones; the redirect answering the last of them is
  // refused without another request.
  EXPECT_EQ(peer_.RequestCount(), static_cast<std::size_t>(kMaxRedirects + 1));
}

// A transport that answers from a script, for what a local plain-text peer cannot play (https).
class CannedTransport final : public HttpTransport {
 public:
  // Must be set before Perform runs, as calling an empty std::function throws.
  std::function<TransportResponse(const TransportRequest&)> answer;
  std::vector<TransportRequest> seen;
  TransportResponse Perform(const TransportRequest& request) override {
    // Stores a copy before answering, so a request counts even if its reply is then refused:
    // seen[0] is the original and seen[1] the first one followed.
    seen.push_back(request);
    return answer(request);
  }
};

TransportResponse Redirect(int status, const std::string& location) {
  TransportResponse r;
  r.headers_received = true;
  r.status = status;
  // Location goes in unchanged, so relative, scheme-less and refused targets reach the follower
  // just as the table spells them.
  r.header_lines = "HTTP/1.1 " + std::to_string(status) + " X\r\nLocation: " + location + "\r\n\r\n";
  return r;
}

// Expected URLs are absolute and name the port. From /x/y?q, "z?k" replaces the last segment and
// the query, giving /x/z?k, while "?k" keeps the path. Credentials survive if scheme, host (in any
// case) and port all match, so going from http to https drops them, and going from https to http
// is refused outright.
TEST(RedirectFollowerTest, NextRequestOfEachRedirect) {
  const struct {
    std::string from;
    int status;
    std::string location;
    const char* method;
    std::string expect_url;  // empty: refused
    const char* next_method;
    bool keeps_body;
    bool keeps_credentials;
  } cases[] = {
      // Only 303, and 301 or 302 after a POST, turn the request into a bodiless GET.
      {"https://a.test/x/y?q", 302, "/z", "GET", "https://a.test:443/z", "GET", true, true},
      {"https://a.test/x/y?q", 302, "z?k", "GET", "https://a.test:443/x/z?k", "GET", true, true},
      {"https://a.test/x/y?q", 302, "?k", "GET", "https://a.test:443/x/y?k", "GET", true, true},
      {"https://a.test/x", 301, "//b.test/p", "GET", "https://b.test:443/p", "GET", true, false},
      {"https://a.test/x", 302, "HTTPS://A.TEST/p", "POST", "https://A.TEST:443/p", "GET", false, true},
      {"https://a.test/x", 303, "/p", "PUT", "https://a.test:443/p", "GET", false, true},
      {"https://a.test/x", 307, "/p", "POST", "https://a.test:443/p", "POST", true, true},
      {"https://a.test/x", 308, "https://a.test:8443/p", "POST", "https://a.test:8443/p", "POST", true, false},
      {"http://a.test/x", 302, "https://a.test/p", "GET", "https://a.test:443/p", "GET", true, false},
      {"http://a.test/x", 302, "/p q", "GET", "http://a.test:80/p%20q", "GET", true, true},
      {"https://a.test/x", 302, "http://a.test/p", "GET", "", "", false, false},
      {"https://a.test/x", 302, "ftp://a.test/p", "GET", "", "", false, false},
      {"http://a.test/x", 302, "javascript:alert(1)", "GET", "", "", false, false},
  };
  for (const auto& c : cases) {
    CannedTransport transport;
    transport.answer = [&](const TransportRequest& r) {
      // Only the exact expected URL ends the exchange. A wrongly built one gets another redirect,
      // which shows up as a wrong number of requests below.
      if (r.url == c.expect_url) {
        TransportResponse done;
        done.headers_received = true;
        done.status = 200;
        done.body = "done";
        return done;
      }
      return Redirect(c.status, c.location);
    };
    TransportRequest request;
    request.method = c.method;
    request.url = c.from;
    // Given to the GET rows too, so that keeps_body can be checked whatever the method.
    request.body = "payload";
    request.headers = {{"Authorization", "Bearer k"}, {"Cookie", "a=1"}, {"Content-Type", "text/plain"}};
    request.server_user = "u";
    TransportResponse got = PerformFollowingRedirects(transport, request, true);
    if (c.expect_url.empty()) {
      EXPECT_EQ(got.error, kTransportRedirectFailed) << c.location;
      // One request means that the refused target was not contacted at all.
      EXPECT_EQ(transport.seen.size(), 1u) << c.location;
      continue;
    }
    EXPECT_EQ(got.body, "done") << c.location;
    // Stops the test on a mismatch, because seen[1] is read next and would not exist after a
    // single request.
    ASSERT_EQ(transport.seen.size(), 2u) << c.location;
    const TransportRequest& next = transport.seen[1];
    EXPECT_EQ(next.method, c.next_method) << c.location;
    EXPECT_EQ(next.body, c.keeps_body ? "payload" : "") << c.location;
    bool has_auth = false, has_cookie = false, has_type = false;
    for (const auto& h : next.headers) {
      has_auth |= h.first == "Authorization";
      has_cookie |= h.first == "Cookie";
      has_type |= h.first == "Content-Type";
    }
    EXPECT_EQ(has_auth, c.keeps_credentials) << c.location;
    EXPECT_EQ(has_cookie, c.keeps_credentials) << c.location;
    // The server user counts as a credential and is dropped or kept together with the
    // Authorization and Cookie headers.
    EXPECT_EQ(next.server_user.empty(), !c.keeps_credentials) << c.location;
    // Content-Type describes the body, so it goes when the body goes, even where the credentials
    // stay, as in the 303 row.
    EXPECT_EQ(has_type, c.keeps_body) << c.location;
  }
}

}  // namespace
}  // namespace zevrin
