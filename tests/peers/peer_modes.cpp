// Ready-made modes of the local peer: chat completions, the cloud-note view, the avatar service,
// and a PNG maker for picture answers.
#include <cstdint>

#include "peers/local_peer.h"
#include "peers/peer_json.h"

namespace zevrin::peers {

namespace {

// Standard reflected CRC-32 as PNG uses it, run bit by bit without a table. It starts at offset
// `from`, so a chunk can be summed in place at the end of a growing string.
std::uint32_t Crc32(const std::string& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= static_cast<unsigned char>(bytes[i]);
    // The subtraction turns the low bit into a mask: 1 gives all ones and applies the polynomial,
    // 0 gives zero and leaves only the shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBig32(std::string* out, std::uint32_t v) {
  *out += static_cast<char>(v >> 24);
  *out += static_cast<char>(v >> 16);
  *out += static_cast<char>(v >> 8);
  *out += static_cast<char>(v);
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers type and data, so an empty IEND still has a CRC over its four type letters.
void PutChunk(std::string* png, const char* type, const std::string& data) {
  PutBig32(png, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, which keeps the length out of the CRC.
  std::size_t start = png->size();
  *png += type;
  *png += data;
  PutBig32(png, Crc32(*png, start));
}

}  // namespace

std::string SamplePng(unsigned seed, int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  // Each channel wraps modulo 256: seed 0 gives 37, 140, 200 and seed 2 gives 231, 2, 6. Seeds
  // that differ by a multiple of 256 give the same colour.
  unsigned char r = static_cast<unsigned char>(37 + seed * 97), g = static_cast<unsigned char>(140 + seed * 59),
                b = static_cast<unsigned char>(200 + seed * 31);
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      raw += static_cast<char>(r);
      raw += static_cast<char>(g);
      raw += static_cast<char>(b);
    }
  }
  // zlib stream of stored (uncompressed) deflate blocks.
  std::string z = "\x78\x01";
  // A stored block holds its length in 16 bits, hence at most 65535 bytes each. The default 4x4
  // picture has 4 * (1 + 3 * 4) = 52 raw bytes and fits in one block.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    bool last = at + n >= raw.size();
    // Bit 0 marks the final block and the zero type bits mean stored. Stored data ends on a byte
    // boundary, so the next header can be a whole byte too.
    z += static_cast<char>(last ? 1 : 0);
    // The length goes low byte first, then its one's complement: 52 is written as 34 00 CB FF in
    // hex.
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    if (last) break;
  }
  // Adler-32 of the uncompressed bytes, which ends a zlib stream. Unlike the block lengths it is
  // written high byte first.
  std::uint32_t a = 1, bsum = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    bsum = (bsum + a) % 65521;
  }
  PutBig32(&z, (bsum << 16) | a);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutBig32(&header, static_cast<std::uint32_t>(width));
  PutBig32(&header, static_cast<std::uint32_t>(height));
  header += '\x08';  // bit depth
  header += '\x02';  // colour type: RGB
  // Compression, filter and interlace methods, all zero; they bring IHDR to its required 13 bytes.
  header += std::string(3, '\0');
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", z);
  PutChunk(&png, "IEND", "");
  return png;
}

std::string ChatCall::LastUserMessage() const {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->role == "user") return it->content;
  }
  return {};
}

// A body that is not JSON or has no "messages" array leaves `valid` false and the messages empty.
// A message without a role or content is kept with empty text, so message counts still match the
// request.
ChatCall ParseChatCall(const PeerRequest& request) {
  ChatCall call;
  // Only a pointer is kept, so the call must not outlive the request.
  call.request = &request;
  JsonValue root;
  if (!ParseJson(request.body, &root)) return call;
  const JsonValue& messages = root["messages"];
  if (messages.type != JsonValue::Type::kArray) return call;
  call.valid = true;
  call.model = root["model"].text;
  for (const JsonValue& message : messages.items) {
    call.messages.push_back(ChatMessage{message["role"].text, message["content"].text});
  }
  return call;
}

std::string FriendlyChatAnswer(const ChatCall& call) {
  if (!call.valid) return u8"（歪着头）我没看懂这次的请求呢。";
  std::string question = call.LastUserMessage();
  // The conversation before this question, without the system message.
  std::size_t earlier = 0;
  for (const ChatMessage& m : call.messages)
    if (m.role == "user" || m.role == "assistant") ++earlier;
  // The question itself was counted above. For system, user, assistant, user the count is 3 and
  // the answer reports 2.
  if (earlier > 0) --earlier;
  return u8"（微笑着看向你）你说的是「" + question + u8"」吧？我记得我们之前的 " + std::to_string(earlier) +
         u8" 条消息，我们慢慢聊。";
}

