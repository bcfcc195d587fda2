// Reading the [对话] settings. Numbers outside their range fall back to the default rather than
// to a clamp, so a typo never turns into, say, a 0-second time-out. The values read are kept with
// the file's stamp and read again as soon as the file changes: one metadata call per message
// instead of eight look-ups that each make their own.
#include "config/answer_settings.h"

#include <mutex>

#include "config/deployment.h"
#include "config/paths.h"
#include "config/settings.h"
#include "system/system.h"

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

AnswerSettings ReadFreshSettings() {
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

struct SettingsSnapshot {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  sys::FileStamp stamp;
  AnswerSettings settings;
};

SettingsSnapshot& Snapshot() {
  static SettingsSnapshot snapshot;
  return snapshot;
}

}  // namespace

std::string ReadDialogueValue(std::string_view key, std::string_view default_value) {
  return ReadDeploymentValue(kDialogueSection, key, default_value);
}

AnswerSettings ReadAnswerSettings() {
  const std::string path = SettingPath(kDeploymentFile);
  // Stamped before reading: a change made meanwhile leaves a stamp that differs next time.
  const sys::FileStamp stamp = sys::StatFile(path);
  SettingsSnapshot& snap = Snapshot();
  {
    std::lock_guard<std::mutex> lock(snap.mutex);
    if (snap.valid && snap.path == path && snap.stamp == stamp) return snap.settings;
  }
  AnswerSettings fresh = ReadFreshSettings();
  std::lock_guard<std::mutex> lock(snap.mutex);
  snap.valid = true;
  snap.path = path;
  snap.stamp = stamp;
  snap.settings = fresh;
  return fresh;
}

}  // namespace zevrin
