// Socket calls of the local peers over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "peers/peer_socket.h"

namespace zevrin::peers::net {

namespace {

// Does the same socket work through Winsock, which must be started before its first call.
// ListenLoopback starts it, once per process even with several threads; the other calls work on
// sockets that stem from a listener and so need no start of their own. Handles are cast between
// SOCKET and the common Socket type, and Winsock's failure values become kNoSocket, -1 or false.
void Startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

Socket ListenLoopback(int port, int* bound_port) {
  Startup();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Exclusive use: no other socket may take over the port while this one listens.
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, 64) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  // Reads back the port actually bound, which differs from `port` when that is 0.
  int length = sizeof(addr);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
  *bound_port = ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

Socket Accept(Socket listener) {
  SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Turns off the gathering of small writes, so single bytes leave as they are sent.
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
  return static_cast<Socket>(s);
}

int WaitReadable(Socket socket, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(socket), &set);
  // Splits the time into seconds and microseconds: 1500 ms becomes 1 and 500000.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // Winsock ignores the first argument, which on other systems is the highest descriptor plus one.
  int r = ::select(0, &set, nullptr, nullptr, &tv);
  if (r == SOCKET_ERROR) return -1;
  return r > 0 ? 1 : 0;
}

long Receive(Socket socket, char* buffer, std::size_t size) {
  // recv takes an int, so `size` must fit into one.
  int n = ::recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool SendAll(Socket socket, const char* data, std::size_t size) {
  while (size > 0) {
    // send takes an int as well, so large data goes in pieces of at most 1 MiB; 3,000,000 bytes
    // need at least three calls.
    int chunk = size > (1 << 20) ? (1 << 20) : static_cast<int>(size);
    int n = ::send(static_cast<SOCKET>(socket), data, chunk, 0);
    if (n <= 0) return false;
    // send may take fewer bytes than offered; the loop goes on from the first unsent one.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Close(Socket socket) {
  if (socket != kNoSocket) {
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
    ::closesocket(static_cast<SOCKET>(socket));
  }
}

void Abort(Socket socket) {
  if (socket == kNoSocket) return;
  // A zero linger time makes closesocket reset the connection. There is no shutdown first, unlike
  // in Close, because that would begin an orderly end.
  linger hard{1, 0};
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
               sizeof(hard));
  ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace zevrin::peers::net
