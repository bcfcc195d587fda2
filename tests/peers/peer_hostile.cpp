// The hostile replies of the local peer: each writes its answer straight to the socket.
#include "peers/peer_hostile.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace zevrin::peers {

namespace {

// Builds replies that write to the socket themselves, so that framing and body can disagree or
// never finish. A maker captures its parameters in a lambda, and Raw puts that into a PeerReply;
// nothing is sent until the lambda runs. The lambda sends a head from Head and then the body
// plain, in chunks or byte by byte, and a failed send ends it early. The writers that can run long
// also watch `stopping`. The two name makers at the end return plain JSON text instead.
std::string Head(const std::string& framing_header) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n" + framing_header +
         "Connection: close\r\n\r\n";
}

// Takes the hex digits from the lowest up, so each one goes in front of those before it: 65536
// becomes "10000".
std::string ChunkLine(std::size_t size) {
  std::string line;
  for (std::size_t v = size; v > 0; v >>= 4) line.insert(line.begin(), "0123456789abcdef"[v & 15]);
  return line + "\r\n";
}

bool SendText(net::Socket socket, const std::string& text) { return net::SendAll(socket, text.data(), text.size()); }

// The size line counts only the data, not the line break after it. The && chain stops at the first
// failed send.
bool SendChunk(net::Socket socket, const std::string& data) {
  return SendText(socket, ChunkLine(data.size())) && SendText(socket, data) && SendText(socket, "\r\n");
}

PeerReply Raw(std::function<bool(net::Socket, const std::atomic<bool>&)> writer) {
  PeerReply reply;
  reply.raw = std::move(writer);
  return reply;
}

// Every name has 2 * bits letters in both variants, so for one count the two replies have the same
// size and differ only in how the names hash.
std::string NamesReply(std::size_t count, bool colliding) {
  // The smallest number of bits that tells `count` names apart: 4 for 16 names, which makes names
  // of 8 letters.
  int bits = 0;
  while ((std::size_t{1} << bits) < count) ++bits;
  std::string json = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"ok"}}],"names":{)";
  // A member takes its name plus at most five characters (two quotes, colon, zero, comma), so the
  // text grows without repeated copying.
  json.reserve(json.size() + count * (2 * bits + 6));
  std::string name(2 * bits, 'x');
  for (std::size_t i = 0; i < count; ++i) {
    if (colliding) {
      // Bit b of the index picks block b, so index 2 of 4 gives "AaBB". The blocks collide because
      // 65 * 31 + 97 and 66 * 31 + 66 are both 2112, and swapping equal-hash blocks of equal
      // length leaves the whole hash unchanged.
      for (int b = 0; b < bits; ++b) name.replace(2 * b, 2, (i >> b) & 1 ? "BB" : "Aa");
    } else {
      // The same length: the index in letters, one per four bits, then a varying filler.
      for (std::size_t k = 0; k < name.size(); ++k) {
        // The lowest four bits come first: index 18 starts with "CB". These letters keep the names
        // distinct; the filler from the ninth letter on need not.
        name[k] = k < 8 ? "ABCDEFGHIJKLMNOP"[(i >> (4 * k)) & 15] : static_cast<char>('a' + (i + k) % 26);
      }
    }
    if (i) json += ',';
    json += '"';
    json += name;
    json += "\":0";
  }
  return json + "}}";
}

}  // namespace

PeerReply EndlessChunked() {
  return Raw([](net::Socket socket, const std::atomic<bool>& stopping) {
    const std::string piece(64 * 1024, 'x');
    if (!SendText(socket, Head("Transfer-Encoding: chunked\r\n"))) return false;
    // Bounded all the same: 64 GiB is far past any cap under test.
    for (int i = 0; i < (1 << 20) && !stopping; ++i) {
      if (!SendChunk(socket, piece)) break;
    }
    // No zero-size chunk is sent on any way out, so the client never sees a proper end of the
    // body.
    return false;
  });
}

