// Reading a chat-completions reply as the endpoints people use really send it: the answer, or a
// failure with its category, the provider's own (masked) message and whether a retry can help.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/codec.h"

namespace zevrin {

// Why a question got no answer. The usage ledger counts by this order and names each as FailureReason
// does (a test holds the two together); its day files store the names, not the order.
enum class ReplyFailure {
  kNone,
  kInvalidKey,          // 密钥无效
  kNoBalance,           // 余额不足
  kRateLimited,         // 请求过于频繁
  kModelUnavailable,    // 模型不可用
  kContentBlocked,      // 内容被拦截
  kTooLong,             // 对话过长
  kParameterRejected,   // 参数不被接受
  kServerBusy,          // 服务繁忙
  kNetwork,             // 网络错误
  kNoAnswer,            // 未生成回答
  kNotConfigured,       // 未配置接口: the account's entry names no endpoint or no key; nothing was asked
};
inline constexpr int kReplyFailureCount = static_cast<int>(ReplyFailure::kNotConfigured) + 1;

// The short Chinese reason shown to members and written to the log (GBK); empty for kNone.
const char* FailureReason(ReplyFailure failure);

// Tokens as the reply's `usage` gives them; `present` false when the reply had none.
struct ReplyUsage {
  bool present = false;
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
};

struct ReplyReading {
  std::string answer;                     // GBK; set only when failure is kNone
  ReplyFailure failure = ReplyFailure::kNone;
  std::string provider_message;           // GBK, one line, at most 300 characters, keys masked
  bool retry_helps = false;
  bool cut_at_length = false;             // finish_reason "length": the answer is incomplete
  std::string rejected_parameter;         // kParameterRejected: the request member named, if any
                                          // (kStreamMember or kStreamOptionsMember for the stream's)
  ReplyUsage usage;
};

// `status` is the HTTP status, `headers` the reply's header lines, `body` the raw reply bytes (UTF-8
// as sent); `key` is masked wherever it appears in the provider's message, as are key-like tokens.
ReplyReading ReadReply(int status, std::string_view headers, const Bytes& body, std::string_view key);

// The request members that ask for a streamed reply, as a refusal names them.
inline constexpr char kStreamMember[] = "stream";
inline constexpr char kStreamOptionsMember[] = "stream_options";

// The same reader fed the body piece by piece as it arrives, read once: an event stream hands out its
// answer while it comes; any other body (a whole JSON reply, an error status, junk) is kept and read
// whole at the end. Finish gives what ReadReply gives for all the pieces joined.
class StreamReader {
 public:
  explicit StreamReader(std::string_view key);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Before the first piece: the reply's status and header lines.
  void Begin(int status, std::string_view headers);
  // The next piece of the body (any cut: inside a line, a UTF-8 character, a tag). Gives the answer
  // text that became certain with it (GBK, reasoning removed, the key masked), often none.
  std::string Feed(std::string_view piece);
  // The end of the body. `rest` gets the answer text not handed out yet: what was held back (a tag
  // that might have begun, the start of the key), or the whole answer of a reply that was not a
  // stream; nothing when the reply failed.
  ReplyReading Finish(std::string* rest = nullptr);
  bool begun() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zevrin
