// An in-process HTTP/1.1 server on 127.0.0.1 for tests: handlers per method and path answer from a
// script, every request is recorded, and ready-made modes play the services the plug-in talks to.
// Everything on the wire and in these structures is UTF-8.
#pragma once

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "peers/peer_socket.h"

namespace zevrin::peers {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct PeerRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;    // after "?", raw
  std::string version;  // "HTTP/1.1"
  HeaderList headers;   // in the order received
  std::string body;     // de-chunked
  int connection = 0;   // which accepted connection carried it (1, 2, ...)

  // First header of that name (letter case ignored); empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Header names in the order received.
  std::vector<std::string> HeaderNames() const;
  // A query parameter, percent-decoded; empty when absent.
  std::string Param(std::string_view name) const;
};

enum class Framing {
  kContentLength,
  kChunked,     // Transfer-Encoding: chunked, no Content-Length
  kUntilClose,  // neither: the body ends when the connection closes
};

// One part of a streamed body: written after waiting `delay_ms` since the previous part (or the
// headers), as it is, in one send.
struct StreamPart {
  int delay_ms = 0;
  std::string bytes;
};

struct PeerReply {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";  // empty: no Content-Type
  HeaderList headers;  // extra headers; a name may repeat (several Set-Cookie lines)
  std::string body;
  int delay_ms = 0;           // wait before answering
  std::string redirect_to;    // sets Location (and 302 unless the status is already 3xx)
  Framing framing = Framing::kContentLength;
  bool hang_up = false;       // close the connection without any answer
  // When set, writes the whole answer itself (status line, headers, body; peer_hostile.h makes
  // misbehaving ones); the connection is closed after it unless it returns true (closed already).
  std::function<bool(net::Socket, const std::atomic<bool>& stopping)> raw;
  // When not empty, the body is these parts, each written at its time (`body` is not used): chunked
  // gives each part a chunk, until-close writes them bare, content-length announces their sum.
  std::vector<StreamPart> stream;
  // Called on the serving thread just after part i was written (a test notes when it left).
  std::function<void(std::size_t i)> on_part_written;

  static PeerReply Text(std::string body, int status = 200);
  static PeerReply Json(std::string body, int status = 200);
  static PeerReply Png(std::string bytes);
  static PeerReply Redirect(std::string location, int status = 302);
};

using PeerHandler = std::function<PeerReply(const PeerRequest&)>;

// One message of a chat-completions request.
struct ChatMessage {
  std::string role;
  std::string content;
};

struct ChatCall {
  const PeerRequest* request = nullptr;
  bool valid = false;  // the body was JSON with a "messages" array
  std::string model;
  std::vector<ChatMessage> messages;
  // The content of the last "user" message; empty when none.
  std::string LastUserMessage() const;
};

// Computes the assistant's answer text (UTF-8) for a chat call.
using ChatAnswerer = std::function<std::string(const ChatCall&)>;

// The standard deterministic answer: quotes the last user message and counts the earlier user and
// assistant messages.
std::string FriendlyChatAnswer(const ChatCall& call);
// A chat-completions answer body with choices[0].message.content = content.
std::string ChatCompletionJson(std::string_view content);
// The same with a `usage` object, as real endpoints send it.
struct ReplyTokens {
  long long prompt = 0;
  long long completion = 0;
};
std::string ChatCompletionJson(std::string_view content, ReplyTokens tokens);
// What the served answers report: the UTF-8 bytes of the request's message contents and of the answer.
ReplyTokens TokensOf(const ChatCall& call, std::string_view answer);
// A served answer to the call: the answer text with its tokens.
std::string ServedChatJson(const ChatCall& call, const ChatAnswerer& answerer);
// A streamed chat-completions answer (text/event-stream, as OpenAI writes it): a role chunk, one chunk
// per delta, a finish chunk, a usage chunk without choices when `tokens` is given, then [DONE]. Each
// event is one part; the first waits `first_delay_ms`, every later one `gap_ms`.
struct StreamedAnswer {
  std::vector<std::string> deltas;  // UTF-8 pieces of the content, in order
  int first_delay_ms = 0;
  int gap_ms = 0;
  bool with_usage = true;
  ReplyTokens tokens{};
  std::string finish_reason = "stop";
};
std::vector<StreamPart> ChatStreamParts(const StreamedAnswer& answer);
// A reply that streams those parts (until the connection closes unless `framing` says otherwise).
PeerReply ChatStreamReply(const StreamedAnswer& answer, Framing framing = Framing::kUntilClose);
// A request body that asks for a stream ("stream": true).
bool WantsStream(const PeerRequest& request);
// An answer cut as a model streams it: after each clause end and run of line breaks, and every
// `most_characters` characters within a long clause; never inside a UTF-8 character. The pieces join
// to the answer.
std::vector<std::string> StreamDeltas(std::string_view answer, int most_characters = 8);

