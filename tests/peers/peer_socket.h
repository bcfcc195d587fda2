// The few socket calls the local peers need, over BSD sockets or Winsock (peer_socket_*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevrin::peers::net {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening socket on 127.0.0.1; port 0 picks a free one. Writes the bound port.
Socket ListenLoopback(int port, int* bound_port);
Socket Accept(Socket listener);
// 1 readable, 0 time-out, -1 error.
int WaitReadable(Socket socket, int timeout_ms);
// Bytes read, 0 at the end of the stream, -1 on error.
long Receive(Socket socket, char* buffer, std::size_t size);
bool SendAll(Socket socket, const char* data, std::size_t size);
void Close(Socket socket);
// Closes with a reset (RST) instead of an orderly end.
void Abort(Socket socket);

}  // namespace zevrin::peers::net
