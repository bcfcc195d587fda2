// 敏感词.txt and [过滤] on disk: the list kept in memory by the file's stamp (one metadata call per
// use), read in whatever encoding it was saved in; the editor's save of both.
#include <mutex>

#include "config/deployment.h"
#include "config/paths.h"
#include "config/settings.h"
#include "filter/word_filter.h"
#include "formats/gbk_text.h"
#include "hostapi/host_api.h"
#include "system/system.h"

namespace zevrin::filter {
namespace {

constexpr char kListUnreadableLog[] = "敏感词.txt 暂时读不出，继续使用上次读到的词表：";
constexpr char kListSkippedLogHead[] = "敏感词.txt 有 ";
constexpr char kListSkippedLogTail[] = " 行未采用（超过 100000 条，或一行超过 64 个字，或只有空格和标点）";

constexpr int kSaveAttempts = 20;
constexpr std::int64_t kSaveRetryMs = 10;

std::shared_ptr<const WordList> EmptyList() {
  static const std::shared_ptr<const WordList> empty = BuildWordList("");
  return empty;
}

struct ListCache {
  std::mutex mutex;
  std::string path;
  sys::FileStamp stamp;
  bool current = false;   // stamp and list belong to `path`
  bool settled = false;   // the stamp was settled when read: the list may be served again
  bool failing = false;   // the last read failed, and said so in the log
  std::string text;       // the decoded text `list` was built from
  std::shared_ptr<const WordList> list = EmptyList();
};

ListCache& TheCache() {
  static ListCache cache;
  return cache;
}

// Line ends as the editor and Notepad want them: CR LF, whatever came.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

bool OneLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

std::string RefusedText(std::string_view path, std::string_view reason) {
  return "无法写入文件：" + std::string(path) + "\r\n原因：" + (reason.empty() ? std::string("未知") : std::string(reason));
}

}  // namespace

FilterSettings ReadFilterSettings() {
  const std::vector<DeploymentKey> keys = ReadDeploymentSection(kFilterSection);
  FilterSettings s;
  s.filter_questions = DeploymentValueOf(keys, kKeyQuestionFilter, kSwitchOn) != kSwitchOff;
  const std::string answers = DeploymentValueOf(keys, kKeyAnswerFilter, kAnswerReplace);
  s.answers = answers == kAnswerBlock ? AnswerMode::kBlock : answers == kSwitchOff ? AnswerMode::kOff : AnswerMode::kReplace;
  s.remove_links = DeploymentValueOf(keys, kKeyLinks, kLinksKeep) == kLinksRemove;
  s.block_hint = DeploymentValueOf(keys, kKeyBlockHint, kDefaultBlockHint);
  return s;
}

std::shared_ptr<const WordList> CurrentWordList() {
  const std::string path = SettingPath(kWordListFile);
  ListCache& c = TheCache();
  bool log_unreadable = false;  // the read failed, for the first time since the last good one
  std::string reason;
  std::size_t skipped = 0;
  std::shared_ptr<const WordList> list;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    const sys::FileStamp stamp = sys::StatFile(path);
    if (c.current && c.path == path && c.stamp == stamp && c.settled) return c.list;
    if (c.path != path) {
      // Another data directory: nothing read before belongs to it.
      c.path = path;
      c.current = false;
      c.failing = false;
      c.text.clear();
      c.list = EmptyList();
    }
    Bytes bytes;
    if (stamp.exists && !sys::ReadFile(path, &bytes)) {
      // Held by another program, or no handle left: the last good list stands; the next use tries again.
      log_unreadable = !c.failing;
      reason = sys::LastErrorText();
      c.failing = true;
      c.current = false;
      list = c.list;
    } else {
      c.failing = false;
      std::string text = DecodeSettingsText(bytes);
      // A stamp that has not settled yet brings the same text again: no second build, no second line.
      if (text != c.text) {
        c.list = text.empty() ? EmptyList() : BuildWordList(text, &skipped);
        c.text = std::move(text);
      }
      c.stamp = stamp;
      c.settled = sys::StampIsSettled(stamp);
      c.current = true;
      list = c.list;
    }
  }
  // Logged outside the lock: the host's call may take its time.
  if (log_unreadable) Host().输出日志(kListUnreadableLog + path + "（" + reason + "）");
  if (skipped > 0) Host().输出日志(kListSkippedLogHead + std::to_string(skipped) + kListSkippedLogTail);
  return list;
}

std::string ReadWordListText(bool* unreadable) {
  const std::string path = SettingPath(kWordListFile);
  if (unreadable) *unreadable = false;
  Bytes bytes;
  if (!sys::ReadFile(path, &bytes)) {
    if (unreadable) *unreadable = sys::StatFile(path).exists;
    return "";
  }
  return WithCrLf(DecodeSettingsText(bytes));
}

bool SaveFilter(std::string_view list_text, const FilterSettings& settings, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (!OneLine(settings.block_hint)) return fail("拦截提示只能是一行文字");
  const std::string list_path = SettingPath(kWordListFile);
  const std::string text = WithCrLf(list_text);
  // Another program may hold the file for a moment (Windows then refuses the replace).
  bool ok = false;
  for (int attempt = 0; attempt < kSaveAttempts && !ok; ++attempt) {
    if (attempt > 0) sys::SleepMs(kSaveRetryMs);
    ok = sys::WriteFileAtomic(list_path, text);
  }
  if (!ok) return fail(RefusedText(list_path, sys::LastErrorText()));
  const char* answers = settings.answers == AnswerMode::kBlock ? kAnswerBlock
                        : settings.answers == AnswerMode::kOff ? kSwitchOff
                                                               : kAnswerReplace;
  DeploymentSection section{kFilterSection,
                            {{kKeyQuestionFilter, settings.filter_questions ? kSwitchOn : kSwitchOff},
                             {kKeyAnswerFilter, answers},
                             {kKeyLinks, settings.remove_links ? kLinksRemove : kLinksKeep},
                             {kKeyBlockHint, settings.block_hint}}};
  if (!SaveDeploymentSections({section}))
    return fail(RefusedText(SettingPath(kDeploymentFile), sys::LastErrorText()));
  return true;
}

}  // namespace zevrin::filter
