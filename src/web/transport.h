// The HTTP transport port: one request and its whole response over the platform's HTTP library
// (libcurl on POSIX, WinHTTP on Windows). Behaviour above it (defaults, headers, cookies, redirects)
// is portable: a transport never follows a redirect and keeps no cookies of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/codec.h"

namespace zevrin {

// Failure codes use the WinHTTP numbers on every platform so that callers test one vocabulary.
inline constexpr int kTransportOk = 0;
// A phase's time-out ran out, or the request's deadline passed, whatever phase it was in.
inline constexpr int kTransportTimeout = 12002;
inline constexpr int kTransportInternalError = 12004;
inline constexpr int kTransportInvalidUrl = 12005;
inline constexpr int kTransportUnsupportedScheme = 12006;
inline constexpr int kTransportNameNotResolved = 12007;
inline constexpr int kTransportCannotConnect = 12029;
inline constexpr int kTransportConnectionError = 12030;
inline constexpr int kTransportRedirectFailed = 12156;
inline constexpr int kTransportSecureFailure = 12175;
// The body passed the request's cap; the transfer was stopped.
inline constexpr int kTransportResponseTooLarge = 12184;
// The request's body sink asked to stop.
inline constexpr int kTransportCancelled = 12017;

struct TransportTimeouts {
  int resolve_ms = 0;
  int connect_ms = 0;
  int send_ms = 0;
  int receive_ms = 0;
};

// Streaming: one piece of the response body as it arrived, with the response's status and raw header
// lines (as TransportResponse has them). Called on the thread that called Perform, in order, only for
// a final response (status 200 or more); a platform that reads on a worker hands the pieces over to
// the caller. Returning false stops the transfer with kTransportCancelled.
using BodySink = std::function<bool(int status, std::string_view header_lines, std::string_view piece)>;

struct TransportRequest {
  std::string method = "GET";
  std::string url;  // absolute, ASCII (non-ASCII already percent-encoded)
  std::vector<std::pair<std::string, std::string>> headers;  // wire bytes, in order
  Bytes body;
  std::string user_agent;                     // empty: the library's own
  std::optional<TransportTimeouts> timeouts;  // not given: the platform's defaults
  std::string proxy;                          // host:port; empty: no proxy at all
  std::string proxy_user;
  std::string proxy_password;
  std::string server_user;  // credentials for the server itself (Basic)
  std::string server_password;
  bool http10 = false;
  // sys::SteadyMs() time past which the call returns kTransportTimeout, in every phase; 0: none.
  std::int64_t deadline_ms = 0;
  // Body bytes taken in at most; one more stops the transfer with kTransportResponseTooLarge. 0: none.
  std::size_t max_body_bytes = 0;
  // Set: the body goes to the sink piece by piece as it arrives and the response's body stays empty;
  // the cap counts every piece. The receive time-out then bounds each silence between two pieces.
  BodySink body_sink;
};

struct TransportResponse {
  // kTransport* code; 0 only when the whole response arrived: a body short of its Content-Length or
  // a chunked body without its last chunk is kTransportConnectionError.
  int error = kTransportOk;
  bool headers_received = false;  // true when status and headers came in, even if the body broke off
  int status = 0;
  std::string header_lines;  // raw: status line, then header lines, each ended by CR LF, then CR LF
  Bytes body;
};

// One transport object keeps its connections open between requests (keep-alive, by host and port).
// Not for use by two threads at once.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual TransportResponse Perform(const TransportRequest& request) = 0;
};

// The platform's transport (transport_posix.cpp / transport_win32.cpp).
std::unique_ptr<HttpTransport> NewPlatformTransport();

// Every transport the web client makes comes from here. Tests replace the factory to inject faults
// or record requests; an empty function restores the platform's. Returns the previous factory.
using HttpTransportFactory = std::function<std::unique_ptr<HttpTransport>()>;
// Tests only: every body cap the web client applies is divided by `divisor` (1 restores them), so
// that a test passes a cap without sending megabytes. Returns the previous divisor.
std::size_t SetBodyCapDivisorForTest(std::size_t divisor);
// A body cap as the web client applies it (0 stays 0: no cap).
std::size_t EffectiveBodyCap(std::size_t cap);
HttpTransportFactory SetHttpTransportFactory(HttpTransportFactory factory);
std::unique_ptr<HttpTransport> NewHttpTransport();

}  // namespace zevrin
