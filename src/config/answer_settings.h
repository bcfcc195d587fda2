// How chat answers behave in real groups: time-outs, retries, the failure hint, long-answer pieces,
// markdown, history rounds, the per-member rate, streaming and pacing, group context and expiry.
// Section [对话] of 部署配置.ini, read at each use.
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

inline constexpr char kDialogueSection[] = "对话";
inline constexpr char kKeyPhaseTimeout[] = "超时秒数";
inline constexpr char kKeyTotalLimit[] = "总时限秒数";
inline constexpr char kKeyRetries[] = "重试次数";
inline constexpr char kKeyFailureHint[] = "失败提示";
inline constexpr char kKeyPieceChars[] = "分段字数";
inline constexpr char kKeyStripMarkdown[] = "去除Markdown";
inline constexpr char kKeyHistoryRounds[] = "历史轮数";
inline constexpr char kKeyPerMinute[] = "每人每分钟";
inline constexpr char kKeyShowFailureReason[] = "显示失败原因";
inline constexpr char kKeyFallbackEndpoint[] = "备用接口";
inline constexpr char kKeyFallbackKey[] = "备用密钥";
inline constexpr char kKeyFallbackModel[] = "备用模型";
inline constexpr char kKeyStream[] = "流式请求";
inline constexpr char kKeyPiecewise[] = "逐段发送";
inline constexpr char kKeyPieceGapMs[] = "分段间隔毫秒";
inline constexpr char kKeyAccountPerMinute[] = "每号每分钟";
inline constexpr char kKeyGroupContextCount[] = "群聊上下文条数";
inline constexpr char kKeyGroupContextMinutes[] = "群聊上下文分钟";
inline constexpr char kKeyExpiryMinutes[] = "对话过期分钟";

inline constexpr char kDefaultFailureHint[] = "暂时无法回答，请稍后再试。";

struct AnswerSettings {
  int phase_timeout_s = 120;  // per phase of one chat request
  int total_limit_s = 180;    // the whole question, waits and attempts included
  int retries = 2;            // further attempts after transient failures
  std::string failure_hint = kDefaultFailureHint;  // empty: nothing is sent
  int piece_chars = 1500;     // 0: one message however long
  bool strip_markdown = false;
  int history_rounds = 20;    // 0: every exchange is kept
  int per_minute = 0;         // 0: no limit
  bool show_failure_reason = true;  // the category after the failure hint
  // Entry names ("接口2") asked once when the account's own entries fail; empty: no fallback.
  std::string fallback_endpoint;
  std::string fallback_key;
  std::string fallback_model;
  bool stream = true;          // requests ask for an event stream and read it as it comes
  bool piecewise = false;      // a streamed answer goes out paragraph by paragraph as each is complete
  int piece_gap_ms = 1500;     // least time between two messages of one answer in one group
  int account_per_minute = 0;  // most messages one bot account sends in any 60 s; 0: no cap
  int group_context_count = 0;     // recent group messages sent along with a question; 0: none
  int group_context_minutes = 30;  // how far back those messages may lie
  int expiry_minutes = 0;      // a pair's history older than this starts afresh; 0: never
};

// Every value with its default; a value that is not a number in its range reads as the default.
AnswerSettings ReadAnswerSettings();

// 群聊上下文条数 alone, as ReadAnswerSettings reads it: what every message of a group with a reply rule
// asks, so it takes one key rather than the whole section.
int ReadGroupContextCount();

// One value: the value of `key` in [对话] of 部署配置.ini (in whatever encoding
// it was saved), or the default.
std::string ReadDialogueValue(std::string_view key, std::string_view default_value);

}  // namespace zevrin
