// Following redirects above the transport: the next request of a chain, what it keeps of the one
// before, and where it goes.
#include "web/redirects.h"

#include <utility>
#include <vector>

#include "web/header_text.h"
#include "web/url.h"

namespace zevrin {

namespace {

// Other 3xx answers, 304 among them, count as final and go back to the caller even with a
// Location.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && header_text::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Value of the first response header of that name; nothing when absent.
bool FindHeader(std::string_view raw_headers, std::string_view name, std::string* value) {
  for (const std::string& line : header_text::SplitLines(raw_headers)) {
    std::size_t colon = line.find(':');
    // The status line has no colon as a rule and drops out here, as does the closing blank line.
    if (colon == std::string::npos) continue;
    if (header_text::EqualsNoCase(header_text::TrimBlanks(std::string_view(line).substr(0, colon)), name)) {
      *value = header_text::TrimBlanks(std::string_view(line).substr(colon + 1));
      return true;
    }
  }
  return false;
}

// The name=value part of every Set-Cookie line, attributes or not.
std::string SetCookiePairs(std::string_view raw_headers) {
  std::string pairs;
  for (const std::string& line : header_text::SplitLines(raw_headers)) {
    if (!StartsWithNoCase(line, "set-cookie:")) continue;
    // 11 is the length of "set-cookie:". For "Set-Cookie: a=1; Path=/" the pair becomes "a=1";
    // without a semicolon the whole rest is taken.
    std::string_view rest = std::string_view(line).substr(11);
    std::string pair = header_text::TrimBlanks(rest.substr(0, rest.find(';')));
    if (pair.empty()) continue;
    if (!pairs.empty()) pairs += "; ";
    pairs += pair;
  }
  return pairs;
}

void RemoveHeader(TransportRequest* request, std::string_view name) {
  auto& headers = request->headers;
  for (auto it = headers.begin(); it != headers.end();) {
    // Erasing gives back the next position, so repeated headers of the same name all go in one
    // pass.
    it = header_text::EqualsNoCase(it->first, name) ? headers.erase(it) : it + 1;
  }
}

// The pointer leads into the request's header list and holds only until that list changes.
std::string* FindHeader(TransportRequest* request, std::string_view name) {
  for (auto& header : request->headers) {
    if (header_text::EqualsNoCase(header.first, name)) return &header.second;
  }
  return nullptr;
}

bool SameOrigin(const UrlParts& a, const UrlParts& b) {
  return a.https == b.https && a.port == b.port && header_text::EqualsNoCase(a.host, b.host);
}

// The scheme of a URL reference ("ftp", "mailto", ...); empty for a relative reference.
std::string_view SchemeOf(std::string_view reference) {
  for (std::size_t i = 0; i < reference.size(); ++i) {
    char c = reference[i];
    if (c == ':') return i == 0 ? std::string_view() : reference.substr(0, i);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // A slash, a question mark or a leading digit ends the search, so "/a:b" is relative.
    // "localhost:8080/x" does yield the scheme "localhost", which ResolveLocation then turns down.
    if (!letter && !(i > 0 && other)) return {};
  }
  return {};
}

}  // namespace

std::string ResolveLocation(std::string_view base_url, std::string_view location) {
  std::string_view loc = location;
  if (loc.empty()) return {};
  std::optional<UrlParts> base = CrackUrl(base_url);
  if (!base) return {};
  std::string_view scheme = SchemeOf(loc);
  std::string absolute;
  if (!scheme.empty()) {
    if (!header_text::EqualsNoCase(scheme, "http") && !header_text::EqualsNoCase(scheme, "https")) return {};
    absolute = std::string(loc);
  } else {
    // The base without its path and query, the prefix for references that name no host of their
    // own.
    UrlParts origin = *base;
    origin.object.clear();
    if (loc.substr(0, 2) == "//") {
      absolute = (base->https ? "https:" : "http:") + std::string(loc);
    } else if (loc.front() == '/') {
      absolute = JoinUrl(origin) + std::string(loc);
    } else {
      std::string_view path = base->object;
      // The query goes first, since a slash inside it would mislead the search for the last
      // directory. With the object "/a/b?u=/x", the location "c" gives "/a/c" and "?y=2" gives
      // "/a/b?y=2".
      path = path.substr(0, path.find('?'));
      if (loc.front() == '?') {
        absolute = JoinUrl(origin) + std::string(path) + std::string(loc);
      } else {
        absolute = JoinUrl(origin) + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(loc);
      }
    }
  }
  absolute = PercentEncodeRaw(absolute);  // raw non-ASCII and blanks from a server
  std::optional<UrlParts> parts = CrackUrl(absolute);
  if (!parts) return {};
  return JoinUrl(*parts);
}

TransportResponse PerformFollowingRedirects(HttpTransport& transport, TransportRequest request, bool follow) {
  std::optional<UrlParts> origin = CrackUrl(request.url);
  std::string carried;  // cookies set along the chain by the current origin
  if (follow && request.body_sink) {
    // The body of a redirect that is followed is nobody's answer: only the last response streams.
    request.body_sink = [sink = std::move(request.body_sink)](int status, std::string_view headers,
                                                               std::string_view piece) {
      // This is the same test the loop below makes, so a redirect status without a Location, which
      // is handed back as the last response, still streams. True for a dropped piece lets the
      // transfer run to its end; false would end it as kTransportCancelled and break the chain.
      std::string location;
      if (IsRedirect(status) && FindHeader(headers, "Location", &location) && !location.empty())
        return true;
      return sink(status, headers, piece);
    };
  }
  for (int redirects = 0;; ++redirects) {
    // The deadline is a point in time, so all hops share it, while the phase time-outs and the
    // body cap start afresh with each hop.
    TransportResponse response = transport.Perform(request);
    if (!follow || response.error != kTransportOk || !IsRedirect(response.status)) return response;
    std::string location;
    if (!FindHeader(response.header_lines, "Location", &location) || location.empty()) return response;

    TransportResponse failed;
    failed.error = kTransportRedirectFailed;
    // The count is of hops already followed: ten are taken, and an eleventh redirect in a row
    // fails.
    if (redirects == kMaxRedirects) return failed;
    std::string next_url = ResolveLocation(request.url, location);
    std::optional<UrlParts> next = next_url.empty() ? std::nullopt : CrackUrl(next_url);
    if (!next || !origin) return failed;
    if (origin->https && !next->https) return failed;  // never from TLS back to plain text

    std::string set = SetCookiePairs(response.header_lines);
    // This comes before the origin check because these cookies belong to the server that just
    // answered; a hop elsewhere clears them below.
    if (!set.empty()) carried = header_text::MergeCookies(carried, set);
    // What is removed here stays removed, even if a later hop leads back to the first origin.
    if (!SameOrigin(*origin, *next)) {
      RemoveHeader(&request, "Authorization");
      RemoveHeader(&request, "Cookie");
      request.server_user.clear();
      request.server_password.clear();
      carried.clear();
    } else if (!carried.empty()) {
      if (std::string* cookie = FindHeader(&request, "Cookie")) {
        *cookie = header_text::MergeCookies(*cookie, carried);
      } else {
        request.headers.emplace_back("Cookie", carried);
      }
    }
    // 303 always, and 301 and 302 after a POST, go on as a GET without the body, as browsers do.
    const int status = response.status;
    // HEAD stays HEAD on a 303. 307 and 308 repeat the method and body, as do 301 and 302 for
    // methods other than POST.
    if ((status == 303 && request.method != "HEAD") ||
        ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.clear();
      // Both headers describe the body just dropped; a Content-Length left behind would announce
      // bytes that never come.
      RemoveHeader(&request, "Content-Type");
      RemoveHeader(&request, "Content-Length");
    }
    // The URL and origin move on together: the next Location resolves against this URL, and the
    // origin and https checks compare with the hop just left, not with the chain's start.
    request.url = next_url;
    origin = next;
  }
}

}  // namespace zevrin
