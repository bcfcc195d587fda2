// URL splitting and the wire form of a GBK URL, shared by the one-call request, the session and
// both transports so that every target cracks URLs alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevrin {

struct UrlParts {
  bool https = false;
  std::string host;  // without brackets for an IPv6 literal
  int port = 0;
  std::string object;  // path and query, at least "/"; the fragment is dropped
};

// Splits an absolute http:// or https:// URL (scheme case-insensitive). Anything else: nothing.
std::optional<UrlParts> CrackUrl(std::string_view url);

// The URL again, from its parts: scheme, host, port (always written) and object.
std::string JoinUrl(const UrlParts& parts);

// Bytes outside printable ASCII (blank included) and any byte of `also` percent-encoded, the rest kept.
std::string PercentEncodeRaw(std::string_view bytes, std::string_view also = {});

// A GBK URL as it goes on the wire: UTF-8, with bytes outside printable ASCII and the characters
// that no URL may hold raw (blank, quote, angle brackets, braces, ...) percent-encoded.
std::string WireUrl(std::string_view gbk_url);

}  // namespace zevrin
