// Custom API commands through the group pipeline: recognition, the "[json=" field, and the three
// kinds of reply, against a local API peer.
#include "customapi/custom_command.h"

#include <cstring>

#include "customapi/command_names.h"
#include "messaging/group_pipeline.h"
#include "messaging/pipeline_fixture.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;
using testing::HostCall;
using testing::kBot;
using testing::kGroup;
using testing::kMember;

// The tests store commands as settings sections, load their names, and send a group message
// through the pipeline as if a member had typed the command. Results are read from two sides: the
// calls recorded by the shared FakeHost and the requests that reached the local peer. Define has
// to come before LoadCustomCommandNames, and both before Deliver. Recorded calls pile up until
// FakeHost is reset, so a test either resets between messages or expects all results in order. Two
// tests skip the pipeline and check ExtractionPath and AvatarUrl directly.
struct Command {
  const char* name;
  std::string url;
  // Text, picture and video get an answer in these tests; an empty or other type gets none.
  const char* type;          // 发送类型
  const char* content = "";  // 发送内容
  // A text command sends this as the request body; a picture or video command without a field has
  // it appended to the address after "?".
  const char* params = "";
  const char* method = "";
};

// Name, type, content and parameters are converted to GBK; address and method are stored as given.
// Empty fields are written too.
void Define(const Command& c) {
  const std::string section = G(c.name);
  WriteSetting(kCustomApiFile, section, kKeyApiUrl, c.url);
  WriteSetting(kCustomApiFile, section, kKeyApiSendType, G(c.type));
  WriteSetting(kCustomApiFile, section, kKeyApiContent, G(c.content));
  WriteSetting(kCustomApiFile, section, kKeyApiParams, G(c.params));
  WriteSetting(kCustomApiFile, section, kKeyApiMethod, c.method);
}

// The tests look at the results right after this returns, so they rely on the message being fully
// handled by then.
void Deliver(const char* utf8_text) {
  std::string text = G(utf8_text);
  GroupMessageEvent copy;
  // Fields not set below are zero instead of indeterminate.
  std::memset(&copy, 0, sizeof copy);
  copy.Sender = kMember;
  copy.Account = kBot;
  copy.Group = kGroup;
  copy.MessageType = 1;
  // The event only points into the local string, which is gone once Deliver returns.
  copy.Content = text.data();
  HandleGroupMessage(copy);
}

std::vector<HostCall> Calls() { return testing::FakeHost::Get().Calls(); }

class CustomCommandTest : public testing::PipelineFixture {};

// The path ends at the first "]" even when that belongs to an index, so "[json=data[0].content]"
// gives "data[0". A missing or unclosed field gives an empty path.
TEST(ExtractionPath, FirstFieldUpToTheFirstBracket) {
  struct Case {
    const char* field;
    const char* path;
  } cases[] = {
      {"[json=content]", "content"},
      {u8"天气：[json=data.content]，完", "data.content"},
      {"[json=data[0].content]", "data[0"},
      {"[json=a][json=b]", "a"},
      {"no field", ""},
      {"[json=unclosed", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Gbk{ExtractionPath(G(c.field))}, Gbk{G(c.path)}) << c.field;
  }
}

TEST_F(CustomCommandTest, NamesAreKnownOnlyAfterLoadingAndMatchWithoutBlanks) {
  peer_.On("", "/weather", peers::PeerReply::Text(u8"晴"));
  Define({u8"天气", peer_.Url("/weather"), u8"文本"});
  Deliver(u8"天气");
  EXPECT_TRUE(Calls().empty()) << "recognised before the names were loaded";

  LoadCustomCommandNames();
  ASSERT_EQ(CustomCommandNames()->size(), 1u);
  // A blank inside, an ideographic blank inside, no blank, and a blank at the end must all reach
  // the same command.
  const char* matching[] = {u8"天 气", u8"天　气", u8"天气", u8"天气 "};
  for (const char* text : matching) {
    testing::FakeHost::Get().Reset();
    Deliver(text);
    EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(u8"晴")}}) << text;
  }
  testing::FakeHost::Get().Reset();
  // The whole text has to match: a known name with one more character is no command.
  Deliver(u8"天气1");
  EXPECT_TRUE(Calls().empty());
}