std::string ChatCompletionJson(std::string_view content) {
  return std::string(u8"{\"id\":\"chatcmpl-local\",\"object\":\"chat.completion\",\"created\":0,"
                     u8"\"model\":\"local\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\","
                     u8"\"content\":") +
         JsonQuote(content) + "},\"finish_reason\":\"stop\"}]}";
}

std::string ChatCompletionJson(std::string_view content, ReplyTokens tokens) {
  std::string json = ChatCompletionJson(content);
  // Inserts before the last character, so the shorter overload must end with the root object's
  // closing brace.
  json.insert(json.size() - 1, ",\"usage\":{\"prompt_tokens\":" + std::to_string(tokens.prompt) +
                                   ",\"completion_tokens\":" + std::to_string(tokens.completion) +
                                   ",\"total_tokens\":" + std::to_string(tokens.prompt + tokens.completion) + "}");
  return json;
}

std::vector<StreamPart> ChatStreamParts(const StreamedAnswer& answer) {
  // Stops right after "delta":, so each event has to supply the delta object and then close the
  // choice, the array and the root. The blank line after each event is what separates events in an
  // event stream.
  const std::string head = u8"data: {\"id\":\"chatcmpl-local\",\"object\":\"chat.completion.chunk\",\"created\":0,"
                           u8"\"model\":\"local\",\"choices\":[{\"index\":0,\"delta\":";
  std::vector<StreamPart> parts;
  auto add = [&](std::string event) {
    // `parts` is still empty only for the role chunk, so that one takes the first delay.
    parts.push_back(StreamPart{parts.empty() ? answer.first_delay_ms : answer.gap_ms, std::move(event)});
  };
  add(head + u8"{\"role\":\"assistant\",\"content\":\"\"},\"finish_reason\":null}]}\n\n");
  for (const std::string& d : answer.deltas)
    add(head + u8"{\"content\":" + JsonQuote(d) + u8"},\"finish_reason\":null}]}\n\n");
  add(head + u8"{},\"finish_reason\":" + JsonQuote(answer.finish_reason) + u8"}]}\n\n");
  if (answer.with_usage) {
    const ReplyTokens& t = answer.tokens;
    add(u8"data: {\"id\":\"chatcmpl-local\",\"object\":\"chat.completion.chunk\",\"choices\":[],"
        u8"\"usage\":{\"prompt_tokens\":" + std::to_string(t.prompt) + ",\"completion_tokens\":" +
        std::to_string(t.completion) + ",\"total_tokens\":" + std::to_string(t.prompt + t.completion) + "}}\n\n");
  }
  // With two deltas and usage there are six parts; the loop below then clears the delay of parts 4
  // and 5, while the finish chunk keeps its gap.
  add("data: [DONE]\n\n");
  // The usage and [DONE] follow the finish at once, as endpoints write them.
  for (std::size_t i = parts.size() - (answer.with_usage ? 2 : 1); i < parts.size(); ++i) parts[i].delay_ms = 0;
  return parts;
}

PeerReply ChatStreamReply(const StreamedAnswer& answer, Framing framing) {
  PeerReply reply;
  reply.content_type = "text/event-stream";
  reply.headers.emplace_back("Cache-Control", "no-cache");
  reply.framing = framing;
  reply.stream = ChatStreamParts(answer);
  return reply;
}

bool WantsStream(const PeerRequest& request) {
  JsonValue body;
  if (!ParseJson(request.body, &body)) return false;
  const JsonValue& stream = body["stream"];
  // Only the JSON literal true counts; a string "true" or a number does not.
  return stream.type == JsonValue::Type::kBool && stream.boolean;
}

