// Replies of an endpoint that misbehaves on purpose: bodies that never end, are too big, stop short
// or drip in, and JSON whose member names all hash alike. Bodies are made as they are sent.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "peers/local_peer.h"

namespace zevrin::peers {

// A chunked body that goes on until the client goes away or the peer stops.
PeerReply EndlessChunked();
// A chat-completions answer of at least `bytes` bytes (one long content string), with a
// Content-Length or chunked.
PeerReply OversizedChat(std::size_t bytes, Framing framing = Framing::kContentLength);
// A Content-Length of `promised` bytes, then `sent` bytes of `body` and the connection closes.
PeerReply CutShort(std::string body, std::size_t sent);
// `body` in chunks, then the connection closes without the last chunk.
PeerReply ChunkedWithoutEnd(std::string body);
// `body` with its Content-Length, the headers at once and then one byte every `interval_ms`.
PeerReply Dripping(std::string body, int interval_ms);
// The status line and headers one byte every `interval_ms` (then *headers_out is set), then `body`
// at once.
PeerReply DrippingHeaders(std::string body, int interval_ms,
                          std::shared_ptr<std::atomic<bool>> headers_out = nullptr);
// Reads the request and closes the connection with a reset, answering nothing.
PeerReply ResetConnection();

// A chat-completions answer (content "ok") with one more member: an object of `count` (a power of
// two) names of "Aa"/"BB" blocks, which all have the same 31-multiplier hash.
std::string CollidingNamesReply(std::size_t count);
// The same shape and size with ordinary names.
std::string OrdinaryNamesReply(std::size_t count);

}  // namespace zevrin::peers