// With a field, only the extracted value is sent, and text around the field such as "今天：" is
// dropped. Without one, the whole answer is sent. In c4 the path is cut to "data[0", which finds
// nothing.
TEST_F(CustomCommandTest, TextRepliesByTheExtractionField) {
  peer_.On("", "/flat", peers::PeerReply::Json(u8R"({"content":"多云","other":1})"));
  peer_.On("", "/nested", peers::PeerReply::Json(u8R"({"data":{"content":"小雨"}})"));
  peer_.On("", "/array", peers::PeerReply::Json(u8R"({"data":[{"content":"雪"}]})"));
  struct Case {
    Command command;
    const char* reply;
  } cases[] = {
      {{"c1", peer_.Url("/flat"), u8"文本", "[json=content]"}, u8"多云"},
      {{"c2", peer_.Url("/nested"), u8"文本", u8"今天：[json=data.content]"}, u8"小雨"},
      {{"c3", peer_.Url("/flat"), u8"文本", ""}, u8R"({"content":"多云","other":1})"},
      {{"c4", peer_.Url("/array"), u8"文本", "[json=data[0].content]"}, ""},
      {{"c5", peer_.Url("/flat"), u8"文本", "[json=missing]"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.name);
    Define(c.command);
    LoadCustomCommandNames();
    testing::FakeHost::Get().Reset();
    Deliver(c.command.name);
    // An empty reply is still sent, as an empty message.
    EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{G(c.reply)}});
    // A path that is missing from valid JSON is not a parse failure, so nothing is logged.
    EXPECT_TRUE(Sent("输出日志").empty());
  }
}

TEST_F(CustomCommandTest, ParametersTravelAsTheBodyWithTheStoredMethod) {
  // Registered with an empty method, this route answers both the POST and the GET below, and
  // echoes what arrived.
  peer_.On("", "/echo", [](const peers::PeerRequest& r) {
    return peers::PeerReply::Json("{\"got\":\"" + r.method + " " + r.body + "\"}");
  });
  Define({"post", peer_.Url("/echo"), u8"文本", "[json=got]", "city=x&d=1", "POST"});
  // The empty method is expected to arrive as GET, still with the parameters in the body.
  Define({"get", peer_.Url("/echo"), u8"文本", "[json=got]", "q=1", ""});
  LoadCustomCommandNames();
  Deliver("post");
  Deliver("get");
  EXPECT_EQ(Sent(), (std::vector<Gbk>{Gbk{"POST city=x&d=1"}, Gbk{"GET q=1"}}));
}

TEST_F(CustomCommandTest, AnswerThatIsNotJsonIsLoggedOnce) {
  const std::string png = peers::SamplePng(3);
  peer_.On("", "/png", peers::PeerReply::Png(png));
  Define({"pic", peer_.Url("/png"), u8"图片", "[json=url]"});
  Define({"txt", peer_.Url("/png"), u8"文本", "[json=url]"});
  LoadCustomCommandNames();

  Deliver("pic");
  auto calls = Calls();
  // The order matters: the failure is logged first, then the picture is uploaded, then the message
  // with its code is sent.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, "输出日志");
  EXPECT_EQ(Gbk{calls[0].text}, Gbk{G(u8"数据解析失败，请查看发送内容是否设置正确！")});
  EXPECT_EQ(calls[0].a, 16777215);
  EXPECT_EQ(calls[0].b, 255);
  EXPECT_EQ(calls[1].op, "上传群图片");
  EXPECT_EQ(calls[1].bytes, png) << "the answer itself is the picture";
  EXPECT_EQ(calls[1].a, 0);
  EXPECT_EQ(calls[2].op, "发送群消息");
  // HostApi completes the host's code with the size fields.
  EXPECT_EQ(calls[2].text, "[pic,hash=P1,wide=0,high=0,cartoon=false,str=]");

  testing::FakeHost::Get().Reset();
  Deliver("txt");
  EXPECT_EQ(Sent("输出日志").size(), 1u);
  // A text command has no such fallback: after the failed parse its reply is empty, yet still
  // sent.
  EXPECT_EQ(Sent(), std::vector<Gbk>{Gbk{""}});
}