std::vector<std::string> StreamDeltas(std::string_view answer, int most_characters) {
  static constexpr std::string_view kEnds[] = {u8"，", u8"。", u8"？", u8"！", u8"；", u8"：", "\n"};
  std::vector<std::string> pieces;
  std::string piece;
  int characters = 0;
  for (std::size_t at = 0; at < answer.size();) {
    const unsigned char lead = static_cast<unsigned char>(answer[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::string_view character = answer.substr(at, length);
    // Advances by what substr really returned, since a character cut off at the end of the text is
    // shorter than its lead byte announces.
    at += character.size();
    piece += character;
    bool end = ++characters >= most_characters;
    for (std::string_view e : kEnds) end = end || character == e;
    // A line break followed by another is never a cut, even past the character limit: "ab\n\ncd"
    // gives "ab\n\n" and "cd".
    if (end && !(character == "\n" && at < answer.size() && answer[at] == '\n')) {
      pieces.push_back(std::move(piece));
      piece.clear();
      characters = 0;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

ReplyTokens TokensOf(const ChatCall& call, std::string_view answer) {
  ReplyTokens t;
  for (const ChatMessage& m : call.messages) t.prompt += static_cast<long long>(m.content.size());
  t.completion = static_cast<long long>(answer.size());
  return t;
}

std::string ServedChatJson(const ChatCall& call, const ChatAnswerer& answerer) {
  // Calling an empty std::function would throw, so an empty answerer falls back to the standard
  // answer.
  const std::string answer = answerer ? answerer(call) : FriendlyChatAnswer(call);
  return ChatCompletionJson(answer, TokensOf(call, answer));
}

std::string NoteViewJson(std::string_view html) {
  return "{\"data\":{\"rsp_body\":{\"RspMsg_body\":{\"note_list\":[{\"html_content\":" + JsonQuote(html) +
         "}]}}},\"ret\":0}";
}

// The handler locks `mutex_` itself, so it must be called without that mutex held. The queue and
// the stream gap belong to the peer and are shared by all chat paths, whereas the answerer and key
// are captured per path.
void LocalPeer::ServeChat(const std::string& path, ChatAnswerer answerer, const std::string& api_key) {
  On("POST", path, [this, answerer, api_key](const PeerRequest& request) {
    // Checked before the queue, so a refused request does not use up a queued reply.
    if (!api_key.empty() && request.Header("Authorization") != "Bearer " + api_key) {
      return PeerReply::Json(u8"{\"error\":{\"message\":\"invalid api key\",\"type\":\"invalid_request_error\"}}",
                             401);
    }
    {
      // Taking the front and removing it under one lock gives each queued reply to a single
      // request. The lock ends before the answerer runs, so a slow answerer does not hold up other
      // users of the mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!chat_queue_.empty()) {
        PeerReply reply = chat_queue_.front();
        chat_queue_.pop_front();
        return reply;
      }
    }
    const ChatCall call = ParseChatCall(request);
    int gap_ms = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gap_ms = stream_gap_ms_;
    }
    if (gap_ms < 0 || !WantsStream(request)) return PeerReply::Json(ServedChatJson(call, answerer));
    const std::string answer = answerer ? answerer(call) : FriendlyChatAnswer(call);
    StreamedAnswer streamed;
    streamed.deltas = StreamDeltas(answer);
    streamed.gap_ms = gap_ms;
    streamed.tokens = TokensOf(call, answer);
    return ChatStreamReply(streamed);
  });
}

void LocalPeer::StreamChatAnswers(int gap_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  stream_gap_ms_ = gap_ms;
}

// The body is built now and carries no usage object, unlike answers computed by the answerer.
void LocalPeer::QueueChatAnswer(const std::string& content) {
  QueueChatReply(PeerReply::Json(ChatCompletionJson(content)));
}

void LocalPeer::QueueChatReply(PeerReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  chat_queue_.push_back(std::move(reply));
}

// The JSON is built once here; to change the note, call this again with the same path.
void LocalPeer::ServeNote(const std::string& html, const std::string& path) {
  On("POST", path, PeerReply::Json(NoteViewJson(html)));
}

void LocalPeer::ServeAvatar(const std::string& png) {
  // 11 is the length of "/qzonelogo/", which the route's prefix guarantees. For
  // "/qzonelogo/123/1/0" the next slash is at 14, giving "123"; without one, substr takes the
  // rest.
  On("GET", "/qzonelogo/*", [png](const PeerRequest& request) {
    if (!png.empty()) return PeerReply::Png(png);
    // The number between "/qzonelogo/" and the next "/" picks the colour.
    std::string number = request.path.substr(11, request.path.find('/', 11) - 11);
    unsigned seed = 0;
    // Hashes the characters instead of parsing a number, so any text works and overflow just
    // wraps: "12" gives 49 * 31 + 50 = 1569.
    for (char c : number) seed = seed * 31 + static_cast<unsigned char>(c);
    return PeerReply::Png(SamplePng(seed));
  });
}

}  // namespace zevrin::peers
