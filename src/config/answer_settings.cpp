// Reading the [对话] settings. Numbers outside their range fall back to the default rather than
// to a clamp, so a typo never turns into, say, a 0-second time-out.
#include "config/answer_settings.h"

#include "config/deployment.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "config/settings.h"

namespace zevrin {
namespace {

// Decimal digits only, within [low, high]; anything else gives the default.
int ReadNumber(std::string_view key, int default_value, int low, int high) {
  const std::string text = ReadDialogueValue(key, "");
  if (text.empty() || text.size() > 9) return default_value;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return default_value;
    value = value * 10 + (c - '0');
  }
  return value < low || value > high ? default_value : value;
}

}  // namespace

std::string ReadDialogueValue(std::string_view key, std::string_view default_value) {
  return ReadValue(SettingPath(kDeploymentFile), kDialogueSection, key, default_value);
}

AnswerSettings ReadAnswerSettings() {
  AnswerSettings s;
  s.phase_timeout_s = ReadNumber(kKeyPhaseTimeout, s.phase_timeout_s, 1, 3600);
  s.total_limit_s = ReadNumber(kKeyTotalLimit, s.total_limit_s, 1, 3600);
  s.retries = ReadNumber(kKeyRetries, s.retries, 0, 10);
  s.failure_hint = ReadDialogueValue(kKeyFailureHint, kDefaultFailureHint);
  s.piece_chars = ReadNumber(kKeyPieceChars, s.piece_chars, 0, 100000);
  s.strip_markdown = IsOn(ReadDialogueValue(kKeyStripMarkdown, kSwitchOff));
  s.history_rounds = ReadNumber(kKeyHistoryRounds, s.history_rounds, 0, 100000);
  s.per_minute = ReadNumber(kKeyPerMinute, s.per_minute, 0, 100000);
  return s;
}

}  // namespace zevrin
