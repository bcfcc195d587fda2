// The one-call HTTP function: parameter defaults, header completion and name rewriting, cookies in
// and out, redirects, all above the transport so that both targets behave alike.
#include "web/web_request.h"

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "formats/gbk_text.h"
#include "system/system.h"
#include "web/header_text.h"
#include "web/redirects.h"
#include "web/transport.h"
#include "web/url.h"

namespace zevrin {

namespace {

// The position is the value of `options.method`. WebRequest relies on POST being 1 and on 7 being
// the last index, so a change of order or length must be matched there.
constexpr const char* kMethods[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
// Handed to CompleteHeaders for the header text, whereas kObjectAgent travels in the request's
// separate `user_agent` field.
constexpr const char* kCompletionAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// What the platform's request object calls itself when no User-Agent header is set.
constexpr const char* kObjectAgent = "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";

// Standard Base64 with padding, three bytes to four characters: "a:b" gives "YTpi". The casts to
// unsigned char keep bytes from 0x80 up from being sign-extended into the neighbouring bits.
std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two characters and "==", two bytes give three and "=": "M" becomes
  // "TQ==", "Ma" becomes "TWE=".
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Sets a request header the way the request object does: a header of the same name is replaced.
void SetHeader(std::vector<std::pair<std::string, std::string>>* headers, const std::string& name,
               const std::string& value) {
  if (name.empty()) return;  // the platform refuses a nameless header
  for (auto& header : *headers) {
    if (header_text::EqualsNoCase(header.first, name)) {
      header.second = value;
      return;
    }
  }
  headers->emplace_back(name, value);
}

// Splits at the first colon, so a value may hold colons itself, as a URL does. A line without a
// colon gives an empty name, which SetHeader then ignores.
void SplitHeaderLine(std::string_view line, std::string* name, std::string* value) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    name->clear();
    value->clear();
    return;
  }
  *name = header_text::TrimBlanks(line.substr(0, colon));
  *value = header_text::TrimBlanks(line.substr(colon + 1));
}

// Searches a lowered copy but cuts from the original, so the values keep their case; this needs
// both strings to have the same length. Every hit goes, not just a leading one: "Cookie: a=1;
// cookie: b=2" becomes " a=1;  b=2", blanks included.
std::string RemoveCookiePrefixes(const std::string& cookies) {
  std::string lower = header_text::AsciiLower(cookies);
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t hit = gbk::Find(lower, "cookie:", from);
    if (hit == std::string::npos) break;
    out.append(cookies, from, hit - from);
    from = hit + 7;
  }
  out.append(cookies, from, std::string::npos);
  return out;
}

void WriteFailure(const WebRequestOptions& options) {
  if (options.status_out) *options.status_out = 0;
  if (options.headers_out) options.headers_out->clear();
}

}  // namespace

Bytes WebRequest(const std::string& url, const WebRequestOptions& options) {
  int method_index = options.method;
  if (method_index < 0 || method_index > 7) method_index = 0;
  const std::string method = kMethods[method_index];

  std::unique_ptr<HttpTransport> own;
  HttpTransport* transport = options.request_object;
  if (!transport) {
    own = NewHttpTransport();
    transport = own.get();
  }
  if (!transport) {
    if (options.error_out) *options.error_out = kTransportInternalError;
    return {};
  }

  TransportRequest request;
  request.method = method;
  request.user_agent = kObjectAgent;
  if (options.timeout != -1) {
    // Seconds past what an int of milliseconds holds wait as long as possible instead of wrapping.
    constexpr int kLongestSeconds = std::numeric_limits<int>::max() / 1000;
    int ms = options.timeout <= 0               ? 15000
             : options.timeout > kLongestSeconds ? std::numeric_limits<int>::max()
                                                 : options.timeout * 1000;
    request.timeouts = TransportTimeouts{ms, ms, ms, ms};
  }
  request.proxy = options.proxy;
  request.deadline_ms = options.deadline_ms;
  request.max_body_bytes = EffectiveBodyCap(options.max_body_bytes);
  request.body_sink = options.body_sink;

  std::string headers = options.headers;
  if (options.complete_headers) {
    headers = header_text::CompleteHeaders(headers, url, method_index == 1, kCompletionAgent);
  }
  if (options.normalise_header_names) headers = header_text::NormaliseHeaderNames(headers);

  std::vector<std::pair<std::string, std::string>> set;
  if (!options.proxy.empty() && !options.proxy_user.empty()) {
    if (options.proxy_credential_flag == 1) {
      request.proxy_user = options.proxy_user;
      request.proxy_password = options.proxy_password;
      SetHeader(&set, "Proxy-Authorization",
                "Basic " + Base64(options.proxy_user + ":" + options.proxy_password));
    } else {
      request.server_user = options.proxy_user;
      request.server_password = options.proxy_password;
    }
  }
  if (options.cookies) {
    std::string cookies = *options.cookies;
    if (!cookies.empty()) cookies = RemoveCookiePrefixes(cookies);
    SetHeader(&set, "Cookie", cookies);
  }
  std::string name, value;
  if (headers.find("\r\n") == std::string::npos) {
    SplitHeaderLine(headers, &name, &value);
    SetHeader(&set, name, value);
  } else {
    for (const std::string& line : header_text::SplitLines(headers)) {
      if (line.empty()) continue;
      SplitHeaderLine(line, &name, &value);
      if (name == "Connection" && value == "keep-alive") continue;
      SetHeader(&set, name, value);
    }
  }
  // Header texts are GBK inside; the wire carries UTF-8 like the body.
  for (auto& header : set) request.headers.emplace_back(GbkToUtf8(header.first), GbkToUtf8(header.second));

  request.body = options.body_bytes.empty() ? GbkToUtf8(options.body) : options.body_bytes;

  TransportResponse response;
  if (CrackUrl(url)) {
    request.url = WireUrl(url);
    response = PerformFollowingRedirects(*transport, std::move(request), !options.no_redirect);
  } else {
    response.error = kTransportInvalidUrl;
  }
  const bool ok = response.error == kTransportOk;
  if (!ok) {
    response.status = 0;
    response.header_lines.clear();
    response.body.clear();
  }

  if (options.error_out) *options.error_out = response.error;
  if (options.status_out) *options.status_out = response.status;
  if (options.headers_out) *options.headers_out = header_text::HeaderLinesOnly(response.header_lines);
  if (options.cookies_out) {
    std::string received = header_text::CookiesFromHeaders(response.header_lines);
    if (options.merge_cookies && options.cookies) {
      *options.cookies_out = header_text::MergeCookies(*options.cookies, received);
    } else {
      *options.cookies_out = received;
    }
  }
  if (!ok) WriteFailure(options);
  return response.body;
}

// Gives a point on the steady clock that the transports compare with, not a duration, so it has to
// be computed anew for each request: DeadlineIn(5000) expires five seconds after this call,
// however late the request starts.
std::int64_t DeadlineIn(std::int64_t ms) { return sys::SteadyMs() + ms; }

}  // namespace zevrin
