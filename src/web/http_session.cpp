// The stateful HTTP client: default agent and time-outs, scheme fix, add-if-new default headers,
// retries on connection failures, redirects, a capped body read once and kept, an overall deadline.
#include "web/http_session.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "system/system.h"
#include "web/header_text.h"
#include "web/redirects.h"
#include "web/transport.h"
#include "web/url.h"
#include "web/web_request.h"

namespace zevrin {

namespace {

// Holds one request at a time and its answer in a State that lasts as long as the session, so the
// transport can reuse its connection. OpenRequest has to succeed before a send; it settles URL and
// method and drops the previous answer. SendBytes then performs the request through
// PerformFollowingRedirects and stores the answer, which the Response methods and StatusCode read
// without touching the network. DownloadUrl shares none of this state and makes its own transport
// for one GET.
constexpr const char* kSessionAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
// Resolve, connect, send and receive limits in milliseconds. The receive limit equals
// kSessionTimeLimitMs, so under the default deadline the session's clock runs out no later than
// this phase.
constexpr TransportTimeouts kSessionTimeouts{10000, 15000, 120000, 300000};
constexpr const char* kDownloadAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && header_text::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The Content-Length of raw response headers; -1 when there is none.
long long ContentLength(const std::string& raw_headers) {
  for (const std::string& line : header_text::SplitLines(raw_headers)) {
    if (StartsWithNoCase(line, "Content-Length:")) {
      std::string value = header_text::TrimBlanks(std::string_view(line).substr(15));
      // Without this test strtoll would read an empty value as 0, which ResponseBytes takes to
      // mean that there is no body.
      if (value.empty()) return -1;
      char* end = nullptr;
      long long length = std::strtoll(value.c_str(), &end, 10);
      if (*end != '\0' || length < 0) return -1;
      return length;
    }
  }
  return -1;
}

}  // namespace

struct HttpSession::State {
  std::unique_ptr<HttpTransport> transport;
  std::string host;
  int port = 0;
  std::string url;
  bool https = false;
  bool is_post = false;
  bool request_open = false;
  std::string method;
  std::string wire_url;
  std::vector<std::pair<std::string, std::string>> headers;
  bool add_default_headers = true;
  bool follow_redirects = true;
  TransportTimeouts timeouts = kSessionTimeouts;
  std::int64_t deadline_ms = 0;

  bool response_arrived = false;
  int status = 0;
  std::string response_headers;
  Bytes body;
  long long content_length = -1;

  // Runs before each send as well as on opening, so a failed send leaves status 0 and no body, not
  // an earlier answer. content_length goes to -1 because 0 makes ResponseBytes give nothing.
  void ResetResponse() {
    response_arrived = false;
    status = 0;
    response_headers.clear();
    body.clear();
    content_length = -1;
  }

