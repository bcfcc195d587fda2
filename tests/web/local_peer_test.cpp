// The local peer's service modes as the plug-in meets them: chat completions, the cloud note and
// the avatar service, plus the peer's own JSON reader.
#include "peers/local_peer.h"

#include <gtest/gtest.h>

#include "peers/peer_json.h"
#include "support/gbk_print.h"
#include "web/web_request.h"

namespace zevrin {
namespace {

using peers::JsonValue;
using peers::LocalPeer;
using peers::PeerReply;

// A parse failure is recorded with the offending text but does not stop the test, so the caller
// goes on with whatever the reader left in the value.
JsonValue Parse(const std::string& text) {
  JsonValue value;
  EXPECT_TRUE(peers::ParseJson(text, &value)) << text;
  return value;
}

TEST(LocalPeerTest, ChatAnswersFromTheQueueThenFromTheAnswerer) {
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.ServeChat(peers::kChatPath, peers::FriendlyChatAnswer, "key-1");
  // One queued answer serves one call: the first request below gets this text, and the second,
  // with the same body, falls through to FriendlyChatAnswer.
  peer.QueueChatAnswer(u8"第一条");
  WebRequestOptions options;
  options.method = 1;
  options.headers = "Content-Type: application/json\r\nAuthorization: Bearer key-1";
  // \u escapes and raw UTF-8 both arrive as the same text.
  options.body_bytes = u8R"({"model":"m1","messages":[{"role":"system","content":"p"},)"
                       u8R"({"role":"user","content":"\u4f60\u597d"},{"role":"assistant","content":"a"},)"
                       u8R"({"role":"user","content":"天气"}]})";
  JsonValue first = Parse(WebRequest(peer.Url(peers::kChatPath), options));
  EXPECT_EQ(first["choices"][0]["message"]["content"].text, u8"第一条");

  JsonValue second = Parse(WebRequest(peer.Url(peers::kChatPath), options));
  std::string answer = second["choices"][0]["message"]["content"].text;
  EXPECT_NE(answer.find(u8"「天气」"), std::string::npos) << answer;
  // Of the four messages sent, leaving out the system one and the last user one gives the 2
  // earlier messages that the answer has to mention.
  EXPECT_NE(answer.find(u8"之前的 2 条消息"), std::string::npos) << answer;

  // This has to come before the request with the wrong key, which would replace the last request.
  peers::ChatCall call = peers::ParseChatCall(peer.LastRequest());
  ASSERT_TRUE(call.valid);
  EXPECT_EQ(call.model, "m1");
  ASSERT_EQ(call.messages.size(), 4u);
  EXPECT_EQ(call.messages[1].content, u8"你好");

  options.headers = "Content-Type: application/json\r\nAuthorization: Bearer wrong";
  int status = 0;
  options.status_out = &status;
  WebRequest(peer.Url(peers::kChatPath), options);
  EXPECT_EQ(status, 401);
}

// Asked for a stream, the chat mode writes the same answer as events, without length or chunks.
TEST(LocalPeerTest, StreamedChatAnswersCarryTheWholeAnswerInPieces) {
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.ServeChat();
  peer.StreamChatAnswers(0);
  WebRequestOptions options;
  options.method = 1;
  const std::string messages = u8R"("messages":[{"role":"user","content":"天气，怎么样？明天呢"}])";
  options.body_bytes = "{" + messages + "}";
  // The unstreamed answer to the same messages is the reference, so the answerer must give equal
  // text for equal messages.
  const std::string whole =
      Parse(WebRequest(peer.Url(peers::kChatPath), options))["choices"][0]["message"]["content"].text;
  ASSERT_FALSE(whole.empty());

  options.body_bytes = "{\"stream\":true," + messages + "}";
  std::string headers;
  options.headers_out = &headers;
  std::string events;
  // Pieces need not end where events do, so they are only gathered here and split once the request
  // has returned. Returning true keeps the transfer going.
  options.body_sink = [&](int, std::string_view, std::string_view piece) {
    events.append(piece);
    return true;
  };
  WebRequest(peer.Url(peers::kChatPath), options);
  EXPECT_NE(headers.find("text/event-stream"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Content-Length"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("chunked"), std::string::npos) << headers;
  std::string joined;
  int deltas = 0;
  bool done = false, usage = false;
  for (std::size_t at = 0; at < events.size();) {
    std::size_t end = events.find("\n\n", at);
    // Without this stop, an unterminated tail would make end + 2 wrap round to 1 and the loop
    // would read old events again.
    ASSERT_NE(end, std::string::npos) << events.substr(at);
    const std::string event = events.substr(at, end - at);
    at = end + 2;
    ASSERT_EQ(event.rfind("data: ", 0), 0u) << event;
    // The end marker is not JSON, so it must be caught before Parse sees it.
    if (event == "data: [DONE]") {
      done = true;
      continue;
    }
    JsonValue chunk = Parse(event.substr(6));
    usage = usage || chunk["usage"]["completion_tokens"].type == JsonValue::Type::kNumber;
    const JsonValue& content = chunk["choices"][0]["delta"]["content"];
    // Events without text, such as one that only carries usage, are not counted, so the minimum of
    // three below is about pieces of the answer itself.
    if (content.IsString() && !content.text.empty()) {
      joined += content.text;
      ++deltas;
    }
  }
  EXPECT_EQ(joined, whole);
  EXPECT_GE(deltas, 3);
  EXPECT_TRUE(done);
  EXPECT_TRUE(usage);
}

TEST(LocalPeerTest, StreamDeltasCutAtClauseEndsAndNeverInsideACharacter) {
  struct Case {
    std::string answer;
    std::vector<std::string> pieces;
  };
  // A piece ends after its punctuation mark; with none, ten characters split into eight and two. A
  // single newline stays with the text before it, while a blank line after a full stop is a piece
  // of its own. An empty answer gives no pieces.
  const Case cases[] = {
      {u8"你好，世界。", {u8"你好，", u8"世界。"}},
      {u8"一二三四五六七八九十", {u8"一二三四五六七八", u8"九十"}},
      {u8"第一段。\n\n第二段", {u8"第一段。", u8"\n\n", u8"第二段"}},
      {"abc\ndef", {"abc\n", "def"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(peers::StreamDeltas(c.answer), c.pieces) << c.answer;
  }
}

TEST(LocalPeerTest, NoteAndAvatarServices) {
  LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.ServeNote(u8"<div>最新版本：\"1.1.7\"</div>");
  peer.ServeAvatar();
  WebRequestOptions options;
  options.method = 1;
  options.body = "{}";
  JsonValue note = Parse(WebRequest(peer.Url(peers::kNoteViewPath), options));
  EXPECT_EQ(note["data"]["rsp_body"]["RspMsg_body"]["note_list"][0]["html_content"].text,
            u8"<div>最新版本：\"1.1.7\"</div>");

  Bytes avatar = WebRequest(peer.Url("/qzonelogo/10001/1/0"));
  ASSERT_GT(avatar.size(), 8u);
  // These eight bytes are the PNG signature.
  EXPECT_EQ(avatar.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(avatar, WebRequest(peer.Url("/qzonelogo/10002/1/0")));  // the number picks the colour
  // The request for 10002 in the check above was the latest one, so its path is the one recorded.
  EXPECT_EQ(peer.LastRequest().path, "/qzonelogo/10002/1/0");
}

TEST(LocalPeerTest, JsonReaderRejectsBrokenTextAndEscapesRoundTrip) {
  JsonValue value;
  // Text left after a complete value, as in the last entry, counts as an error too.
  for (const char* broken : {"", "{", "{\"a\":}", "[1,]", "\"\\x\"", "{} x"}) {
    EXPECT_FALSE(peers::ParseJson(broken, &value)) << broken;
  }
  std::string tricky = std::string(u8"引号\"反斜杠\\换行\n\x01" "\xF0\x9F\x98\x80");
  EXPECT_EQ(Parse("[" + peers::JsonQuote(tricky) + "]")[0].text, tricky);
  // A surrogate pair must join into one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
  // is four bytes in UTF-8.
  EXPECT_EQ(Parse(R"("\ud83d\ude00")").text, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace zevrin
