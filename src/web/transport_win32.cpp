// The HTTP transport over WinHTTP: one session handle per transport (no system proxy) and one
// connect handle kept for the current host and port, so keep-alive connections are reused. WinHTTP's
// own redirects and cookies are off. The overall deadline shortens every blocking call's time-out,
// and a request with a deadline runs its blocking calls on a thread of its own that the caller stops
// waiting for when the deadline passes: WinHTTP bounds each receive only, so a reply that drips in
// would hold the caller far past it. A streamed body is read as it arrives; from that thread its
// pieces are handed over to the caller, which alone calls the sink.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "system/system.h"
#include "web/header_text.h"
#include "web/transport.h"
#include "web/url.h"

namespace zevrin {

namespace {

std::wstring Wide(std::string_view utf8) {
  std::u16string u16 = Utf8ToUtf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string Narrow(const wchar_t* text, std::size_t length) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// WinHTTP's code of the last failure in the shared vocabulary: Wine passes some socket errors on
// as they are, and every TLS failure counts as one.
int LastError() {
  DWORD error = GetLastError();
  switch (error) {
    case 0: return kTransportInternalError;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN: return kTransportConnectionError;
    case WSAETIMEDOUT: return kTransportTimeout;
    case WSAECONNREFUSED: return kTransportCannotConnect;
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA: return kTransportNameNotResolved;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return kTransportSecureFailure;
    default: return static_cast<int>(error);
  }
}

// What WinHTTP uses when no time-outs are set.
constexpr TransportTimeouts kDefaultTimeouts{0, 60000, 30000, 30000};

// Milliseconds left before the deadline (at least 1 while it has not passed); 0 once it has passed,
// -1 without a deadline.
std::int64_t MsLeft(std::int64_t deadline_ms) {
  if (deadline_ms <= 0) return -1;
  std::int64_t left = deadline_ms - sys::SteadyMs();
  return left > 0 ? left : 0;
}

// A phase time-out cut to the time left (0 means "no limit" to WinHTTP).
int Clamp(int phase_ms, std::int64_t left) {
  if (left < 0) return phase_ms;
  std::int64_t capped = phase_ms <= 0 ? left : std::min<std::int64_t>(phase_ms, left);
  return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(capped, 1), 0x7fffffff));
}

// Wine's WinHTTP writes a request's headers and then its body in two sends, on a socket with Nagle's
// algorithm on and no option to turn it off: on a kept-alive connection the server's delayed
// acknowledgement of the headers holds the body back about 40 ms. A fresh connection is acknowledged
// at once, and over plain http its handshake costs far less than that; over TLS a handshake costs
// more than the stall, so https keeps its connections.
bool SendsHeadersApart() {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HINTERNET h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void Reset(HINTERNET h = nullptr) {
    if (h_) WinHttpCloseHandle(h_);
    h_ = h;
  }
  HINTERNET get() const { return h_; }
  HINTERNET release() {
    HINTERNET h = h_;
    h_ = nullptr;
    return h;
  }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_ = nullptr;
};

// Where a streamed body goes as it is read: false stops the transfer with kTransportCancelled. The
// response carries the status and header lines by then.
using PieceTaker = std::function<bool(const TransportResponse& response, std::string& piece)>;

// Largest piece read at once: a stream hands out what has arrived, a whole body in steps of this.
constexpr DWORD kLargestRead = 64 * 1024;

// The blocking part of one exchange: send, wait for the response, read it. With a taker the body goes
// there piece by piece and the response's body stays empty.
int Transfer(HINTERNET req, const TransportRequest& request, const TransportTimeouts& t, TransportResponse* response,
             const PieceTaker& take) {
  const std::int64_t deadline = request.deadline_ms;
  DWORD length = static_cast<DWORD>(request.body.size());
  LPVOID data = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
  if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0)) {
    return LastError();
  }
  if (!WinHttpReceiveResponse(req, nullptr)) return LastError();

  DWORD status = 0, size = sizeof(status);
  if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return LastError();
  }
  response->status = static_cast<int>(status);
  size = 0;
  WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (size > 0) {
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, &raw[0],
                            &size, WINHTTP_NO_HEADER_INDEX)) {
      response->header_lines = Narrow(raw.data(), size / sizeof(wchar_t));
    }
  }
  response->headers_received = true;

  // Only what has arrived is read: a read larger than that waits until its buffer is full or the body
  // ends, which would hold a stream's pieces back.
  std::size_t taken = 0;  // every body byte, kept or streamed, against the cap
  std::string piece;
  for (;;) {
    if (deadline > 0) {
      std::int64_t left = MsLeft(deadline);
      if (left == 0) return kTransportTimeout;
      DWORD wait = static_cast<DWORD>(Clamp(t.receive_ms, left));
      WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof(wait));
    }
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req, &available)) return LastError();
    if (available == 0) break;
    available = std::min(available, kLargestRead);
    if (request.max_body_bytes > 0 && available > request.max_body_bytes - taken) {
      return kTransportResponseTooLarge;
    }
    // A whole body is read straight into place; a streamed piece on its own, for the taker.
    std::string& into = take ? piece : response->body;
    const std::size_t at = take ? 0 : into.size();
    into.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(req, &into[at], available, &read)) {
      into.resize(at);
      return LastError();
    }
    into.resize(at + read);
    if (read == 0) break;
    taken += read;
    if (take && !take(*response, piece)) return kTransportCancelled;
  }
  // WinHTTP ends the data quietly when the connection closes early; a body short of its
  // Content-Length is an interrupted transfer.
  if (request.method != "HEAD" && status >= 200 && status != 204 && status != 304) {
    DWORD expected = 0;
    size = sizeof(expected);
    if (WinHttpQueryHeaders(req, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &expected, &size, WINHTTP_NO_HEADER_INDEX) &&
        taken < expected) {
      return kTransportConnectionError;
    }
  }
  return kTransportOk;
}

