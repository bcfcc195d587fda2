// The WinHTTP transport's connections under Wine: a request with a body to a plain-http server goes
// on a connection of its own (Wine sends its headers and body apart), one without keeps its connection.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "peers/local_peer.h"
#include "web/transport.h"

namespace zevrin {
namespace {

using peers::LocalPeer;
using peers::PeerReply;

TEST(TransportWin32Test, UnderWineOnlyBodiesOfPlainHttpTakeAFreshConnection) {
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) GTEST_SKIP() << "not Wine";
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.On("", "/x", PeerReply::Text("ok"));
  std::unique_ptr<HttpTransport> transport = NewPlatformTransport();
  for (const char* method : {"POST", "POST", "POST", "GET", "GET", "GET"}) {
    TransportRequest request;
    request.method = method;
    request.url = peer.Url("/x");
    if (std::string(method) == "POST") request.body = "{\"q\":1}";
    TransportResponse response = transport->Perform(request);
    EXPECT_EQ(response.error, kTransportOk) << method;
    EXPECT_EQ(response.body, "ok") << method;
  }
  std::set<int> posts, gets;
  for (const auto& r : peer.Requests()) (r.method == "POST" ? posts : gets).insert(r.connection);
  EXPECT_EQ(posts.size(), 3u);
  EXPECT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets.count(*posts.begin()), 0u);
}

}  // namespace
}  // namespace zevrin
