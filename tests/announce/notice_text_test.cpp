// The note's text: HTML rendering, marker cuts, version order and the request body.
#include <gtest/gtest.h>

#include "announce/html_text.h"
#include "announce/notice.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// Follows a note from its HTML to the values taken from it. HtmlToText turns markup into GBK text
// with CR LF between lines, TextBetween cuts values out of such text by a start and an end marker,
// and CompareVersions orders version texts like the one cut here. The last test covers the
// opposite direction, the JSON body and the seq sent to ask for the note. The functions are called
// on literals, with no fixture, network or shared state, so the tests do not depend on their
// order.
TEST(HtmlToTextTest, RendersSmallNotes) {
  // Neighbouring blocks give one CR LF between their texts and none at either end, however deeply
  // they nest; a div holding only a br gives an empty line. A bare < and an unknown reference stay
  // as written.
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"<div>a</div><div>b</div>", "a\r\nb"},
      {"<p>one</p><p>two</p><p>three</p>", "one\r\ntwo\r\nthree"},
      {"a<br>b<br/>c<BR />d", "a\r\nb\r\nc\r\nd"},
      {"<div>a</div><div><br></div><div>b</div>", "a\r\n\r\nb"},
      {"<div><div>nested</div></div>", "nested"},
      {"<div><span style=\"color:red\"><b>x</b><font size=2>y</font></span>z</div>", "xyz"},
      {"&lt;tag&gt; &amp; &quot;q&quot; &#39;s&#39; &apos;", "<tag> & \"q\" 's' '"},
      {"&#x41;&#66;&#X43;", "ABC"},
      {"a&nbsp;&nbsp;b", "a  b"},
      {"a   \r\n  b\t\tc", "a b c"},
      {"  <div>  lead  </div>  ", "lead"},
      {"<script>var a = '<div>x</div>';</script>shown<style>p{color:red}</style>", "shown"},
      {"<!-- hidden <div>x</div> -->seen", "seen"},
      {"<ul><li>one</li><li>two</li></ul>", "one\r\ntwo"},
      {"<h1>T</h1>body", "T\r\nbody"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\r\nc"},
      {"<a href=\"x>y\">link</a>", "link"},
      {"1 < 2 &unknown; & 3", "1 < 2 &unknown; & 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(HtmlToText(c.html), c.text);
  }
}

TEST(HtmlToTextTest, KeepsGbkAndDecodesNonAsciiReferences) {
  EXPECT_EQ(Gbk{HtmlToText(G(u8"<div>公告1行：你好</div><div>最新版本首：1.1.6最新版本尾</div>"))},
            Gbk{G(u8"公告1行：你好\r\n最新版本首：1.1.6最新版本尾")});
  // One decimal and one hexadecimal reference: 20320 is 0x4F60, which is 你, and 0x597D is 好. Both
  // must come out as GBK, like the named ellipsis and quotes.
  EXPECT_EQ(Gbk{HtmlToText("&#20320;&#x597D;&hellip;&ldquo;&rdquo;")}, Gbk{G(u8"你好…“”")});
  // A trail byte of 0x5C or 0x7B inside a character is no markup.
  EXPECT_EQ(Gbk{HtmlToText(G(u8"昞<b>乗</b>"))}, Gbk{G(u8"昞乗")});
}

TEST(TextBetweenTest, CutsMarkedTexts) {
  const std::string note = G(u8"公告1行：a1结2开始：b2结3开始：最新版本首：1.1.7最新版本尾更新提示首：new提示更新尾");
  EXPECT_EQ(TextBetween(note, G(u8"公告1行："), G(u8"1结2开始：")), "a");
  EXPECT_EQ(TextBetween(note, G(u8"1结2开始："), G(u8"2结3开始：")), "b");
  // The start marker is there but the end marker is not: the result is empty, not the rest of the
  // note.
  EXPECT_EQ(TextBetween(note, G(u8"2结3开始："), G(u8"3结4开始：")), "");
  EXPECT_EQ(TextBetween(note, G(u8"最新版本首："), G(u8"最新版本尾")), "1.1.7");
  EXPECT_EQ(TextBetween(note, G(u8"更新提示首："), G(u8"提示更新尾")), "new");
  EXPECT_EQ(TextBetween(note, G(u8"官方交流群："), G(u8"官方交流群尾")), "");
  EXPECT_EQ(TextBetween("", "a", "b"), "");

  // "#引号" stands for a quote in both markers.
  EXPECT_EQ(TextBetween("x\"start\"value\"end\"", G(u8"#引号start#引号"), G(u8"#引号end")), "value");
  // The end marker is searched after the start marker only.
  EXPECT_EQ(TextBetween("ENDxxSTARTvalEND", "START", "END"), "val");
}