// One request's blocking part on a thread of its own. The caller and the thread share this, so that
// whichever finishes last frees it: a caller that stopped waiting leaves the thread to end by
// itself, within the per-phase time-outs, and close its request handle. A streamed body's pieces
// queue here for the caller, which hands them to the sink on its own thread: the sink may call into
// the host, which only the thread the host called may do.
struct Job {
  HINTERNET request = nullptr;
  TransportRequest wire;  // the copy the thread reads (the body must outlive the caller); no sink
  bool streamed = false;
  TransportTimeouts timeouts;
  TransportResponse response;  // the thread's own until `finished`
  HANDLE wake = nullptr;       // auto-reset: a piece was queued, or the transfer finished
  HMODULE module = nullptr;    // held while the thread runs: the host may unload the plug-in meanwhile

  std::mutex mutex;  // guards what follows
  std::deque<std::string> pieces;
  bool head_known = false;  // the response whose pieces are queued: its status and header lines
  int status = 0;
  std::string header_lines;
  bool finished = false;
  int error = kTransportInternalError;
  bool abandoned = false;  // the caller stopped waiting: nothing more is queued

  ~Job() {
    if (request) WinHttpCloseHandle(request);
    if (wake) CloseHandle(wake);
  }
};

void RunJob(const std::shared_ptr<Job>& job) {
  PieceTaker queue;
  if (job->streamed) {
    queue = [&job](const TransportResponse& response, std::string& piece) {
      {
        std::lock_guard<std::mutex> lock(job->mutex);
        if (job->abandoned) return false;
        if (!job->head_known) {
          job->head_known = true;
          job->status = response.status;
          job->header_lines = response.header_lines;
        }
        job->pieces.push_back(std::move(piece));
      }
      SetEvent(job->wake);
      return true;
    };
  }
  int error = kTransportInternalError;
  try {
    error = Transfer(job->request, job->wire, job->timeouts, &job->response, queue);
  } catch (const std::bad_alloc&) {
    error = kTransportResponseTooLarge;  // what did not fit in memory counts as a body past the cap
  }
  WinHttpCloseHandle(job->request);
  job->request = nullptr;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    job->error = error;
    job->finished = true;
  }
  SetEvent(job->wake);
}

