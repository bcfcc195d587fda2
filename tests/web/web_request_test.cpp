// The one-call request against the in-process peer: methods, header completion and names, cookies,
// failures, time-outs, redirects, bodies and the proxy header.
#include "web/web_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "peers/local_peer.h"
#include "support/gbk_print.h"
#include "web/transport.h"
#include "web/transport_fakes.h"

namespace zevrin {
namespace {

using peers::Framing;
using peers::LocalPeer;
using peers::PeerReply;
using peers::PeerRequest;
using testing::G;

// Drives WebRequest with one option changed at a time and checks the returned body, the values
// written through the out pointers, and the request that the peer received. The fixture's peer
// answers "/echo" for any method, and tests add rules for other paths. Where the peer cannot show
// the point, such as time-out values or an attempt that never left, a scripted transport factory
// is installed and its log is read instead. Options objects are often reused within a test, so
// later calls keep the settings made earlier.
class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.Start());
    peer_.On("", "/echo", PeerReply::Text("ok"));
  }
  LocalPeer peer_;
};

// Indexes 0 to 5 select a method, and anything outside that range, negative ones included, falls
// back to GET.
TEST_F(WebRequestTest, MethodIndexPicksTheMethodAndOutOfRangeIsGet) {
  const struct {
    int index;
    const char* method;
  } cases[] = {{0, "GET"}, {1, "POST"}, {2, "HEAD"}, {3, "PUT"}, {4, "OPTIONS"},
               {5, "DELETE"}, {9, "GET"}, {-3, "GET"}, {8, "GET"}};
  for (const auto& c : cases) {
    WebRequestOptions options;
    options.method = c.index;
    int status = 0;
    options.status_out = &status;
    Bytes body = WebRequest(peer_.Url("/echo"), options);
    EXPECT_EQ(peer_.LastRequest().method, c.method) << "index " << c.index;
    EXPECT_EQ(status, 200) << "index " << c.index;
    // The answer to HEAD carries no body, so index 2 expects an empty string although the rule
    // says "ok".
    EXPECT_EQ(body, std::string(c.index == 2 ? "" : "ok")) << "index " << c.index;
  }
}

// The caller's own header is kept and the missing ones are added around it. The Referer is the
// requested URL itself, query included.
TEST_F(WebRequestTest, CompletionAddsTheMissingDefaultHeaders) {
  WebRequestOptions options;
  options.headers = "X-Api-Key: secret-1";
  std::string url = peer_.Url("/echo?q=1");
  EXPECT_EQ(WebRequest(url, options), "ok");
  PeerRequest got = peer_.LastRequest();
  EXPECT_EQ(got.Header("X-Api-Key"), "secret-1");
  EXPECT_EQ(got.Header("Accept"), "*/*");
  EXPECT_EQ(got.Header("Referer"), url);
  EXPECT_EQ(got.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(got.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  EXPECT_FALSE(got.HasHeader("Content-Type"));  // a GET gets none
}

TEST_F(WebRequestTest, PostContentTypeIsFoundWhateverItsCase) {
  WebRequestOptions options;
  options.method = 1;
  options.headers = "content-type: application/json";
  options.body = "{}";
  WebRequest(peer_.Url("/echo"), options);
  PeerRequest got = peer_.LastRequest();
  int content_types = 0;
  // Walks the whole list, because a lookup by name would not show a second Content-Type sent
  // beside the caller's.
  for (const auto& header : got.headers) {
    if (header.first == "Content-Type") ++content_types;
    EXPECT_NE(header.first, "content-type");
  }
  EXPECT_EQ(content_types, 1);
  EXPECT_EQ(got.Header("Content-Type"), "application/json");

  // Without the caller's line the same POST falls back to the form type, so the default fills a
  // gap and does not override.
  options.headers.clear();
  WebRequest(peer_.Url("/echo"), options);
  EXPECT_EQ(peer_.LastRequest().Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(WebRequestTest, HeaderNamesAreCapitalisedAndLinesWithoutColonDropped) {
  WebRequestOptions options;
  // The first and third lines test the capitalising, the second has no colon and must vanish. The
  // lower-case "accept" must also be recognised as Accept, or completion would add a second one.
  options.headers = "x-my-header: v1\r\nno colon here\r\naccept: text/html\r\nX-EMPTY:";
  WebRequest(peer_.Url("/echo"), options);
  PeerRequest got = peer_.LastRequest();
  std::vector<std::string> names = got.HeaderNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "X-My-Header"), names.end());
  EXPECT_EQ(got.Header("X-My-Header"), "v1");
  EXPECT_EQ(got.Header("Accept"), "text/html");  // present already: not completed
  EXPECT_EQ(std::find(names.begin(), names.end(), "no colon here"), names.end());

  // With both switches off the names leave exactly as written and no default such as Referer is
  // added.
  options.normalise_header_names = false;
  options.complete_headers = false;
  options.headers = "x-my-header: v2";
  WebRequest(peer_.Url("/echo"), options);
  names = peer_.LastRequest().HeaderNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "x-my-header"), names.end());
  EXPECT_FALSE(peer_.LastRequest().HasHeader("Referer"));
}

