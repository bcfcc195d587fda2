// Text rules below the one-call request and the URL cracking shared by both transports.
#include "web/header_text.h"

#include <gtest/gtest.h>

#include "support/gbk_print.h"
#include "web/url.h"

namespace zevrin {
namespace {

using testing::G;

// In the merged text the received pairs come first, followed by the sent pairs whose names were
// not received again. In the first row b=3 replaces b=2 and moves ahead of a=1, while c, received
// with the value "deleted", is left out.
TEST(HeaderTextTest, CookieMerge) {
  const struct {
    const char* sent;
    const char* received;
    const char* merged;
  } cases[] = {
      {"a=1; b=2", "b=3; c=deleted", "b=3; a=1"},
      {"a=1;", "", "a=1"},                  // a trailing ";" still ends a pair
      {"  a=1; a=1 ", "x=9", "x=9; a=1"},   // repeats collapse
      {"", "c=deleted", ""},
      {"flag; b=2", "b=5", "b=5; flag"},    // a pair without "=" is named by itself
      {"B=1", "b=2", "b=2; B=1"},           // names compare case-sensitively
  };
  for (const auto& c : cases) {
    EXPECT_EQ(header_text::MergeCookies(c.sent, c.received), c.merged) << c.sent << " + " << c.received;
  }
}

TEST(HeaderTextTest, SetCookieExtraction) {
  // The four lines differ on purpose. Case and a missing space after the colon don't matter, and
  // the space after "abc" is trimmed. The d=4 line has no ";" after its pair and yields nothing,
  // and X-Set-Cookie doesn't match on its tail.
  std::string raw =
      "HTTP/1.1 200 OK\r\nSET-COOKIE: sid=abc ; HttpOnly\r\nSet-Cookie: d=4\r\nset-cookie:e=5;path=/\r\n"
      "X-Set-Cookie: f=6; path=/\r\n\r\n";
  EXPECT_EQ(header_text::CookiesFromHeaders(raw), "sid=abc; e=5");
  // The status line and the closing blank line go; the header lines keep their case and inner
  // spacing.
  EXPECT_EQ(header_text::HeaderLinesOnly(raw),
            "SET-COOKIE: sid=abc ; HttpOnly\r\nSet-Cookie: d=4\r\nset-cookie:e=5;path=/\r\nX-Set-Cookie: f=6; path=/");
}

TEST(HeaderTextTest, NamesAndCompletionIgnoreGbkTrailBytes) {
  // Letters after a hyphen are raised in the name but not in the value a-b. The blank line and the
  // colonless "plain" disappear.
  EXPECT_EQ(header_text::NormaliseHeaderNames("x-my-header: a-b\r\n\r\nplain\r\ncontent--type:v"),
            "X-My-Header: a-b\r\nContent--Type:v");
  // A value that holds "accept:" counts as having the header, as the search is over the whole text.
  std::string completed = header_text::CompleteHeaders("X-Note: accept:none", "http://u/", false, "agent");
  EXPECT_EQ(completed.find("\r\nAccept: */*"), std::string::npos);
  EXPECT_NE(completed.find("\r\nUser-Agent: agent"), std::string::npos);
  // The name is already in normal form, so the text must come back byte for byte, two-byte
  // characters included.
  std::string gbk = G(u8"X-名字: 值");
  EXPECT_EQ(header_text::NormaliseHeaderNames(gbk), gbk);
}

// The scheme matches in any case while the host keeps its own; user info, fragment and IPv6
// brackets are dropped. Ports 0 and 99999 are refused.
TEST(UrlTest, Cracking) {
  const struct {
    const char* url;
    bool ok;
    bool https;
    const char* host;
    int port;
    const char* object;
  } cases[] = {
      {"http://example.com", true, false, "example.com", 80, "/"},
      {"HTTPS://Example.com:8443/a/b?c=d#frag", true, true, "Example.com", 8443, "/a/b?c=d"},
      {"http://h?x=1", true, false, "h", 80, "/?x=1"},
      {"http://user:pw@h:81/p", true, false, "h", 81, "/p"},
      {"http://[::1]:9000/v6", true, false, "::1", 9000, "/v6"},
      {"http://h:0/", false, false, "", 0, ""},
      {"http://h:99999/", false, false, "", 0, ""},
      {"http://:80/", false, false, "", 0, ""},
      {"ftp://h/", false, false, "", 0, ""},
      {"example.com/x", false, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    auto parts = CrackUrl(c.url);
    ASSERT_EQ(parts.has_value(), c.ok) << c.url;
    // Refused rows have no parts to compare; their remaining columns are fillers.
    if (!parts) continue;
    EXPECT_EQ(parts->https, c.https) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
    EXPECT_EQ(parts->port, c.port) << c.url;
    EXPECT_EQ(parts->object, c.object) << c.url;
  }
  // The GBK path is converted to UTF-8 before escaping, so two characters become six escapes,
  // while "?" and "=" stay as they are.
  EXPECT_EQ(WireUrl(G(u8"http://h/搜索?q=a b\"")), "http://h/%E6%90%9C%E7%B4%A2?q=a%20b%22");
}

}  // namespace
}  // namespace zevrin
