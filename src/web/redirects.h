// Redirects followed above the transport, so that every platform follows them alike: a bounded
// number in a row, credentials kept from another scheme, host or port, and https to http refused.
#pragma once

#include <string>
#include <string_view>

#include "web/transport.h"

namespace zevrin {

// Redirects followed in a row at most (what the platform's request object allows); one more fails
// the request with kTransportRedirectFailed.
inline constexpr int kMaxRedirects = 10;

// Performs the request and, when `follow`, the redirects that answer it; gives the last response.
// A hop to another scheme, host or port goes without the Authorization and Cookie headers and the
// server credentials; cookies set along the way go on only to the origin that set them.
TransportResponse PerformFollowingRedirects(HttpTransport& transport, TransportRequest request, bool follow);

// A Location value made absolute against the URL that answered with it, in wire form; empty when it
// names no http or https URL.
std::string ResolveLocation(std::string_view base_url, std::string_view location);

}  // namespace zevrin