// Merging starts from the cookies of the answer and appends the caller's that were not replaced:
// b=3 displaces b=2, a=1 is kept, and c is left out because its value is "deleted". Without
// merging, the extracted cookies come back as they are, c=deleted included.
TEST_F(WebRequestTest, CookiesAreSentExtractedAndMerged) {
  PeerReply reply = PeerReply::Text("ok");
  reply.headers = {{"Set-Cookie", "b=3; path=/"}, {"Set-Cookie", "c=deleted; path=/"}, {"Set-Cookie", "d=4"}};
  peer_.On("GET", "/cookies", reply);

  WebRequestOptions options;
  options.cookies = "a=1; b=2";
  std::string cookies_out, headers_out;
  options.cookies_out = &cookies_out;
  options.headers_out = &headers_out;
  EXPECT_EQ(WebRequest(peer_.Url("/cookies"), options), "ok");
  EXPECT_EQ(peer_.LastRequest().Header("Cookie"), "a=1; b=2");
  EXPECT_EQ(cookies_out, "b=3; a=1");
  // The header text holds the raw lines, so d=4 shows up here although it is not among the
  // extracted cookies.
  EXPECT_NE(headers_out.find("Set-Cookie: d=4"), std::string::npos);
  EXPECT_NE(headers_out.find("\r\n"), std::string::npos);
  // The status line is not part of the header text; the status travels only through status_out.
  EXPECT_NE(headers_out.substr(0, 5), "HTTP/");

  options.merge_cookies = false;
  WebRequest(peer_.Url("/cookies"), options);
  EXPECT_EQ(cookies_out, "b=3; c=deleted");

  // A "Cookie:" label in front of a pair is stripped whatever its case, so the pairs can be pasted
  // from a header line.
  options.cookies = "Cookie: x=1; COOKIE:y=2";
  WebRequest(peer_.Url("/cookies"), options);
  EXPECT_EQ(peer_.LastRequest().Header("Cookie"), "x=1; y=2");

  // The option can be absent altogether, and then no Cookie header is sent.
  options.cookies.reset();
  WebRequest(peer_.Url("/cookies"), options);
  EXPECT_FALSE(peer_.LastRequest().HasHeader("Cookie"));
}