DWORD WINAPI JobThread(void* arg) {
  auto* owned = static_cast<std::shared_ptr<Job>*>(arg);
  HMODULE module = (*owned)->module;
  RunJob(*owned);
  delete owned;
  // The last thing this thread does in the plug-in's code is to let it go.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

// Marks the job abandoned when the caller leaves for any reason (deadline, a sink that said stop or
// threw): the thread then queues nothing more and ends at its next piece or time-out.
class AbandonOnExit {
 public:
  explicit AbandonOnExit(Job& job) : job_(job) {}
  ~AbandonOnExit() {
    std::lock_guard<std::mutex> lock(job_.mutex);
    job_.abandoned = true;
    job_.pieces.clear();
  }
  AbandonOnExit(const AbandonOnExit&) = delete;
  AbandonOnExit& operator=(const AbandonOnExit&) = delete;

 private:
  Job& job_;
};

// Transfer(), ended for the caller at the deadline whatever phase it is in; a streamed body's pieces
// reach the sink on the calling thread as the job thread reads them.
int TransferBefore(std::int64_t deadline, Handle& req, const TransportRequest& request, const TransportTimeouts& t,
                   TransportResponse* response, const PieceTaker& take) {
  auto job = std::make_shared<Job>();
  job->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!job->wake ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&JobThread),
                          &job->module)) {
    return Transfer(req.get(), request, t, response, take);
  }
  job->wire = request;
  // The sink belongs to the caller: the thread never calls it, nor ends its copy.
  job->wire.body_sink = nullptr;
  job->streamed = static_cast<bool>(take);
  job->timeouts = t;
  job->request = req.release();
  auto* arg = new std::shared_ptr<Job>(job);
  HANDLE thread = CreateThread(nullptr, 0, &JobThread, arg, 0, nullptr);
  if (!thread) {
    delete arg;
    FreeLibrary(job->module);
    return Transfer(job->request, job->wire, t, response, take);
  }
  CloseHandle(thread);
  AbandonOnExit leave(*job);
  std::deque<std::string> pieces;
  TransportResponse head;  // the status and header lines the pieces came with
  for (;;) {
    const std::int64_t left = MsLeft(deadline);
    if (left == 0 ||
        WaitForSingleObject(job->wake, static_cast<DWORD>(std::min<std::int64_t>(left, 0x7ffffffe))) != WAIT_OBJECT_0) {
      if (head.headers_received) *response = std::move(head);
      return kTransportTimeout;
    }
    bool finished = false;
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      pieces.swap(job->pieces);
      finished = job->finished;
      if (!head.headers_received && job->head_known) {
        head.headers_received = true;
        head.status = job->status;
        head.header_lines = job->header_lines;
      }
    }
    for (std::string& piece : pieces) {
      if (!take(head, piece)) {
        *response = std::move(head);
        return kTransportCancelled;
      }
    }
    pieces.clear();
    if (finished) {
      *response = std::move(job->response);
      std::lock_guard<std::mutex> lock(job->mutex);
      return job->error;
    }
  }
}

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport() {
    session_.Reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  }
  ~WinHttpTransport() override {
    connect_.Reset();
    proxy_session_.Reset();
    session_.Reset();
  }

  TransportResponse Perform(const TransportRequest& request) override {
    TransportResponse response;
    response.error = Exchange(request, &response);
    if (!response.headers_received) response.status = 0;
    return response;
  }

 private:
  int Exchange(const TransportRequest& request, TransportResponse* response) {
    std::optional<UrlParts> parts = CrackUrl(request.url);
    if (!parts) return kTransportInvalidUrl;
    HINTERNET session = SessionFor(request.proxy);
    if (!session) return LastError();
    if (!connect_ || parts->host != host_ || parts->port != port_ || request.proxy != connect_proxy_) {
      connect_.Reset(WinHttpConnect(session, Wide(parts->host).c_str(), static_cast<INTERNET_PORT>(parts->port), 0));
      host_ = parts->host;
      port_ = parts->port;
      connect_proxy_ = request.proxy;
      if (!connect_) return LastError();
    }
    Handle req(WinHttpOpenRequest(connect_.get(), Wide(request.method).c_str(), Wide(parts->object).c_str(),
                                  request.http10 ? L"HTTP/1.0" : nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, parts->https ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return LastError();

    const std::int64_t deadline = request.deadline_ms;
    if (MsLeft(deadline) == 0) return kTransportTimeout;
    const TransportTimeouts t = request.timeouts.value_or(kDefaultTimeouts);
    if (request.timeouts || deadline > 0) {
      std::int64_t left = MsLeft(deadline);
      if (!WinHttpSetTimeouts(req.get(), Clamp(t.resolve_ms, left), Clamp(t.connect_ms, left),
                              Clamp(t.send_ms, left), Clamp(t.receive_ms, left))) {
        return LastError();
      }
      // Waiting for the response headers has a time-out of its own; it follows the receive phase.
      DWORD wait = static_cast<DWORD>(Clamp(t.receive_ms, left));
      WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof(wait));
    }
    if (!request.proxy_user.empty()) {
      std::wstring user = Wide(request.proxy_user), password = Wide(request.proxy_password);
      WinHttpSetOption(req.get(), WINHTTP_OPTION_PROXY_USERNAME, &user[0], static_cast<DWORD>(user.size()));
      WinHttpSetOption(req.get(), WINHTTP_OPTION_PROXY_PASSWORD, &password[0],
                       static_cast<DWORD>(password.size()));
    }
    if (!request.server_user.empty()) {
      std::wstring user = Wide(request.server_user), password = Wide(request.server_password);
      WinHttpSetOption(req.get(), WINHTTP_OPTION_USERNAME, &user[0], static_cast<DWORD>(user.size()));
      WinHttpSetOption(req.get(), WINHTTP_OPTION_PASSWORD, &password[0], static_cast<DWORD>(password.size()));
    }
    // Redirects are followed above the transport, which also decides which cookies go along.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    if (!parts->https && !request.body.empty() && SendsHeadersApart()) features |= WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));

    bool has_agent = false;
    for (const auto& header : request.headers) {
      if (header_text::EqualsNoCase(header.first, "User-Agent")) has_agent = true;
    }
    auto add_header = [&](const std::string& name, const std::string& value) {
      std::wstring line = Wide(name + ": " + value);
      // REPLACE with an empty value would delete the header instead of sending it empty.
      DWORD flags = value.empty() ? WINHTTP_ADDREQ_FLAG_ADD : (WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
      return WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(line.size()), flags) != FALSE;
    };
    if (!has_agent && !request.user_agent.empty() && !add_header("User-Agent", request.user_agent)) {
      return LastError();
    }
    for (const auto& header : request.headers) {
      if (!add_header(header.first, header.second)) return LastError();
    }

    PieceTaker take;
    if (request.body_sink) {
      take = [&request](const TransportResponse& head, std::string& piece) {
        return request.body_sink(head.status, head.header_lines, piece);
      };
    }
    if (deadline <= 0) return Transfer(req.get(), request, t, response, take);
    return TransferBefore(deadline, req, request, t, response, take);
  }
  // A request through a proxy gets a session of its own opened for that proxy: the per-request proxy
  // option is not honoured everywhere (Wine ignores it).
  HINTERNET SessionFor(const std::string& proxy) {
    if (proxy.empty()) return session_.get();
    if (!proxy_session_ || proxy != proxy_name_) {
      connect_.Reset();
      proxy_session_.Reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, Wide(proxy).c_str(),
                                       WINHTTP_NO_PROXY_BYPASS, 0));
      proxy_name_ = proxy;
    }
    return proxy_session_.get();
  }

  Handle session_;
  Handle proxy_session_;
  std::string proxy_name_;
  Handle connect_;
  std::string connect_proxy_;
  std::string host_;
  int port_ = 0;
};

}  // namespace

std::unique_ptr<HttpTransport> NewPlatformTransport() { return std::make_unique<WinHttpTransport>(); }

}  // namespace zevrin
