// The stateful HTTP client and the plain download against the in-process peer: scheme fix, paths,
// methods, default headers, connection reuse, retries, redirects and body reading.
#include "web/http_session.h"

#include <gtest/gtest.h>

#include <string>

#include "peers/local_peer.h"
#include "support/gbk_print.h"
#include "web/transport_fakes.h"

namespace zevrin {
namespace {

using peers::Framing;
using peers::LocalPeer;
using peers::PeerReply;
using peers::PeerRequest;
using testing::G;
using testing::Gbk;

class HttpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a peer
    // that has no port.
    ASSERT_TRUE(peer_.Start());
    // The empty method together with "*" answers any request. Rules that a test adds later for one
    // path win over it there.
    peer_.On("", "*", PeerReply::Text("ok"));
  }
  // "127.0.0.1:<port>" without any scheme.
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(peer_.Port()); }
  LocalPeer peer_;
};

// A bare host and port gets the http scheme, the scheme's case does not matter, and the method is
// sent in capitals with empty meaning GET. Without a path the peer sees "/": "?only=query" right
// after the port arrives as path "/" and query "only=query". The fragment is not sent.
TEST_F(HttpSessionTest, SchemeFixPathAndMethod) {
  const struct {
    const char* method;
    std::string url;
    const char* sent_method;
    const char* path;
    const char* query;
  } cases[] = {
      {"", HostPort() + "/a/b?x=1", "GET", "/a/b", "x=1"},
      {"post", "http://" + HostPort(), "POST", "/", ""},
      {"Put", "HTTP://" + HostPort() + "?only=query", "PUT", "/", "only=query"},
      {"get", HostPort() + "/p#fragment", "GET", "/p", ""},
  };
  for (const auto& c : cases) {
    // A new session for each row, so that no open connection or earlier answer carries over into
    // the next one.
    HttpSession session;
    ASSERT_TRUE(session.OpenRequest(c.method, c.url)) << c.url;
    ASSERT_TRUE(session.SendText("")) << c.url;
    EXPECT_EQ(session.ResponseBytes(), "ok");
    PeerRequest got = peer_.LastRequest();
    EXPECT_EQ(got.method, c.sent_method) << c.url;
    EXPECT_EQ(got.path, c.path) << c.url;
    EXPECT_EQ(got.query, c.query) << c.url;
  }
}

// SendText needs a request that was opened successfully. It fails on a fresh session, and again
// after two rejected URLs, one without a host and one whose port is not a number.
TEST_F(HttpSessionTest, BadUrlsAndSendingWithoutRequestFail) {
  HttpSession session;
  EXPECT_FALSE(session.SendText("x"));
  EXPECT_FALSE(session.OpenRequest("GET", "http://"));
  EXPECT_FALSE(session.OpenRequest("GET", "http://host:notaport/"));
  EXPECT_FALSE(session.SendText("x"));
  EXPECT_EQ(session.ResponseBytes(), "");
  EXPECT_EQ(peer_.RequestCount(), 0u);
}

