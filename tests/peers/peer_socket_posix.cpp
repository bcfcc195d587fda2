// Socket calls of the local peers over BSD sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "peers/peer_socket.h"

namespace zevrin::peers::net {

// Opens a listener on the loopback address, accepts connections and moves bytes, turning system
// results into the small set of values the peers use. A socket from ListenLoopback goes to Accept,
// and the accepted one to the wait, receive and send calls until Close or Abort ends it. Calls
// interrupted by a signal are not treated as errors in waiting and transfer.
Socket ListenLoopback(int port, int* bound_port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return kNoSocket;
  // Lets a restarted peer bind a port that still has old connections in TIME_WAIT.
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, 64) != 0) {
    ::close(s);
    return kNoSocket;
  }
  // With port 0 the system chose the port, so it is read back from the socket.
  socklen_t length = sizeof(addr);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
  *bound_port = ntohs(addr.sin_port);
  return s;
}

Socket Accept(Socket listener) {
  int s = ::accept(static_cast<int>(listener), nullptr, nullptr);
  if (s < 0) return kNoSocket;
  // Sends small writes at once instead of gathering them, which matters for replies sent byte by
  // byte.
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return s;
}

int WaitReadable(Socket socket, int timeout_ms) {
  pollfd p{static_cast<int>(socket), POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  // A signal counts as a time-out, so the wait may end early.
  if (r < 0) return errno == EINTR ? 0 : -1;
  // A hang-up or socket error also gives 1; the next Receive then tells which it was.
  return r > 0 ? 1 : 0;
}

long Receive(Socket socket, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool SendAll(Socket socket, const char* data, std::size_t size) {
  while (size > 0) {
    // Writing to a closed connection then fails with an error instead of raising SIGPIPE, which
    // would end the process.
    ssize_t n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Close(Socket socket) {
  if (socket != kNoSocket) ::close(static_cast<int>(socket));
}

void Abort(Socket socket) {
  if (socket == kNoSocket) return;
  // Linger on with a time of zero makes close drop unsent data and send a reset.
  linger hard{1, 0};
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  ::close(static_cast<int>(socket));
}

}  // namespace zevrin::peers::net