TEST_F(CustomCommandTest, PictureByUrlInTheAnswerOrByTheAddressItself) {
  const std::string png = peers::SamplePng(7);
  // Only GET is registered here, so both commands have to download the picture with that method.
  peer_.On("GET", "/img.png", peers::PeerReply::Png(png));
  peer_.On("", "/api", peers::PeerReply::Json("{\"url\":\"" + peer_.Url("/img.png") + "\"}"));
  Define({"json", peer_.Url("/api"), u8"图片", "[json=url]"});
  Define({"direct", peer_.Url("/img.png"), u8"图片", ""});
  LoadCustomCommandNames();

  Deliver("json");
  Deliver("direct");
  std::vector<std::string> uploads;
  for (const HostCall& c : Calls()) {
    // Each command also sends a message, so the uploads are picked out before comparing.
    if (c.op == "上传群图片") uploads.push_back(c.bytes);
  }
  EXPECT_EQ(uploads, (std::vector<std::string>{png, png}));
  EXPECT_TRUE(Sent("输出日志").empty());
  // Without a field the address is downloaded with "?" and the (empty) parameters appended.
  const auto direct = peer_.RequestsTo("/img.png").back();
  // This is the later of two requests for the picture; the first came from the "json" command.
  EXPECT_EQ(direct.target, "/img.png?");
  EXPECT_EQ(direct.method, "GET");
}

TEST_F(CustomCommandTest, VideoTakesTheBotsAvatarAsCover) {
  const std::string avatar = peers::SamplePng(11);
  peer_.ServeAvatar(avatar);
  // Points the avatar download at the local peer; it has to be set before the commands run.
  UseAvatarHost(peer_.Url());
  peer_.On("", "/video", peers::PeerReply::Json(R"({"data":{"link":"http://v.example/1.mp4"}})"));
  Define({"v1", peer_.Url("/video"), u8"视频", "[json=data.link]"});
  // Without a field the address itself is the video link, with "?" and the parameters added.
  Define({"v2", "http://v.example/play", u8"视频", "", "id=5"});
  LoadCustomCommandNames();

  Deliver("v1");
  Deliver("v2");
  std::vector<HostCall> uploads;
  for (const HostCall& c : Calls()) {
    if (c.op == "上传小视频") uploads.push_back(c);
  }
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].text, "http://v.example/1.mp4");
  EXPECT_EQ(uploads[1].text, "http://v.example/play?id=5");
  // The video is handed over as a link only; the bytes that go with it are the cover.
  EXPECT_EQ(uploads[0].bytes, avatar);
  EXPECT_EQ(uploads[0].account, kBot);
  // The avatar is fetched anew for each of the two commands.
  EXPECT_EQ(peer_.RequestsTo("/qzonelogo/10001/1/0").size(), 2u);
  const Gbk code{"[litleVideo,linkParam=V1,wide=0,high=0,time=0]"};
  EXPECT_EQ(Sent(), (std::vector<Gbk>{code, code}));
}

TEST_F(CustomCommandTest, UnknownSendTypeAnswersNothingAndStopsThePipeline) {
  // With group replies off, the missing chat request below would prove nothing about the command
  // stopping the pipeline.
  WriteSetting(kAccountConfigFile, QqText(kBot), kKeyGroupSwitch, kSwitchOn);
  WriteSetting(kGroupConfigFile, QqText(kBot), GroupRuleKey(QqText(kGroup), kSuffixReplyAll), kSwitchOn);
  peer_.On("", "/x", peers::PeerReply::Text("x"));
  Define({"none", peer_.Url("/x"), ""});
  Define({"odd", peer_.Url("/x"), u8"语音"});
  LoadCustomCommandNames();
  Deliver("none");
  Deliver("odd");
  EXPECT_TRUE(Calls().empty());
  // The type is checked before the API is asked, so not even the command's own address is
  // requested.
  EXPECT_TRUE(peer_.RequestsTo("/x").empty());
  EXPECT_TRUE(peer_.RequestsTo(peers::kChatPath).empty());
}

TEST_F(CustomCommandTest, AvatarUrlKeepsAConfiguredSchemeAndPort) {
  struct Case {
    std::string host;
    std::string url;
  } cases[] = {
      {"qlogo.example", "http://qlogo.example/qzonelogo/10001/1/0"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080/qzonelogo/10001/1/0"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/qzonelogo/10001/1/0"},
      {"https://qlogo.example", "https://qlogo.example/qzonelogo/10001/1/0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    UseAvatarHost(c.host);
    EXPECT_EQ(AvatarUrl(kBot), c.url) << c.host;
  }
}

}  // namespace
}  // namespace zevrin
