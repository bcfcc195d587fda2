// The HTTP transport over libcurl: one easy handle per transport keeps its connections between
// requests; phase time-outs are emulated with the connect time-out and an idle watchdog, the overall
// deadline is curl's whole-transfer time-out.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "system/system.h"
#include "web/header_text.h"
#include "web/transport.h"

namespace zevrin {

namespace {

// What the Windows library uses when no time-outs are set.
constexpr TransportTimeouts kDefaultTimeouts{0, 60000, 30000, 30000};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
  TransportResponse* response = nullptr;
  bool in_final_headers = false;
  // Idle watchdog: the time of the last byte moved either way.
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t last_down = -1;
  curl_off_t last_up = -1;
  bool connected = false;
  int send_ms = 0;
  int receive_ms = 0;
  bool idle_timeout = false;
  std::size_t max_body = 0;
  std::size_t body_taken = 0;  // every body byte, kept or streamed, against the cap
  const BodySink* sink = nullptr;
  bool cancelled = false;
  bool too_large = false;
  CURL* handle = nullptr;
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  TransportResponse& response = *exchange->response;
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new response after a redirect or an interim 1xx answer: only the last one counts.
    response.header_lines.clear();
    response.body.clear();
    exchange->body_taken = 0;
    response.headers_received = false;
    exchange->in_final_headers = true;
  }
  // No exception may cross libcurl's C frames: running out of memory stops the transfer instead.
  try {
    response.header_lines.append(line);
  } catch (...) {
    return 0;
  }
  // Header bytes are traffic too: the idle watchdog counts them like body bytes.
  exchange->last_activity = std::chrono::steady_clock::now();
  if ((line == "\r\n" || line == "\n") && exchange->in_final_headers) {
    long status = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) response.headers_received = true;
    exchange->in_final_headers = false;
  }
  return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  Bytes& body = exchange->response->body;
  if (exchange->max_body > 0 && n > exchange->max_body - exchange->body_taken) {
    exchange->too_large = true;
    return 0;  // curl stops the transfer with a write error
  }
  exchange->body_taken += n;
  try {
    if (exchange->sink && *exchange->sink) {
      // curl writes on the calling thread: the piece goes straight on.
      TransportResponse& response = *exchange->response;
      long status = 0;
      curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
      if (!(*exchange->sink)(static_cast<int>(status), response.header_lines, std::string_view(data, n))) {
        exchange->cancelled = true;
        return 0;
      }
      return n;
    }
    body.append(data, n);
  } catch (...) {
    exchange->too_large = true;  // what did not fit in memory is treated like a body past the cap
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now) {
  (void)down_total;
  auto* exchange = static_cast<Exchange*>(user);
  auto now = std::chrono::steady_clock::now();
  if (!exchange->connected) {
    curl_off_t connect_time = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_CONNECT_TIME_T, &connect_time);
    if (connect_time <= 0) return 0;  // the connect time-out governs until then
    exchange->connected = true;
    exchange->last_activity = now;
  }
  if (down_now != exchange->last_down || up_now != exchange->last_up) {
    exchange->last_down = down_now;
    exchange->last_up = up_now;
    exchange->last_activity = now;
    return 0;
  }
  bool sending = up_total > 0 && up_now < up_total;
  int limit = sending ? exchange->send_ms : exchange->receive_ms;
  if (limit <= 0) return 0;
  if (now - exchange->last_activity > std::chrono::milliseconds(limit)) {
    exchange->idle_timeout = true;
    return 1;
  }
  return 0;
}

int MapError(CURLcode code, const Exchange& exchange) {
  if (exchange.too_large) return kTransportResponseTooLarge;
  if (exchange.cancelled) return kTransportCancelled;
  switch (code) {
    case CURLE_OK:
      return kTransportOk;
    case CURLE_COULDNT_CONNECT:
      return kTransportCannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kTransportNameNotResolved;
    case CURLE_OPERATION_TIMEDOUT:
      return kTransportTimeout;
    case CURLE_ABORTED_BY_CALLBACK:
      return exchange.idle_timeout ? kTransportTimeout : kTransportInternalError;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:  // short of Content-Length, or chunked without its last chunk
      return kTransportConnectionError;
    case CURLE_URL_MALFORMAT:
      return kTransportInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kTransportUnsupportedScheme;
    case CURLE_TOO_MANY_REDIRECTS:
      return kTransportRedirectFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return kTransportSecureFailure;
    default:
      return kTransportInternalError;
  }
}

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport() {
    GlobalInit();
    handle_ = curl_easy_init();
    if (!handle_) return;
    CURL* h = handle_;
    // Options that stay the same for every request of this transport.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  }
  ~CurlTransport() override {
    if (handle_) curl_easy_cleanup(handle_);
  }

  TransportResponse Perform(const TransportRequest& request) override {
    TransportResponse response;
    if (!handle_) {
      response.error = kTransportInternalError;
      return response;
    }
    Exchange exchange;
    exchange.response = &response;
    exchange.handle = handle_;
    TransportTimeouts timeouts = request.timeouts.value_or(kDefaultTimeouts);
    exchange.send_ms = timeouts.send_ms;
    exchange.receive_ms = timeouts.receive_ms;
    exchange.max_body = request.max_body_bytes;
    exchange.sink = &request.body_sink;
    long whole_ms = 0;  // curl's default: no limit
    if (request.deadline_ms > 0) {
      const std::int64_t left = request.deadline_ms - sys::SteadyMs();
      if (left <= 0) {
        response.error = kTransportTimeout;
        return response;
      }
      whole_ms = left > 0x7fffffff ? 0x7fffffffL : static_cast<long>(left);
    }

    // No curl_easy_reset between requests (it leaks the cookie engine's file list): every option that
    // a request may change is set here each time, NULL or 0 giving back curl's default.
    CURL* h = handle_;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                     request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, whole_ms);
    curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.c_str());  // "" also ignores proxy variables
    bool proxy_auth = !request.proxy_user.empty();
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_auth ? request.proxy_user.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_auth ? request.proxy_password.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    bool server_auth = !request.server_user.empty();
    curl_easy_setopt(h, CURLOPT_USERNAME, server_auth ? request.server_user.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_PASSWORD, server_auth ? request.server_password.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.empty() ? nullptr : request.user_agent.c_str());
    // curl's connect time-out covers name resolution too; the longer of the two phases bounds both.
    long connect_ms = std::max(timeouts.resolve_ms, timeouts.connect_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);

    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);  // also clears a previous body and HEAD
    if (request.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
      if (request.method != "POST" || request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      }
      if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      }
    }

    curl_slist* list = nullptr;
    bool has_content_type = false;
    for (const auto& header : request.headers) {
      std::string line = header.first + (header.second.empty() ? ";" : ": " + header.second);
      list = curl_slist_append(list, line.c_str());
      if (header_text::EqualsNoCase(header.first, "Content-Type")) has_content_type = true;
    }
    // curl would add a form Content-Type and "Expect: 100-continue" on its own; the caller decides.
    if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);

    CURLcode code = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.error = MapError(code, exchange);
    if (response.error == kTransportOk) response.headers_received = true;
    if (!response.headers_received) response.status = 0;
    return response;
  }

 private:
  CURL* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpTransport> NewPlatformTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace zevrin
