// Reading the [对话] settings. Numbers outside their range fall back to the default rather than
// to a clamp, so a typo never turns into, say, a 0-second time-out. The section is taken in one read
// of the deployment file, whose decoded text is kept by its stamp: one metadata call per message.
#include "config/answer_settings.h"

#include <vector>

#include "config/deployment.h"
#include "config/settings.h"

namespace zevrin {
namespace {

// Decimal digits only, within [low, high]; anything else gives the default.
int NumberOf(const std::string& text, int default_value, int low, int high) {
  if (text.empty() || text.size() > 9) return default_value;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return default_value;
    value = value * 10 + (c - '0');
  }
  return value < low || value > high ? default_value : value;
}

int ReadNumber(const std::vector<DeploymentKey>& keys, std::string_view key, int default_value, int low,
               int high) {
  return NumberOf(DeploymentValueOf(keys, key, ""), default_value, low, high);
}

constexpr int kMostGroupContext = 50;

}  // namespace

std::string ReadDialogueValue(std::string_view key, std::string_view default_value) {
  return ReadDeploymentValue(kDialogueSection, key, default_value);
}

int ReadGroupContextCount() {
  return NumberOf(ReadDialogueValue(kKeyGroupContextCount, ""), AnswerSettings{}.group_context_count, 0,
                  kMostGroupContext);
}

AnswerSettings ReadAnswerSettings() {
  const std::vector<DeploymentKey> keys = ReadDeploymentSection(kDialogueSection);
  AnswerSettings s;
  s.phase_timeout_s = ReadNumber(keys, kKeyPhaseTimeout, s.phase_timeout_s, 1, 3600);
  s.total_limit_s = ReadNumber(keys, kKeyTotalLimit, s.total_limit_s, 1, 3600);
  s.retries = ReadNumber(keys, kKeyRetries, s.retries, 0, 10);
  s.failure_hint = DeploymentValueOf(keys, kKeyFailureHint, kDefaultFailureHint);
  s.piece_chars = ReadNumber(keys, kKeyPieceChars, s.piece_chars, 0, 100000);
  s.strip_markdown = IsOn(DeploymentValueOf(keys, kKeyStripMarkdown, kSwitchOff));
  s.history_rounds = ReadNumber(keys, kKeyHistoryRounds, s.history_rounds, 0, 100000);
  s.per_minute = ReadNumber(keys, kKeyPerMinute, s.per_minute, 0, 100000);
  s.show_failure_reason = DeploymentValueOf(keys, kKeyShowFailureReason, kSwitchOn) != kSwitchOff;
  s.fallback_endpoint = DeploymentValueOf(keys, kKeyFallbackEndpoint, "");
  s.fallback_key = DeploymentValueOf(keys, kKeyFallbackKey, "");
  s.fallback_model = DeploymentValueOf(keys, kKeyFallbackModel, "");
  s.stream = DeploymentValueOf(keys, kKeyStream, kSwitchOn) != kSwitchOff;
  s.piecewise = IsOn(DeploymentValueOf(keys, kKeyPiecewise, kSwitchOff));
  s.piece_gap_ms = ReadNumber(keys, kKeyPieceGapMs, s.piece_gap_ms, 0, 10000);
  s.account_per_minute = ReadNumber(keys, kKeyAccountPerMinute, s.account_per_minute, 0, 100000);
  s.group_context_count = ReadNumber(keys, kKeyGroupContextCount, s.group_context_count, 0, kMostGroupContext);
  s.group_context_minutes = ReadNumber(keys, kKeyGroupContextMinutes, s.group_context_minutes, 1, 1440);
  s.expiry_minutes = ReadNumber(keys, kKeyExpiryMinutes, s.expiry_minutes, 0, 525600);
  return s;
}

}  // namespace zevrin
