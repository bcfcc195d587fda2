// The local peer's HTTP/1.1 server: one thread per connection, keep-alive, Content-Length and
// chunked request bodies, three framings for replies, and the record of every request.
#include "peers/local_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace zevrin::peers {

namespace {

// Serves prepared or computed HTTP replies on the loopback address and keeps a copy of the
// requests it received. The accept thread queues connections, and worker threads, added when too
// few are idle, take them and run Serve until the connection ends. Serve parses a request through
// Reader, records it, calls the observer, picks a handler through Dispatch and writes the reply.
// mutex_ guards routes, observer and records; pool_mutex_ guards the queue and the workers. Waits
// for data and timed delays run in short slices so that stopping_ ends them soon.
constexpr int kPollMs = 20;
// Line checks this when no CRLF is buffered yet, so it limits one unfinished line, not the sum of
// the headers.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// At 20 ms a poll this is 500 empty polls in a row; the count starts again with each call of More.
constexpr int kIdleConnectionMs = 10000;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

// -1 marks a character that is no hex digit; PercentDecode relies on it to leave a broken escape
// as it stands.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a query part: "a%20b+c" gives "a b c". An escape cut short or with a bad digit is copied
// as text, so "100%" stays "100%".
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

const char* Reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Buffered reading from one connection that gives up when the peer stops or the client idles.
class Reader {
 public:
  Reader(net::Socket socket, const std::atomic<bool>& stopping) : socket_(socket), stopping_(stopping) {}