// The form content type goes out when there is a body or when the method is POST. So GET with
// "a=1" and POST with an empty body carry it, while GET and DELETE without a body do not.
TEST_F(HttpSessionTest, DefaultHeadersAndTheFormContentType) {
  const struct {
    const char* method;
    const char* body;
    bool form;
  } cases[] = {{"GET", "", false}, {"GET", "a=1", true}, {"POST", "", true}, {"DELETE", "", false}};
  for (const auto& c : cases) {
    HttpSession session;
    ASSERT_TRUE(session.OpenRequest(c.method, peer_.Url("/h")));
    ASSERT_TRUE(session.SendText(c.body));
    PeerRequest got = peer_.LastRequest();
    EXPECT_EQ(got.Header("Accept"), "*/*");
    EXPECT_EQ(got.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(got.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(got.Header("User-Agent"), "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)");
    EXPECT_EQ(got.HasHeader("Content-Type"), c.form) << c.method << " " << c.body;
    if (c.form) {
      EXPECT_EQ(got.Header("Content-Type"), "application/x-www-form-urlencoded");
    }
    EXPECT_EQ(got.body, c.body);
  }
}

// The session does not convert in the same way in both directions: the GBK request text leaves
// byte for byte, while the UTF-8 answer is turned into GBK by ResponseText and left as received by
// ResponseBytes.
TEST_F(HttpSessionTest, BodyTextGoesAsGbkAndResponseTextComesFromUtf8) {
  peer_.On("POST", "/gbk", PeerReply::Text(u8"晴 25°C，微风"));
  HttpSession session;
  ASSERT_TRUE(session.OpenRequest("POST", peer_.Url("/gbk")));
  ASSERT_TRUE(session.SendText(G(u8"城市=北京")));
  EXPECT_EQ(peer_.LastRequest().body, G(u8"城市=北京"));
  EXPECT_EQ(Gbk{session.ResponseText()}, Gbk{G(u8"晴 25°C，微风")});
  EXPECT_EQ(session.ResponseBytes(), u8"晴 25°C，微风");  // kept for a second read
  EXPECT_EQ(session.StatusCode(), 200);
  EXPECT_NE(session.ResponseHeaders().find("Content-Length: "), std::string::npos);
}

TEST_F(HttpSessionTest, ConnectionIsReusedForTheSameHostAndPort) {
  HttpSession session;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(session.OpenRequest("GET", peer_.Url("/again")));
    ASSERT_TRUE(session.SendText(""));
    EXPECT_EQ(session.ResponseBytes(), "ok");
  }
  std::vector<PeerRequest> got = peer_.Requests();
  ASSERT_EQ(got.size(), 3u);
  // The peer numbers its connections, so equal numbers mean that the three requests shared one
  // socket.
  EXPECT_EQ(got[0].connection, got[1].connection);
  EXPECT_EQ(got[1].connection, got[2].connection);

  // A second peer has another port on the same address. Getting "other" back shows that the
  // session did not send this request down the connection it already had open.
  LocalPeer other;
  ASSERT_TRUE(other.Start());
  other.On("", "*", PeerReply::Text("other"));
  ASSERT_TRUE(session.OpenRequest("GET", other.Url("/x")));
  ASSERT_TRUE(session.SendText(""));
  EXPECT_EQ(session.ResponseBytes(), "other");
}

// With a retryable code the attempts are one plus the retries used: two failures with two retries
// make three attempts and succeed, two failures with one retry stop after two. A time-out ends at
// the first attempt even with three retries left.
TEST_F(HttpSessionTest, OnlyConnectionFailuresAreRetried) {
  const struct {
    int code;
    int failures;
    int retries;
    bool ok;
    std::size_t attempts;
  } cases[] = {
      {kTransportCannotConnect, 2, 2, true, 3},
      {kTransportConnectionError, 1, 1, true, 2},
      {kTransportCannotConnect, 2, 1, false, 2},
      {kTransportTimeout, 1, 3, false, 1},
      {kTransportCannotConnect, 1, 0, false, 1},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<testing::TransportLog>();
    log->failures_left = c.failures;
    log->failure_code = c.code;
    // Declared before the session, so the session is destroyed first and the previous factory
    // comes back at the end of each pass.
    testing::ScopedTransportFactory seam(testing::ScriptedFactory(log));
    // The peer lives through all rows, so successes of earlier rows would otherwise be counted in
    // this one.
    peer_.ClearRequests();
    HttpSession session;
    ASSERT_TRUE(session.OpenRequest("GET", peer_.Url("/retry")));
    EXPECT_EQ(session.SendText("", c.retries), c.ok) << c.code << " retries " << c.retries;
    // The log counts each attempt, including those that failed before reaching the peer; the peer
    // itself sees at most the last one.
    EXPECT_EQ(log->requests.size(), c.attempts) << c.code << " retries " << c.retries;
    EXPECT_EQ(session.ResponseBytes(), c.ok ? "ok" : "");
    EXPECT_EQ(peer_.RequestCount(), c.ok ? 1u : 0u);
  }
}

TEST_F(HttpSessionTest, UnreachableHostFailsAfterItsRetries) {
  LocalPeer closed;
  ASSERT_TRUE(closed.Start());
  std::string url = closed.Url("/gone");
  // Starting and stopping a peer yields a port on which nothing listens any more.
  closed.Stop();
  HttpSession session;
  ASSERT_TRUE(session.OpenRequest("GET", url));
  EXPECT_FALSE(session.SendText("", 1));
  EXPECT_EQ(session.ResponseBytes(), "");
  EXPECT_EQ(session.StatusCode(), 0);
}

TEST_F(HttpSessionTest, RedirectIsFollowedAndLongBodiesAreReadWhole) {
  // The odd 17 bytes make the length 3145745, so a reader working in blocks of a power of two ends
  // on a partly filled one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which does not line up with power-of-two blocks, so a
  // lost or doubled block changes the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  PeerReply chunked = PeerReply::Text(big);
  chunked.framing = Framing::kChunked;
  peer_.On("GET", "/big", chunked);
  peer_.On("GET", "/to-big", PeerReply::Redirect("/big"));
  peer_.On("GET", "/empty", PeerReply::Text(""));

  HttpSession session;
  ASSERT_TRUE(session.OpenRequest("GET", peer_.Url("/to-big")));
  ASSERT_TRUE(session.SendText(""));
  EXPECT_EQ(session.StatusCode(), 200);
  Bytes body = session.ResponseBytes();
  EXPECT_EQ(body.size(), big.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both megabyte strings on a failure.
  EXPECT_TRUE(body == big);

  // The same session goes on with an empty answer, which must replace the large body rather than
  // leave it readable.
  ASSERT_TRUE(session.OpenRequest("GET", peer_.Url("/empty")));
  ASSERT_TRUE(session.SendText(""));
  EXPECT_EQ(session.ResponseBytes(), "");
  EXPECT_EQ(session.StatusCode(), 200);
}

// An error status is still an answer: SendText returns true, and only StatusCode tells the 500
// from a success.
TEST_F(HttpSessionTest, ErrorStatusBodyIsRead) {
  peer_.On("GET", "/bad", PeerReply::Json("{\"error\":1}", 500));
  HttpSession session;
  ASSERT_TRUE(session.OpenRequest("GET", peer_.Url("/bad")));
  ASSERT_TRUE(session.SendText(""));
  EXPECT_EQ(session.StatusCode(), 500);
  EXPECT_EQ(session.ResponseText(), "{\"error\":1}");
}

TEST_F(HttpSessionTest, DownloadIsAPlainOldGet) {
  std::string png = peers::SamplePng(7);
  peer_.On("GET", "/pic.png", PeerReply::Png(png));
  // The URL ends in a bare "?", yet the peer finds the rule for "/pic.png", since it matches on
  // the path alone.
  EXPECT_TRUE(DownloadUrl(peer_.Url("/pic.png?")) == png);
  PeerRequest got = peer_.LastRequest();
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.version, "HTTP/1.0");
  EXPECT_EQ(got.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
  EXPECT_EQ(got.Header("Accept"), "*/*");
  EXPECT_EQ(got.Header("Cache-Control"), "no-cache");

  LocalPeer closed;
  ASSERT_TRUE(closed.Start());
  std::string gone = closed.Url("/pic.png");
  closed.Stop();
  // A refused connection and a URL that cannot be parsed look the same to the caller: both give an
  // empty string.
  EXPECT_EQ(DownloadUrl(gone), "");
  EXPECT_EQ(DownloadUrl("no scheme/pic.png"), "");
}

}  // namespace
}  // namespace zevrin
