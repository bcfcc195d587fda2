// Stateful HTTP client: one connection reused by host and port, one request at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "formats/codec.h"

namespace zevrin {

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

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A plain GET of a URL (HTTP/1.0, old agent, "Accept: */*", no cache); empty bytes on any failure.
Bytes DownloadUrl(const std::string& url);

}  // namespace zevrin
