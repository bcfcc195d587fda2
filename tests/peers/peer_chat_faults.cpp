// The troubled chat endpoint of peer_chat_faults.h.
#include "peers/peer_chat_faults.h"

#include <algorithm>

#include "peers/peer_json.h"

namespace zevrin::peers {

// Builds canned error, delayed and long replies, and installs a chat handler that can play them
// back by question. For each request the handler first checks the message limits, then the script
// for the last user message, and otherwise gives the normal served answer. Scripts, limits and
// per-question counts sit in a shared state behind one mutex, so tests can change them while the
// peer is serving.
PeerReply RateLimitedReply(int retry_after_s) {
  PeerReply reply = PeerReply::Json(
      u8R"({"error":{"message":"Rate limit reached, please try again later","type":"requests","code":"rate_limit_exceeded"}})",
      429);
  // Zero is sent as a real value; a negative argument leaves the header out.
  if (retry_after_s >= 0) reply.headers.emplace_back("Retry-After", std::to_string(retry_after_s));
  return reply;
}

PeerReply ContextLengthReply() {
  return PeerReply::Json(
      u8R"({"error":{"message":"This model's maximum context length is 8192 tokens. However, your messages resulted in 9012 tokens. Please reduce the length of the messages.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})",
      400);
}

PeerReply SlowAnswer(const std::string& content, int delay_ms) {
  PeerReply reply = PeerReply::Json(ChatCompletionJson(content));
  reply.delay_ms = delay_ms;
  return reply;
}

// Adds whole pieces until the count is reached, so the result can run somewhat past chars; zero
// gives an empty string. Paragraph 5, for example, gets both the second heading (5 / 4 + 1 = 2)
// and a code block.
std::string LongMarkdownAnswer(std::size_t chars) {
  static const char* kSentences[] = {
      u8"今天我们来聊一聊这个问题的来龙去脉。", u8"**重点**在于先弄清楚需求，再动手。",
      u8"很多人会忽略边界情况，结果在上线后才发现。", u8"记得每一步都留下记录[bq1]，方便回头查看。",
      u8"如果遇到困难，不妨先停下来喝杯茶。", u8"这样做的好处是 *清晰* 而且容易检查！",
  };
  std::string out;
  std::size_t count = 0;  // characters, a CJK character counting one
  auto add = [&](const std::string& s) {
    out += s;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a three-byte character
    // counts once.
    for (unsigned char c : s) count += (c & 0xC0) != 0x80;
  };
  for (int paragraph = 1; count < chars; ++paragraph) {
    if (paragraph % 4 == 1) add(u8"## 第" + std::to_string(paragraph / 4 + 1) + u8"部分\n\n");
    if (paragraph % 5 == 0) add(u8"```python\nprint(\"第" + std::to_string(paragraph) + u8"段[示例]\")\n```\n\n");
    add(std::to_string(paragraph) + ". ");
    for (int s = 0; s < 8 && count < chars; ++s) add(kSentences[(paragraph + s) % 6]);
    add("\n\n");
  }
  return out;
}

void ChatFaults::Script(const std::string& question, std::vector<PeerReply> replies) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->scripts[question] = std::move(replies);
}

// A conversation of exactly the given size still passes; only a larger one gets the reply. An
// empty prefix applies to every question.
void ChatFaults::LimitMessages(const std::string& prefix, std::size_t most, PeerReply too_long) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->limits[prefix] = {most, std::move(too_long)};
}

void ChatFaults::Serve(LocalPeer* peer, const std::string& path, ChatAnswerer answerer) {
  // The handler holds its own reference to the state, so it stays usable after this object is
  // gone.
  std::shared_ptr<State> state = state_;
  peer->On("POST", path, [state, answerer](const PeerRequest& request) {
    const ChatCall call = ParseChatCall(request);
    const std::string question = call.LastUserMessage();
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      for (const auto& [prefix, limit] : state->limits) {
        if (question.compare(0, prefix.size(), prefix) == 0 && call.messages.size() > limit.first)
          return limit.second;
      }
      auto it = state->scripts.find(question);
      if (it != state->scripts.end() && !it->second.empty()) {
        std::size_t& n = state->served[question];
        // The last reply repeats once the script runs out: with two replies, the first call gets
        // the first and every later call the second. The returned copy is made before the lock is
        // released.
        const PeerReply& reply = it->second[std::min(n, it->second.size() - 1)];
        ++n;
        return reply;
      }
    }
    return PeerReply::Json(ServedChatJson(call, answerer));
  });
}

// Counts from the peer's recorded requests, so calls answered with a fault are included and
// cleared records are not.
std::size_t ChatCallsFor(const LocalPeer& peer, const std::string& question, const std::string& path) {
  std::size_t n = 0;
  for (const PeerRequest& r : peer.RequestsTo(path)) {
    if (ParseChatCall(r).LastUserMessage() == question) ++n;
  }
  return n;
}

}  // namespace zevrin::peers