PeerReply OversizedChat(std::size_t bytes, Framing framing) {
  return Raw([bytes, framing](net::Socket socket, const std::atomic<bool>& stopping) {
    const std::string open = R"({"choices":[{"index":0,"message":{"role":"assistant","content":")";
    const std::string close = R"("}}]})";
    // What the JSON around the string leaves over. The wrapper takes 69 bytes, so 1000 asked for
    // gives 931 letters; a size the wrapper already fills gets one letter, which keeps the total
    // at or above `bytes`.
    const std::size_t content = bytes > open.size() + close.size() ? bytes - open.size() - close.size() : 1;
    const bool chunked = framing == Framing::kChunked;
    // The announced length is the sum of the three parts sent below and must change with them, or
    // the client would wait for more or stop early.
    const std::string header = chunked ? "Transfer-Encoding: chunked\r\n"
                                       : "Content-Length: " + std::to_string(open.size() + content + close.size()) + "\r\n";
    if (!SendText(socket, Head(header))) return false;
    auto send = [&](const std::string& data) { return chunked ? SendChunk(socket, data) : SendText(socket, data); };
    if (!send(open)) return false;
    const std::string piece(256 * 1024, 'a');
    for (std::size_t left = content; left > 0 && !stopping;) {
      // The last piece is cut to what is left, so the body matches the announced length exactly.
      std::size_t n = std::min(left, piece.size());
      if (!send(piece.substr(0, n))) return false;
      left -= n;
    }
    if (stopping || !send(close)) return false;
    // The zero-size chunk ends a chunked body properly: this reply is well formed, only large.
    if (chunked) SendText(socket, "0\r\n\r\n");
    return false;
  });
}

PeerReply CutShort(std::string body, std::size_t sent) {
  return Raw([body = std::move(body), sent](net::Socket socket, const std::atomic<bool>&) {
    if (SendText(socket, Head("Content-Length: " + std::to_string(body.size()) + "\r\n"))) {
      // The head promises the whole body; `sent` is capped at its size, so a larger value sends
      // the body complete and never reads past it.
      net::SendAll(socket, body.data(), std::min(sent, body.size()));
    }
    return false;
  });
}

PeerReply ChunkedWithoutEnd(std::string body) {
  return Raw([body = std::move(body)](net::Socket socket, const std::atomic<bool>&) {
    if (SendText(socket, Head("Transfer-Encoding: chunked\r\n"))) {
      // Two chunks, the second taking the odd byte: 5 bytes go out as 2 and 3.
      const std::size_t half = body.size() / 2;
      if (SendChunk(socket, body.substr(0, half))) SendChunk(socket, body.substr(half));
    }
    return false;
  });
}

namespace {

// One byte every `interval_ms` until the text is out (true), the client goes away or the peer stops.
bool Drip(net::Socket socket, const std::string& text, int interval_ms, const std::atomic<bool>& stopping) {
  for (char c : text) {
    // Sleeps in steps of 5 ms so that a stop is noticed within a long interval. The wait is
    // rounded up to whole steps: 12 ms becomes 15.
    for (int waited = 0; waited < interval_ms && !stopping; waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (stopping || !net::SendAll(socket, &c, 1)) return false;
  }
  return true;
}

}  // namespace

PeerReply Dripping(std::string body, int interval_ms) {
  return Raw([body = std::move(body), interval_ms](net::Socket socket, const std::atomic<bool>& stopping) {
    if (SendText(socket, Head("Content-Length: " + std::to_string(body.size()) + "\r\n"))) {
      Drip(socket, body, interval_ms, stopping);
    }
    return false;
  });
}

PeerReply DrippingHeaders(std::string body, int interval_ms, std::shared_ptr<std::atomic<bool>> headers_out) {
  auto writer = [body = std::move(body), interval_ms, headers_out](net::Socket socket,
                                                                   const std::atomic<bool>& stopping) {
    if (Drip(socket, Head("Content-Length: " + std::to_string(body.size()) + "\r\n"), interval_ms, stopping)) {
      // Set after the last header byte and before the body, so whoever holds the flag can tell a
      // wait for headers from a wait for the body. It stays unset if the drip was broken off.
      if (headers_out) headers_out->store(true);
      SendText(socket, body);
    }
    return false;
  };
  return Raw(std::move(writer));
}

PeerReply ResetConnection() {
  return Raw([](net::Socket socket, const std::atomic<bool>&) {
    // Abort has already closed the socket here, and this is the one writer that returns true.
    net::Abort(socket);
    return true;
  });
}

std::string CollidingNamesReply(std::size_t count) { return NamesReply(count, true); }

std::string OrdinaryNamesReply(std::size_t count) { return NamesReply(count, false); }

}  // namespace zevrin::peers