TEST_F(WebRequestTest, FailuresGiveAnEmptyBodyAndZeroStatus) {
  LocalPeer closed;
  ASSERT_TRUE(closed.Start());
  std::string unreachable = closed.Url("/gone");
  closed.Stop();

  // One URL for each way to fail: a closed port, text that is no URL, a scheme other than http,
  // and a missing host.
  const std::string urls[] = {unreachable, "not a url", "ftp://127.0.0.1/x", "http:///nohost"};
  for (const std::string& url : urls) {
    WebRequestOptions options;
    // The out values start with something other than the expected result, so the test sees that a
    // failure overwrites them rather than leaving old data in place.
    int status = 99;
    std::string headers = "stale";
    options.status_out = &status;
    options.headers_out = &headers;
    options.timeout = 2;
    EXPECT_EQ(WebRequest(url, options), "") << url;
    EXPECT_EQ(status, 0) << url;
    EXPECT_EQ(headers, "") << url;
  }
}

TEST_F(WebRequestTest, ErrorStatusStillGivesTheBody) {
  peer_.On("GET", "/missing", PeerReply::Text("not here", 404));
  int status = 0;
  WebRequestOptions options;
  options.status_out = &status;
  EXPECT_EQ(WebRequest(peer_.Url("/missing"), options), "not here");
  EXPECT_EQ(status, 404);
}

TEST_F(WebRequestTest, SlowServerEndsInTheTimeOut) {
  PeerReply slow = PeerReply::Text("late");
  // The answer comes after 2.5 seconds while the request waits for one, so the time-out has to end
  // it. The result looks like any other failure: empty body, status 0.
  slow.delay_ms = 2500;
  peer_.On("GET", "/slow", slow);
  WebRequestOptions options;
  options.timeout = 1;
  int status = 99;
  options.status_out = &status;
  EXPECT_EQ(WebRequest(peer_.Url("/slow"), options), "");
  EXPECT_EQ(status, 0);
}

// Seconds become milliseconds, so 20 gives 20000. Zero and negative values mean 15000, except -1,
// which sets no time-outs at all. 3000000 seconds would be 3000000000 ms, more than an int's
// 2147483647, and is held at that limit.
TEST_F(WebRequestTest, TimeOutValueGoesToAllFourPhases) {
  auto log = std::make_shared<testing::TransportLog>();
  testing::ScopedTransportFactory seam(testing::ScriptedFactory(log));
  const struct {
    int seconds;
    int expected_ms;  // -1: none set
  } cases[] = {{20, 20000}, {0, 15000}, {-5, 15000}, {-1, -1},
               // past what milliseconds can hold in an int: the longest wait, not a wrapped one
               {3000000, std::numeric_limits<int>::max()}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}};
  for (const auto& c : cases) {
    WebRequestOptions options;
    options.timeout = c.seconds;
    WebRequest(peer_.Url("/echo"), options);
    // Fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(log->requests.empty());
    const TransportRequest& sent = log->requests.back();
    if (c.expected_ms < 0) {
      EXPECT_FALSE(sent.timeouts.has_value());
    } else {
      ASSERT_TRUE(sent.timeouts.has_value()) << c.seconds;
      EXPECT_EQ(sent.timeouts->resolve_ms, c.expected_ms);
      EXPECT_EQ(sent.timeouts->connect_ms, c.expected_ms);
      EXPECT_EQ(sent.timeouts->send_ms, c.expected_ms);
      EXPECT_EQ(sent.timeouts->receive_ms, c.expected_ms);
    }
  }
}

// Only the first attempt is scripted to fail, so a retry would reach the peer and return "ok". The
// empty body and the single log entry show that there was none.
TEST_F(WebRequestTest, KeepAliveLineIsNotSetAndNoRetryHappens) {
  auto log = std::make_shared<testing::TransportLog>();
  log->failures_left = 1;
  log->failure_code = kTransportCannotConnect;
  testing::ScopedTransportFactory seam(testing::ScriptedFactory(log));
  WebRequestOptions options;
  options.headers = "Connection: keep-alive\r\nX-A: 1";
  EXPECT_EQ(WebRequest(peer_.Url("/echo"), options), "");  // the one attempt failed
  ASSERT_EQ(log->requests.size(), 1u);
  EXPECT_EQ(peer_.RequestCount(), 0u);
  bool has_a = false;
  // Read from the log because the request never got to the peer. The Connection line must be gone
  // while its neighbour X-A stays.
  for (const auto& header : log->requests[0].headers) {
    EXPECT_NE(header.first, "Connection");
    if (header.first == "X-A") has_a = true;
  }
  EXPECT_TRUE(has_a);
}

