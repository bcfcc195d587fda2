// URL splitting and percent-encoding for the web client.
#include "web/url.h"

#include <cctype>
#include <cstring>

#include "formats/codec.h"

namespace zevrin {

namespace {

// Only `text` is lowered, so `prefix` must be given in lower case or it can never match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Writes `*port` only on success, so a caller can preset its default. At most five digits are
// read, which keeps the value at 99999 or less before the range check; "00080" gives 80, while
// "0", "65536" and an empty text are refused.
bool ParsePort(std::string_view digits, int* port) {
  if (digits.empty() || digits.size() > 5) return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace

std::optional<UrlParts> CrackUrl(std::string_view url) {
  UrlParts parts;
  std::size_t pos;
  if (StartsWithNoCase(url, "https://")) {
    parts.https = true;
    pos = 8;
  } else if (StartsWithNoCase(url, "http://")) {
    pos = 7;
  } else {
    return std::nullopt;
  }
  std::size_t end = url.find_first_of("/?#", pos);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(pos, end - pos);
  // User information is not used for authentication here; drop it rather than send it as host.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  parts.port = parts.https ? 443 : 80;
  std::string_view host = authority;
  if (!authority.empty() && authority.front() == '[') {
    // For "[::1]:8080" the host becomes "::1" and the port 8080. After the bracket only nothing or
    // a colon with a valid port is accepted.
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':' || !ParsePort(rest.substr(1), &parts.port)) return std::nullopt;
    }
  } else {
    // An IPv6 address without brackets fails here, because what follows its first colon is not a
    // port number. A bare trailing colon, as in "host:", is refused too.
    std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      if (!ParsePort(authority.substr(colon + 1), &parts.port)) return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  // The host is checked as raw bytes, so a name with non-ASCII characters is refused rather than
  // converted.
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::strchr("/\\?#@<>\"{}|^`", c)) return std::nullopt;
  }
  parts.host = std::string(host);
  std::string_view rest = url.substr(end);
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (rest.empty() || rest.front() != '/') {
    parts.object = "/" + std::string(rest);
  } else {
    parts.object = std::string(rest);
  }
  return parts;
}

std::string JoinUrl(const UrlParts& parts) {
  std::string url = parts.https ? "https://" : "http://";
  // CrackUrl lets a colon into the host only from a bracketed literal, so a colon here means the
  // brackets have to be put back.
  if (parts.host.find(':') != std::string::npos) {
    url += "[" + parts.host + "]";
  } else {
    url += parts.host;
  }
  url += ":" + std::to_string(parts.port);
  url += parts.object;
  return url;
}

std::string PercentEncodeRaw(std::string_view bytes, std::string_view also) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    // A percent sign is kept unless `also` names it, so text that is already encoded is not
    // encoded twice: "a b%20" becomes "a%20b%20".
    if (u <= 0x20 || u >= 0x7F || also.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string WireUrl(std::string_view gbk_url) {
  // The conversion has to come first: the second byte of a GBK character can equal "\", "^" or
  // "|", and encoding it beforehand would tear the character apart.
  return PercentEncodeRaw(GbkToUtf8(gbk_url), "\"<>\\^`{|}");
}

}  // namespace zevrin
