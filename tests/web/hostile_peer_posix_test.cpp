// A chunked body whose connection closes before the last chunk. WinHTTP (Wine's at least) ends such a
// body quietly, as if it were whole, so only the libcurl transport can tell it; this stays POSIX-only.
#include <gtest/gtest.h>

#include <string>

#include "peers/local_peer.h"
#include "peers/peer_hostile.h"
#include "web/http_session.h"
#include "web/transport.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

TEST(HostilePeerPosixTest, ChunkedBodyWithoutItsLastChunkIsInterrupted) {
  peers::LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.On("GET", "/no-last-chunk", peers::ChunkedWithoutEnd(std::string(4000, 'b')));
  int error = 0;
  WebRequestOptions options;
  options.error_out = &error;
  EXPECT_EQ(WebRequest(peer.Url("/no-last-chunk"), options), "");
  EXPECT_EQ(error, kTransportConnectionError);

  HttpSession session;
  ASSERT_TRUE(session.OpenRequest("GET", peer.Url("/no-last-chunk")));
  session.SendText("");
  EXPECT_EQ(session.ResponseBytes(), "");
  EXPECT_EQ(DownloadUrl(peer.Url("/no-last-chunk")), "");
}

}  // namespace
}  // namespace zevrin