TEST_F(WebRequestTest, RedirectsAreFollowedUnlessTurnedOff) {
  peer_.On("GET", "/final", PeerReply::Text("arrived"));
  PeerReply moved = PeerReply::Redirect(peer_.Url("/final"));
  // The redirect has a body of its own, so the test can tell which of the two answers was
  // returned.
  moved.body = "moved";
  peer_.On("GET", "/old", moved);
  int status = 0;
  WebRequestOptions options;
  options.status_out = &status;
  EXPECT_EQ(WebRequest(peer_.Url("/old"), options), "arrived");
  EXPECT_EQ(status, 200);

  // With redirects off the caller gets the 302 itself, status and body, and has to follow the
  // location on its own.
  options.no_redirect = true;
  EXPECT_EQ(WebRequest(peer_.Url("/old"), options), "moved");
  EXPECT_EQ(status, 302);
}

TEST_F(WebRequestTest, BodyWithoutContentLengthIsReadCompletely) {
  std::string big(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  // Neither framing announces a length: one ends with a last chunk, the other when the server
  // closes the connection. The client must read on to that end to get all three megabytes.
  for (Framing framing : {Framing::kChunked, Framing::kUntilClose}) {
    PeerReply reply = PeerReply::Text(big);
    reply.framing = framing;
    peer_.On("GET", "/big", reply);
    Bytes body = WebRequest(peer_.Url("/big"));
    EXPECT_EQ(body.size(), big.size());
    EXPECT_TRUE(body == big);
  }
}

// Text in body is taken as GBK and converted to UTF-8, while body_bytes is sent untouched. In the
// second call both are set, and the bytes win.
TEST_F(WebRequestTest, TextBodyLeavesAsUtf8AndBytesGoAsTheyAre) {
  WebRequestOptions options;
  options.method = 1;
  options.body = G(u8"你好，世界");
  WebRequest(peer_.Url("/echo"), options);
  EXPECT_EQ(peer_.LastRequest().body, u8"你好，世界");

  // The explicit length is needed because the first byte is zero and would end the string at once.
  options.body_bytes = std::string("\x00\xff\x01", 3);
  WebRequest(peer_.Url("/echo"), options);
  EXPECT_EQ(peer_.LastRequest().body, std::string("\x00\xff\x01", 3));
}

TEST_F(WebRequestTest, ProxyGetsTheRequestAndTheBasicCredentials) {
  peer_.On("", "*", PeerReply::Text("via proxy"));
  WebRequestOptions options;
  options.proxy = "127.0.0.1:" + std::to_string(peer_.Port());
  options.proxy_user = "user";
  options.proxy_password = "pass";
  // Names under "invalid" are reserved and never resolve, so this answer can only have come
  // through the proxy.
  EXPECT_EQ(WebRequest("http://far.example.invalid/page", options), "via proxy");
  PeerRequest got = peer_.LastRequest();
  // A proxy is sent the full URL as the request target rather than just the path, so the host
  // appears in it.
  EXPECT_NE(got.target.find("far.example.invalid"), std::string::npos);
  EXPECT_EQ(got.target.substr(got.target.size() - 5), "/page");
  // The credentials are the Base64 form of "user:pass".
  EXPECT_EQ(got.Header("Proxy-Authorization"), "Basic dXNlcjpwYXNz");

  // The user name decides: with it empty no credentials are sent, although the password is still
  // set.
  options.proxy_user.clear();
  WebRequest("http://far.example.invalid/page", options);
  EXPECT_FALSE(peer_.LastRequest().HasHeader("Proxy-Authorization"));
}

}  // namespace
}  // namespace zevrin
