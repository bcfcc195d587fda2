// Stateful HTTP client: one connection reused by host and port, one request at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/codec.h"

namespace zevrin {

// Longest a session may take, from its construction to the end of its last request: an object
// lives for one command, so this bounds the command, however slowly an API answers.
inline constexpr std::int64_t kSessionTimeLimitMs = 300000;

class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  bool OpenRequest(std::string_view method, std::string_view url);
  bool SendText(std::string_view body, int retries = 0);   // body goes out as its GBK bytes
  bool SendBytes(std::string_view body, int retries = 0);
  Bytes ResponseBytes();
  std::string ResponseText();  // ResponseBytes from UTF-8 to GBK
  int StatusCode() const;
  std::string ResponseHeaders() const;
  // The sys::SteadyMs() time past which every request of this session stops (construction time +
  // kSessionTimeLimitMs unless set).
  std::int64_t Deadline() const;
  void SetDeadline(std::int64_t steady_ms);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A plain GET of a URL (HTTP/1.0, old agent, "Accept: */*", no cache); empty bytes on any failure,
// a body past kReplyBodyCap included. It stops at deadline_ms (a sys::SteadyMs() time; 0: in
// kSessionTimeLimitMs).
Bytes DownloadUrl(const std::string& url, std::int64_t deadline_ms = 0);

}  // namespace zevrin
