// A chat endpoint with troubles, for the answer tests: per question a script of replies (delays,
// rate limits with Retry-After, server errors, silence), a context limit on the number of messages,
// long markdown answers, and counts of the calls each question caused. All texts are UTF-8.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "peers/local_peer.h"

namespace zevrin::peers {

// 429 with a JSON error; a Retry-After header of that many seconds when `retry_after_s` >= 0.
PeerReply RateLimitedReply(int retry_after_s = -1);
// 400 with the error OpenAI gives for a conversation longer than the model takes.
PeerReply ContextLengthReply();
// The chat answer after `delay_ms`.
PeerReply SlowAnswer(const std::string& content, int delay_ms);
// An answer of about `chars` characters: headings, bold words, numbered paragraphs of Chinese
// sentences, rich message codes and a short fenced code block every few paragraphs.
std::string LongMarkdownAnswer(std::size_t chars);

class ChatFaults {
 public:
  // The replies to requests whose last user message is `question`, in turn; the last one repeats.
  void Script(const std::string& question, std::vector<PeerReply> replies);
  // Requests whose last user message starts with `prefix` and that carry more than `most` messages
  // (the system message included) get `too_long` (by default OpenAI's ContextLengthReply).
  void LimitMessages(const std::string& prefix, std::size_t most, PeerReply too_long = ContextLengthReply());
  // Serves `path`; questions without a script are answered by `answerer`.
  void Serve(LocalPeer* peer, const std::string& path = kChatPath,
             ChatAnswerer answerer = FriendlyChatAnswer);

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, std::vector<PeerReply>> scripts;
    std::map<std::string, std::size_t> served;
    std::map<std::string, std::pair<std::size_t, PeerReply>> limits;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// How many chat requests to `path` had `question` as their last user message.
std::size_t ChatCallsFor(const LocalPeer& peer, const std::string& question,
                         const std::string& path = kChatPath);

}  // namespace zevrin::peers