  void AddIfNew(const char* name, const char* value) {
    for (const auto& header : headers) {
      if (header_text::EqualsNoCase(header.first, name)) return;
    }
    headers.emplace_back(name, value);
  }
};

HttpSession::HttpSession() : state_(std::make_unique<State>()) {
  state_->transport = NewHttpTransport();
  state_->deadline_ms = sys::SteadyMs() + kSessionTimeLimitMs;
}

// Defined here because unique_ptr needs the complete State to delete it.
HttpSession::~HttpSession() = default;

bool HttpSession::OpenRequest(std::string_view method, std::string_view url) {
  State& s = *state_;
  if (!s.transport) return false;
  std::string fixed(url);
  if (!(fixed.size() >= 8 && StartsWithNoCase(fixed, "https://")) && !StartsWithNoCase(fixed, "http://")) {
    fixed = "http://" + fixed;
  }
  s.url = fixed;
  // Crack the wire form so that a non-ASCII path is already percent-encoded.
  std::optional<UrlParts> parts = CrackUrl(WireUrl(fixed));
  if (!parts) return false;
  s.ResetResponse();
  s.request_open = false;
  s.headers.clear();
  // The transport keeps one connection per host and port and reuses it for the next request there.
  s.host = parts->host;
  s.port = parts->port;
  s.https = parts->https;
  s.method = header_text::AsciiLower(method);
  // Upper case throughout, so that "post" meets the case-sensitive tests for "POST" here and in
  // PerformFollowingRedirects.
  for (char& c : s.method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (s.method.empty()) s.method = "GET";
  s.is_post = s.add_default_headers && s.method == "POST";
  s.wire_url = JoinUrl(*parts);
  s.request_open = true;
  return true;
}

bool HttpSession::SendText(std::string_view body, int retries) { return SendBytes(body, retries); }

bool HttpSession::SendBytes(std::string_view body, int retries) {
  State& s = *state_;
  if (!s.request_open || !s.transport) return false;
  s.ResetResponse();
  if (s.add_default_headers) {
    s.AddIfNew("Accept", "*/*");
    s.AddIfNew("Accept-Language", "zh-cn");
    s.AddIfNew("Cache-Control", "no-cache");
    if (s.is_post || !body.empty()) s.AddIfNew("Content-Type", "application/x-www-form-urlencoded");
  }
  TransportRequest request;
  request.method = s.method;
  request.url = s.wire_url;
  request.headers = s.headers;
  request.body = Bytes(body);
  request.user_agent = kSessionAgent;
  request.timeouts = s.timeouts;
  request.deadline_ms = s.deadline_ms;
  request.max_body_bytes = EffectiveBodyCap(kReplyBodyCap);

  const int attempts = 1 + (retries > 0 ? retries : 0);
  TransportResponse response;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // `request` is copied into the call, so each attempt starts again from the original URL,
    // method and body, whatever a redirect changed. The deadline is a point in time and so spans
    // all attempts.
    response = PerformFollowingRedirects(*s.transport, request, s.follow_redirects);
    // Any answer ends the attempts, even one whose body broke off. Without one, only the two
    // connection errors are tried again; a time-out or a failed redirect gives up at once.
    if (response.headers_received) break;
    if (response.error != kTransportCannotConnect && response.error != kTransportConnectionError) return false;
  }
  if (!response.headers_received) return false;
  s.response_arrived = true;
  s.status = response.status;
  s.response_headers = std::move(response.header_lines);
  s.content_length = ContentLength(s.response_headers);
  // A body that broke off, or passed the cap, is no answer: half a JSON text or picture helps nobody.
  if (response.error == kTransportOk) s.body = std::move(response.body);
  // True means that status and headers came in; after a broken or oversized body the caller sees
  // true with an empty body.
  return true;
}

Bytes HttpSession::ResponseBytes() {
  const State& s = *state_;
  // A length of -1, none stated or none readable, still gives the body.
  if (!s.request_open || !s.response_arrived || s.content_length == 0) return {};
  return s.body;
}

std::string HttpSession::ResponseText() { return Utf8ToGbk(ResponseBytes()); }

int HttpSession::StatusCode() const { return state_->status; }

std::string HttpSession::ResponseHeaders() const { return state_->response_headers; }

std::int64_t HttpSession::Deadline() const { return state_->deadline_ms; }

// Takes effect from the next send, which copies it into its request; 0 lifts the limit.
void HttpSession::SetDeadline(std::int64_t steady_ms) { state_->deadline_ms = steady_ms; }

Bytes DownloadUrl(const std::string& url, std::int64_t deadline_ms) {
  std::string wire = WireUrl(url);
  if (!CrackUrl(wire)) return {};
  std::unique_ptr<HttpTransport> transport = NewHttpTransport();
  if (!transport) return {};
  TransportRequest request;
  request.url = wire;
  request.http10 = true;
  request.user_agent = kDownloadAgent;
  request.headers = {{"Accept", "*/*"}, {"Pragma", "no-cache"}, {"Cache-Control", "no-cache"}};
  request.deadline_ms = deadline_ms > 0 ? deadline_ms : sys::SteadyMs() + kSessionTimeLimitMs;
  request.max_body_bytes = EffectiveBodyCap(kReplyBodyCap);
  TransportResponse response = PerformFollowingRedirects(*transport, std::move(request), true);
  // Only transport errors count here: the body of a 404 page comes back like that of a 200.
  if (response.error != kTransportOk) return {};
  return response.body;
}

}  // namespace zevrin