TEST(TextBetweenTest, TwelveNoticeLines) {
  const std::string note = G(u8"公告1行：a1结2开始：b2结3开始：");
  std::string joined;
  const char* starts[] = {u8"公告1行：", u8"1结2开始：", u8"2结3开始：", u8"3结4开始：",
                          u8"4结5开始：", u8"5结6开始：", u8"6结7开始：", u8"7结8开始：",
                          u8"8结9开始：", u8"9结10开始：", u8"10结11开始：", u8"11结12开始："};
  const char* ends[] = {u8"1结2开始：", u8"2结3开始：", u8"3结4开始：", u8"4结5开始：",
                        u8"5结6开始：", u8"6结7开始：", u8"7结8开始：", u8"8结9开始：",
                        u8"9结10开始：", u8"10结11开始：", u8"11结12开始：", u8"12结13开始："};
  for (int i = 0; i < 12; ++i) {
    if (i) joined += "\r\n";
    joined += TextBetween(note, G(starts[i]), G(ends[i]));
  }
  std::string expected = "a\r\nb";
  for (int i = 0; i < 10; ++i) expected += "\r\n";
  EXPECT_EQ(joined, expected);
}

TEST(CompareVersionsTest, ByteOrderWithPrefixSmaller) {
  EXPECT_GT(CompareVersions("1.1.7", "1.1.6"), 0);
  EXPECT_GT(CompareVersions("1.2", "1.1.6"), 0);
  // Parts are not compared as numbers: the first difference is the fifth byte, '1' against '6', so
  // 1.1.10 ranks below 1.1.6.
  EXPECT_LT(CompareVersions("1.1.10", "1.1.6"), 0);
  EXPECT_LT(CompareVersions("1.1.5", "1.1.6"), 0);
  EXPECT_EQ(CompareVersions("1.1.6", "1.1.6"), 0);
  EXPECT_LT(CompareVersions("", "1.1.6"), 0);
  EXPECT_LT(CompareVersions("1.1", "1.1.6"), 0);
  EXPECT_GT(CompareVersions("1.1.6a", "1.1.6"), 0);
  EXPECT_GT(CompareVersions("\xB0\xA1", "1"), 0);  // unsigned bytes: a GBK character is above ASCII
}

TEST(NoticeRequestTest, BodyIsExactAndSeqIsDigits) {
  // Both members are strings that hold JSON themselves, hence the escaped quotes. The seq stands
  // in the inner JSON as a bare number, so it must consist of digits.
  EXPECT_EQ(NoticeRequestBody("17000000000001234", "", "AbCd1234"),
            R"({"req_header":"{\"seq\":17000000000001234,\"type\":1,\"cmd\":12002,\"appid\":30113,)"
            R"(\"version\":3,\"major_version\":3,\"minor_version\":3,\"fix_version\":3,\"wx_openid\":\"\",)"
            R"(\"user_flag\":0}","req_body":"{\"ReqMsg_body\":{\"ext_req_head\":{\"token_info\":)"
            R"({\"token_type\":0,\"login_key_type\":1,\"login_key_value\":\"\"},\"language_info\":)"
            R"({\"language_type\":2052}},\".weiyun.WeiyunShareViewMsgReq_body\":{\"share_pwd\":\"\",)"
            R"(\"share_key\":\"AbCd1234\"}}}"})");
  const std::string seq = NoticeSeq();
  ASSERT_GE(seq.size(), 17u);
  EXPECT_EQ(seq.find_first_not_of("0123456789"), std::string::npos) << seq;
}

}  // namespace
}  // namespace zevrin
