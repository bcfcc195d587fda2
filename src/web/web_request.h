// The one-call HTTP function: one request, the whole response body back; empty on every failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/codec.h"
#include "web/transport.h"

namespace zevrin {

// Longest response body taken in by default (chat replies, custom command answers, downloads): one
// byte more stops the transfer, and the request fails with an empty body as an interrupted one does.
inline constexpr std::size_t kReplyBodyCap = std::size_t{32} << 20;

// The optional parameters 2-19, with their defaults.
struct WebRequestOptions {
  int method = 0;                       // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT
  std::string body;                     // GBK text, sent as UTF-8
  std::optional<std::string> cookies;   // not given: no Cookie handling
  std::string* cookies_out = nullptr;
  std::string headers;                  // "Name: value" lines joined by CR LF
  std::string* headers_out = nullptr;
  int* status_out = nullptr;
  bool no_redirect = false;
  Bytes body_bytes;                     // sent instead of the body text when not empty
  std::string proxy;                    // host:port
  int timeout = 0;                      // seconds; -1 leaves the transport's own, <= 0 gives 15 s
  std::string proxy_user;
  std::string proxy_password;
  int proxy_credential_flag = 1;
  HttpTransport* request_object = nullptr;  // borrowed instead of a new one
  bool merge_cookies = true;
  bool complete_headers = true;
  bool normalise_header_names = true;
  // Beyond the optional parameters: the transport's kTransport* code of the request (0 when the whole
  // response arrived), for callers that tell a time-out from a refused connection.
  int* error_out = nullptr;
  // A sys::SteadyMs() time past which the request is stopped, however slowly bytes arrive; 0: none.
  std::int64_t deadline_ms = 0;
  // Longest body taken in; past it the request fails (kTransportResponseTooLarge). 0: no cap.
  std::size_t max_body_bytes = kReplyBodyCap;
  // Set: the final response's body (not that of a redirect being followed) goes to the sink piece by
  // piece as it arrives, on this thread, and WebRequest gives an empty body. The time-out then bounds
  // the wait for the first byte and each silence between two pieces, not the whole body.
  BodySink body_sink;
};

Bytes WebRequest(const std::string& url, const WebRequestOptions& options = {});

// The deadline `ms` milliseconds from now, for WebRequestOptions::deadline_ms.
std::int64_t DeadlineIn(std::int64_t ms);

}  // namespace zevrin
