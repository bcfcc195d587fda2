// The reply reader's rules as the whole-reply and the streamed reader share them: what one reply
// object or stream chunk holds, an event stream read line by line, and the verdict on what was read.
// Internal to src/conversation.
#pragma once

#include <string>
#include <string_view>

#include "conversation/reply_reader.h"
#include "formats/json.h"

namespace zevrin::reply_rules {

// What the answer part of one reply object (or of a stream so far) holds.
struct Choice {
  std::string content;
  std::string refusal;
  std::string finish_reason;
  bool reasoning = false;  // reasoning came, whether or not content did
  bool present = false;    // there was a choice at all
};

// What an error reply says about itself, in whichever shape it came.
struct ErrorInfo {
  bool present = false;
  std::string message;
  std::string code;   // error.code or the top-level code, as text
  std::string type;   // error.type, or Gemini's error.status
  std::string param;  // error.param
};

// The fields an event stream may begin with.
inline constexpr std::string_view kEventStreamFields[] = {"data:", "event:", "id:", "retry:", ":"};

// The header lines give the body's type as an event stream.
bool SaysEventStream(std::string_view headers);

// The body (after a byte-order mark and leading blanks) reads as an event stream.
bool IsEventStream(std::string_view headers, std::string_view text);

// <think>…</think> blocks, and a leading text that ends in a lone </think>, are the model's reasoning.
std::string WithoutReasoning(std::string text);

// An event stream taken one line at a time (GBK, without its line end): the deltas joined, the usage
// of the chunk that reports it, an error event. `[DONE]` or an error event ends it.
class EventLines {
 public:
  void Line(std::string_view line);
  bool ended() const { return ended_; }
  // A JSON chunk (with or without a choice) or an error event came: the body was a readable stream.
  bool readable() const { return any_ || error_.present; }
  const Choice& choice() const { return choice_; }
  Choice& choice() { return choice_; }
  const ErrorInfo& error() const { return error_; }
  const ReplyUsage& usage() const { return usage_; }

 private:
  JsonDocument doc_;  // kept: a stream's chunks reuse its storage
  Choice choice_;
  ErrorInfo error_;
  ReplyUsage usage_;
  bool any_ = false;
  bool ended_ = false;
};

// A stream that neither gave a finish_reason nor said [DONE] (or an error) broke off: an answer read
// from it is only its start, so the verdict becomes a network failure (usage kept).
void FailIfBrokenOff(const EventLines& lines, ReplyReading* reading);

// The verdict on a reply that was read: its answer, or the failure with its category and message.
ReplyReading Conclude(int status, bool readable, Choice& choice, const ErrorInfo& error, const ReplyUsage& usage,
                      std::string_view key);

}  // namespace zevrin::reply_rules
