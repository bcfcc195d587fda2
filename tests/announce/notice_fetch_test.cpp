// The note fetch against the local note service: the exact request, the note's text, failures.
#include <gtest/gtest.h>

#include "announce/notice.h"
#include "conversation/strict_json.h"
#include "peers/local_peer.h"
#include "support/gbk_print.h"
#include "web/transport.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::StrictJson;
using testing::StrictValue;

class NoticeFetchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.Start()); }
  std::string Link() const { return peer_.Url("/s/AbCd1234"); }
  peers::LocalPeer peer_;
};

TEST_F(NoticeFetchTest, SendsTheViewRequestAndRendersTheNote) {
  peer_.ServeNote(u8"<div>公告1行：你好&amp;再见1结2开始：</div><div>最新版本首：1.1.6最新版本尾</div>");
  EXPECT_EQ(Gbk{FetchNoticeFrom(Link())}, Gbk{G(u8"公告1行：你好&再见1结2开始：\r\n最新版本首：1.1.6最新版本尾")});

  ASSERT_EQ(peer_.RequestCount(), 1u);
  const peers::PeerRequest req = peer_.LastRequest();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, std::string(peers::kNoteViewPath) + "?refer=unknown_windows&g_tk=" + kNoticeToken);
  EXPECT_EQ(req.Header("Content-Type"), "application/json;charset=utf-8");
  EXPECT_EQ(req.Header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
  EXPECT_EQ(req.Header("Cookie"), std::string("wyctoken=") + kNoticeToken);

  // The body is the fixed text around this request's seq, and both members hold valid JSON.
  StrictValue body, header;
  ASSERT_TRUE(StrictJson::Parse(req.body, &body)) << req.body;
  ASSERT_TRUE(StrictJson::Parse(body.Member("req_header")->text, &header));
  const std::string seq = header.Member("seq")->text;
  EXPECT_EQ(seq.find_first_not_of("0123456789"), std::string::npos) << seq;
  EXPECT_EQ(req.body, NoticeRequestBody(seq, "", "AbCd1234"));
}

TEST_F(NoticeFetchTest, AnswersWithoutANoteGiveNoMarkers) {
  struct Case {
    const char* name;
    peers::PeerReply reply;
    std::string text;
  } cases[] = {
      {"json without the path", peers::PeerReply::Json(R"({"data":{"rsp_body":{}},"ret":190011})"), ""},
      {"not json: the page as text", peers::PeerReply::Text("<html><body><p>busy</p></body></html>", 503), "busy"},
      {"empty body", peers::PeerReply::Text(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.On("POST", peers::kNoteViewPath, c.reply);
    EXPECT_EQ(FetchNoticeFrom(Link()), c.text);
  }
  // The note's own cap to the byte (scaled down, 8 MiB to 8 KiB): a page of exactly the cap is read,
  // one byte more is not.
  const std::size_t previous = SetBodyCapDivisorForTest(1024);
  const std::size_t cap = kNoteBodyCap / 1024;
  const std::string words(cap - 7, 'x');
  peer_.On("POST", peers::kNoteViewPath, peers::PeerReply::Text("<p>" + words + "</p>", 503));
  EXPECT_EQ(FetchNoticeFrom(Link()), words);
  peer_.On("POST", peers::kNoteViewPath, peers::PeerReply::Text("<p>" + words + "</p> ", 503));
  EXPECT_EQ(FetchNoticeFrom(Link()), "");
  SetBodyCapDivisorForTest(previous);
}

TEST_F(NoticeFetchTest, NoLinkOrNoNetworkGivesEmpty) {
  EXPECT_EQ(FetchNoticeFrom(""), "");
  EXPECT_EQ(FetchNoticeFrom("not a link"), "");
  EXPECT_EQ(peer_.RequestCount(), 0u);
  EXPECT_EQ(FetchNoticeFrom("http://127.0.0.1:1/s/AbCd1234"), "");
}

}  // namespace
}  // namespace zevrin