// Reads a chat-completions request body.
ChatCall ParseChatCall(const PeerRequest& request);

// The cloud-note view answer with note_list[0].html_content = html.
std::string NoteViewJson(std::string_view html);
inline constexpr const char* kNoteViewPath = "/webapp/json/weiyunShareNoLogin/WeiyunShareView";
inline constexpr const char* kChatPath = "/v1/chat/completions";

// A small valid PNG (solid colour from the seed), for avatars and picture APIs.
std::string SamplePng(unsigned seed = 0, int width = 4, int height = 4);

class LocalPeer {
 public:
  LocalPeer();
  ~LocalPeer();  // stops
  LocalPeer(const LocalPeer&) = delete;
  LocalPeer& operator=(const LocalPeer&) = delete;

  // Binds 127.0.0.1 (port 0: an ephemeral one) and serves on its own threads. False when binding fails.
  bool Start(int port = 0);
  void Stop();
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string Url(std::string_view path = "") const;

  // Handlers by method ("" = any) and path; a path ending in "*" matches every path with that prefix.
  // A later registration for the same method and path replaces the earlier one.
  void On(const std::string& method, const std::string& path, PeerHandler handler);
  void On(const std::string& method, const std::string& path, PeerReply reply);

  // Chat completions (POST). Queued replies go first, in order; then the answerer. When api_key is not
  // empty, a request without "Authorization: Bearer <api_key>" gets 401.
  void ServeChat(const std::string& path = kChatPath, ChatAnswerer answerer = FriendlyChatAnswer,
                 const std::string& api_key = "");
  // From now on a chat request with "stream":true gets its answer (not a queued reply) as an event
  // stream of StreamDeltas, `gap_ms` between two pieces, ended by closing the connection (Wine's
  // WinHTTP hands a chunked body out one chunk late). Negative: whole answers again.
  void StreamChatAnswers(int gap_ms);
  void QueueChatAnswer(const std::string& content);
  void QueueChatReply(PeerReply reply);
  // The cloud-note view endpoint (POST) answering the note with this HTML.
  void ServeNote(const std::string& html, const std::string& path = kNoteViewPath);
  // The avatar service: GET /qzonelogo/<qq>/1/0 answers a PNG (this one, or SamplePng of the number).
  void ServeAvatar(const std::string& png = "");

  // Called on the serving thread for every request as it is recorded (logging, idle tracking).
  void SetObserver(std::function<void(const PeerRequest&)> observer);

  std::vector<PeerRequest> Requests() const;
  std::vector<PeerRequest> RequestsTo(std::string_view path) const;
  std::size_t RequestCount() const;
  PeerRequest LastRequest() const;  // empty when none
  void ClearRequests();
  int ConnectionCount() const { return connections_accepted_.load(); }

 private:
  struct Route {
    std::string method;
    std::string path;
    PeerHandler handler;
  };
  void AcceptLoop();
  void Serve(net::Socket socket, int connection);
  PeerReply Dispatch(const PeerRequest& request);
  bool SleepUnlessStopping(int ms);

  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<PeerRequest> requests_;
  std::deque<PeerReply> chat_queue_;
  int stream_gap_ms_ = -1;
  std::function<void(const PeerRequest&)> observer_;
  // Connection threads are kept and reused: starting and ending a thread per connection costs every
  // other thread of the process a TLB flush, which would cap clients running beside the peer.
  void WorkerLoop();
  std::mutex pool_mutex_;
  std::condition_variable pool_wakeup_;
  std::deque<std::pair<net::Socket, int>> pending_;
  int idle_workers_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
  net::Socket listener_ = net::kNoSocket;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_accepted_{0};
  int port_ = 0;
};

}  // namespace zevrin::peers