  // Fills the buffer with at least one more byte; false at the end of the stream, on error or stop.
  bool More(int idle_ms) {
    int waited = 0;
    for (;;) {
      if (stopping_) return false;
      int r = net::WaitReadable(socket_, kPollMs);
      if (r < 0) return false;
      if (r == 0) {
        waited += kPollMs;
        if (waited >= idle_ms) return false;
        continue;
      }
      char chunk[16384];
      long n = net::Receive(socket_, chunk, sizeof(chunk));
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  // Gives the next line without its CRLF. A blank line is a success with an empty string, which
  // callers take as the end of the headers.
  bool Line(std::string* line, int idle_ms) {
    for (;;) {
      std::size_t end = buffer_.find("\r\n", offset_);
      if (end != std::string::npos) {
        *line = buffer_.substr(offset_, end - offset_);
        offset_ = end + 2;
        Compact();
        return true;
      }
      if (buffer_.size() - offset_ > kMaxHeaderBytes || !More(idle_ms)) return false;
    }
  }

  // Appends to out rather than replacing it, so the parts of a chunked body add up in one string.
  bool Exactly(std::size_t size, std::string* out) {
    while (buffer_.size() - offset_ < size) {
      if (!More(kIdleConnectionMs)) return false;
    }
    out->append(buffer_, offset_, size);
    offset_ += size;
    Compact();
    return true;
  }

 private:
  // Drops consumed bytes once more than 64 KiB have gathered, so that small reads do not move the
  // buffer each time.
  void Compact() {
    if (offset_ > 65536) {
      buffer_.erase(0, offset_);
      offset_ = 0;
    }
  }
  net::Socket socket_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
  // Bytes before this are consumed; those after it are unread and may already belong to the next
  // request on the connection.
  std::size_t offset_ = 0;
};

// Reads chunks until one of size 0, then drops the trailers. On false, Serve closes the connection
// without a reply.
bool ReadChunkedBody(Reader* reader, std::string* body) {
  std::string line;
  for (;;) {
    if (!reader->Line(&line, kIdleConnectionMs)) return false;
    char* end = nullptr;
    // Parsing stops at the first character that is no hex digit, so a chunk extension is passed
    // over: "1a;x" gives 26.
    unsigned long size = std::strtoul(line.c_str(), &end, 16);
    if (end == line.c_str()) return false;
    if (size == 0) {
      // Trailers up to the blank line.
      do {
        if (!reader->Line(&line, kIdleConnectionMs)) return false;
      } while (!line.empty());
      return true;
    }
    // The CRLF after the data reads as an empty line; other text there means size and data
    // disagree.
    if (!reader->Exactly(size, body) || !reader->Line(&line, kIdleConnectionMs) || !line.empty()) return false;
  }
}

}  // namespace

// Gives the first match. An absent header and an empty one look the same here; HasHeader tells
// them apart.
std::string PeerRequest::Header(std::string_view name) const {
  for (const auto& header : headers) {
    if (EqualsNoCase(header.first, name)) return header.second;
  }
  return {};
}

bool PeerRequest::HasHeader(std::string_view name) const {
  for (const auto& header : headers) {
    if (EqualsNoCase(header.first, name)) return true;
  }
  return false;
}

std::vector<std::string> PeerRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

// Splits first and decodes afterwards, so an escaped & does not cut a value: b in "a=1&b=x%26y"
// gives "x&y". The first match counts, and a name without = gives an empty string, as an absent
// one does.
std::string PeerRequest::Param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (PercentDecode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

PeerReply PeerReply::Text(std::string body, int status) {
  PeerReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

PeerReply PeerReply::Json(std::string body, int status) {
  PeerReply reply = Text(std::move(body), status);
  reply.content_type = "application/json; charset=utf-8";
  return reply;
}

PeerReply PeerReply::Png(std::string bytes) {
  PeerReply reply = Text(std::move(bytes));
  reply.content_type = "image/png";
  return reply;
}

PeerReply PeerReply::Redirect(std::string location, int status) {
  PeerReply reply = Text("", status);
  reply.redirect_to = std::move(location);
  return reply;
}

LocalPeer::LocalPeer() = default;

LocalPeer::~LocalPeer() { Stop(); }

bool LocalPeer::Start(int port) {
  if (listener_ != net::kNoSocket) return true;
  // Cleared before the thread starts; after an earlier Stop it is still true and would end
  // AcceptLoop at once.
  stopping_ = false;
  listener_ = net::ListenLoopback(port, &port_);
  if (listener_ == net::kNoSocket) return false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// Ends the acceptor first, so no connection or worker is added later, then the workers. It waits
// for running handlers, so a handler that called it would wait for itself.
void LocalPeer::Stop() {
  if (listener_ == net::kNoSocket) return;
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  net::Close(listener_);
  listener_ = net::kNoSocket;
  std::vector<std::thread> workers;
  {
    // stopping_ is set before this lock is taken, so a worker either sees it in its wait condition
    // or is already waiting when notified. The threads are joined after the lock is released, as
    // they need it to leave.
    std::lock_guard<std::mutex> lock(pool_mutex_);
    workers.swap(workers_);
    pool_wakeup_.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  for (auto& [socket, connection] : pending_) net::Close(socket);
  pending_.clear();
}

std::string LocalPeer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// A second handler for the same method and path replaces the first and keeps its place in the
// list, which decides ties in Dispatch.
void LocalPeer::On(const std::string& method, const std::string& path, PeerHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Route& route : routes_) {
    if (route.method == method && route.path == path) {
      route.handler = std::move(handler);
      return;
    }
  }
  routes_.push_back(Route{method, path, std::move(handler)});
}

void LocalPeer::On(const std::string& method, const std::string& path, PeerReply reply) {
  On(method, path, [reply](const PeerRequest&) { return reply; });
}

void LocalPeer::SetObserver(std::function<void(const PeerRequest&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<PeerRequest> LocalPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<PeerRequest> LocalPeer::RequestsTo(std::string_view path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PeerRequest> out;
  for (const PeerRequest& request : requests_) {
    if (request.path == path) out.push_back(request);
  }
  return out;
}

std::size_t LocalPeer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

PeerRequest LocalPeer::LastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.empty() ? PeerRequest() : requests_.back();
}

void LocalPeer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

void LocalPeer::AcceptLoop() {
  while (!stopping_) {
    int r = net::WaitReadable(listener_, kPollMs);
    if (r < 0) break;
    if (r == 0) continue;
    net::Socket socket = net::Accept(listener_);
    if (socket == net::kNoSocket) continue;
    int connection = ++connections_accepted_;
    std::lock_guard<std::mutex> lock(pool_mutex_);
    pending_.emplace_back(socket, connection);
    // idle_workers_ drops when a worker wakes, not when it is notified, so it is compared with the
    // queue length: one idle worker and two queued connections start one more thread.
    if (idle_workers_ < static_cast<int>(pending_.size())) workers_.emplace_back([this] { WorkerLoop(); });
    pool_wakeup_.notify_one();
  }
}

// Connections still queued at a stop are taken too; their reader gives up at once and Serve closes
// them.
void LocalPeer::WorkerLoop() {
  std::unique_lock<std::mutex> lock(pool_mutex_);
  for (;;) {
    ++idle_workers_;
    pool_wakeup_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    --idle_workers_;
    if (pending_.empty()) return;  // stopping
    auto [socket, connection] = pending_.front();
    pending_.pop_front();
    // A connection can last long; serving it under the lock would keep the acceptor from queueing
    // the next one.
    lock.unlock();
    Serve(socket, connection);
    lock.lock();
  }
}

// Sleeps in 5 ms steps; false means the peer is stopping and the caller gives up on its reply.
bool LocalPeer::SleepUnlessStopping(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !stopping_;
}

PeerReply LocalPeer::Dispatch(const PeerRequest& request) {
  PeerHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t best = 0;
    for (const Route& route : routes_) {
      if (!route.method.empty() && route.method != request.method) continue;
      bool prefix = !route.path.empty() && route.path.back() == '*';
      std::size_t score;
      if (prefix) {
        std::string stem = route.path.substr(0, route.path.size() - 1);
        if (request.path.compare(0, stem.size(), stem) != 0) continue;
        score = 1 + stem.size();
      } else {
        if (route.path != request.path) continue;
        score = 1000000;  // an exact path beats every prefix
      }
      if (!route.method.empty()) ++score;
      // Strictly greater, so on a tie the route registered first wins. The handler is copied
      // because it runs after the lock is released and may then call the peer's own methods.
      if (score > best) {
        best = score;
        handler = route.handler;
      }
    }
  }
  if (!handler) return PeerReply::Text("no handler for " + request.method + " " + request.path, 404);
  return handler(request);
}

// Closes the socket on leaving, except when a raw handler returns true and so keeps it. One round
// of the loop is one request.
void LocalPeer::Serve(net::Socket socket, int connection) {
  Reader reader(socket, stopping_);
  for (;;) {
    PeerRequest request;
    request.connection = connection;
    std::string line;
    // Blank lines before a request are tolerated.
    do {
      if (!reader.Line(&line, kIdleConnectionMs)) {
        net::Close(socket);
        return;
      }
    } while (line.empty());
    // Splits at the first and the last space, so a target with spaces stays whole. "GET /a
    // HTTP/1.1" has them at 3 and 6, which gives "/a". A line with fewer than two ends the
    // connection.
    std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) break;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = line.substr(sp2 + 1);
    std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    bool ok = true;
    for (;;) {
      if (!reader.Line(&line, kIdleConnectionMs)) {
        ok = false;
        break;
      }
      if (line.empty()) break;
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      request.headers.emplace_back(Trim(std::string_view(line).substr(0, colon)),
                                   Trim(std::string_view(line).substr(colon + 1)));
    }
    if (!ok) break;
    // Has to go out before the body is read, as a client that sent Expect may hold the body back
    // until it arrives.
    if (EqualsNoCase(request.Header("Expect"), "100-continue")) {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      net::SendAll(socket, kContinue, sizeof(kContinue) - 1);
    }
    // Chunked wins over a Content-Length. With neither, the body is empty and the bytes that
    // follow count as the next request.
    if (EqualsNoCase(request.Header("Transfer-Encoding"), "chunked")) {
      if (!ReadChunkedBody(&reader, &request.body)) break;
    } else if (request.HasHeader("Content-Length")) {
      unsigned long long length = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
      if (!reader.Exactly(static_cast<std::size_t>(length), &request.body)) break;
    }
    std::function<void(const PeerRequest&)> observer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the reply, so a request that is delayed, hung up on or left to raw is in
      // the list too, and the observer can already find it there.
      requests_.push_back(request);
      observer = observer_;
    }
    if (observer) observer(request);

    PeerReply reply = Dispatch(request);
    if (reply.delay_ms > 0 && !SleepUnlessStopping(reply.delay_ms)) break;
    if (reply.hang_up) break;
    if (reply.raw) {
      if (!reply.raw(socket, stopping_)) net::Close(socket);
      return;
    }

    std::string connection_header = request.Header("Connection");
    // HTTP/1.1 stays open unless the client says close; another version closes unless it asks for
    // keep-alive.
    bool keep_alive = request.version == "HTTP/1.1" ? !EqualsNoCase(connection_header, "close")
                                                    : EqualsNoCase(connection_header, "keep-alive");
    Framing framing = reply.framing;
    // A chunked answer needs an HTTP/1.1 client; an older one reads until the close.
    if (framing == Framing::kChunked && request.version != "HTTP/1.1") framing = Framing::kUntilClose;
    // The close is what marks the end of the body here, so the connection cannot be reused.
    if (framing == Framing::kUntilClose) keep_alive = false;
    int status = reply.status;
    if (!reply.redirect_to.empty() && (status < 300 || status > 399)) status = 302;

    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
    if (!reply.redirect_to.empty()) head += "Location: " + reply.redirect_to + "\r\n";
    for (const auto& header : reply.headers) head += header.first + ": " + header.second + "\r\n";
    std::size_t length = reply.body.size();
    if (!reply.stream.empty()) {
      length = 0;
      for (const StreamPart& part : reply.stream) length += part.bytes.size();
    }
    if (framing == Framing::kContentLength) head += "Content-Length: " + std::to_string(length) + "\r\n";
    if (framing == Framing::kChunked) head += "Transfer-Encoding: chunked\r\n";
    head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    bool sent = net::SendAll(socket, head.data(), head.size());
    // HEAD gets the headers, with the length the body would have, and no body.
    if (sent && request.method != "HEAD" && !reply.stream.empty()) {
      for (std::size_t i = 0; sent && i < reply.stream.size(); ++i) {
        const StreamPart& part = reply.stream[i];
        if (part.delay_ms > 0 && !SleepUnlessStopping(part.delay_ms)) {
          sent = false;
          break;
        }
        if (framing == Framing::kChunked) {
          if (part.bytes.empty()) continue;  // an empty chunk would end the body
          std::string size_line;
          // Builds the hex size from its last digit: 300 gives c, then 2, then 1, so "12c".
          for (std::size_t v = part.bytes.size(); v > 0; v >>= 4)
            size_line.insert(size_line.begin(), "0123456789abcdef"[v & 15]);
          size_line += "\r\n" + part.bytes + "\r\n";
          sent = net::SendAll(socket, size_line.data(), size_line.size());
        } else {
          sent = net::SendAll(socket, part.bytes.data(), part.bytes.size());
        }
        // Runs on the connection's thread with the part's index in stream; a part skipped as empty
        // gets no call.
        if (sent && reply.on_part_written) reply.on_part_written(i);
      }
      // Left out after a failed or stopped stream, so the client can tell that the body was cut
      // short.
      if (sent && framing == Framing::kChunked) sent = net::SendAll(socket, "0\r\n\r\n", 5);
    } else if (sent && request.method != "HEAD") {
      if (framing == Framing::kChunked) {
        // Large bodies go out in pieces: 150000 bytes become 65536, 65536 and 18928. An empty body
        // sends just the closing chunk.
        const std::size_t kChunk = 64 * 1024;
        for (std::size_t at = 0; sent && at < reply.body.size(); at += kChunk) {
          std::size_t n = std::min(kChunk, reply.body.size() - at);
          std::string size_line;
          for (std::size_t v = n; v > 0; v >>= 4) size_line.insert(size_line.begin(), "0123456789abcdef"[v & 15]);
          size_line += "\r\n";
          sent = net::SendAll(socket, size_line.data(), size_line.size()) &&
                 net::SendAll(socket, reply.body.data() + at, n) && net::SendAll(socket, "\r\n", 2);
        }
        if (sent) sent = net::SendAll(socket, "0\r\n\r\n", 5);
      } else {
        sent = net::SendAll(socket, reply.body.data(), reply.body.size());
      }
    }
    // On keep-alive the same Reader goes on, so bytes it has buffered for the next request are not
    // lost.
    if (!sent || !keep_alive) break;
  }
  net::Close(socket);
}

}  // namespace zevrin::peers
