// Reads the package's sample 部署配置.ini through the plug-in's own readers, as the data directory's
// file: every [对话] key is there, and what it says is what the plug-in does with no file at all.
//   sample_ini_check <sample file> <empty work folder>      (UTF-8 paths; exit 0 when it holds)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/answer_settings.h"
#include "config/deployment.h"
#include "config/model_parameters.h"
#include "config/paths.h"
#include "filter/word_filter.h"
#include "formats/codec.h"
#include "usage/ledger.h"

namespace {

// Mismatches found so far. Expect adds to it, and main turns it into the last line printed and the
// exit code.
int failures = 0;

// Takes its text in GBK, as the key names are, and converts it for printing. A mismatch is counted
// and the run goes on, so one run lists all that disagree.
void Expect(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("sample INI: %s\n", zevrin::GbkToUtf8(what).c_str());
  ++failures;
}

// For labels written as UTF-8 literals: Expect converts from GBK, so they have to be brought to
// GBK first and can then be joined with the key and section names.
std::string Gbk(const char* utf8) { return zevrin::Utf8ToGbk(utf8); }

}  // namespace

// The order matters: the settings are read once from the emptied work folder, then the sample is
// written there under the name the plug-in looks for, and the same readers run again. Exit code 2
// means wrong arguments, 1 an unreadable sample or a mismatch.
int main(int argc, char** argv) {
  using namespace zevrin;
  if (argc != 3) {
    std::printf("usage: sample_ini_check <sample file> <work folder>\n");
    return 2;
  }
  const auto sample = std::filesystem::u8path(argv[1]);
  const auto work = std::filesystem::u8path(argv[2]);
  std::error_code ec;
  // Whatever the work folder held is deleted, so that a file from an earlier run can't pass for
  // the defaults. The sample must therefore lie outside it, or it would be gone before it is read.
  std::filesystem::remove_all(work, ec);
  std::filesystem::create_directories(work);
  // Binary mode keeps the CRLF pairs, which the section searches further down look for in these
  // bytes.
  std::ifstream in(sample, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Covers a file that did not open as well as one with nothing in it, since both leave the string
  // empty.
  if (bytes.empty()) {
    std::printf("sample INI: cannot read %s\n", argv[1]);
    return 1;
  }
  // What the plug-in does without the file.
  SetDataDirectory(Utf8ToGbk(argv[2]) + "/");
  // These four reads have to come before the sample is written, or both sides of the comparisons
  // would come from the same file.
  const AnswerSettings defaults = ReadAnswerSettings();
  const std::string default_budget_hint = usage::ReadBudgetHint();
  const DeploymentSettings bare = ReadDeploymentSettings(SettingPath(kDeploymentFile));
  const filter::FilterSettings filter_defaults = filter::ReadFilterSettings();

  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the next line reads the file.
  std::ofstream(work / std::filesystem::u8path(u8"部署配置.ini"), std::ios::binary) << bytes;
  const AnswerSettings read = ReadAnswerSettings();
  // Each label is the key's own name, so the output points at the line of the sample to look at.
  Expect(read.phase_timeout_s == defaults.phase_timeout_s, kKeyPhaseTimeout);
  Expect(read.total_limit_s == defaults.total_limit_s, kKeyTotalLimit);
  Expect(read.retries == defaults.retries, kKeyRetries);
  Expect(read.failure_hint == defaults.failure_hint, kKeyFailureHint);
  Expect(read.piece_chars == defaults.piece_chars, kKeyPieceChars);
  Expect(read.strip_markdown == defaults.strip_markdown, kKeyStripMarkdown);
  Expect(read.history_rounds == defaults.history_rounds, kKeyHistoryRounds);
  Expect(read.per_minute == defaults.per_minute, kKeyPerMinute);
  Expect(read.show_failure_reason == defaults.show_failure_reason, kKeyShowFailureReason);
  Expect(read.fallback_endpoint == defaults.fallback_endpoint, kKeyFallbackEndpoint);
  Expect(read.fallback_key == defaults.fallback_key, kKeyFallbackKey);
  Expect(read.fallback_model == defaults.fallback_model, kKeyFallbackModel);
  Expect(read.stream == defaults.stream, kKeyStream);
  Expect(read.piecewise == defaults.piecewise, kKeyPiecewise);
  Expect(read.piece_gap_ms == defaults.piece_gap_ms, kKeyPieceGapMs);
  Expect(read.account_per_minute == defaults.account_per_minute, kKeyAccountPerMinute);
  Expect(read.group_context_count == defaults.group_context_count, kKeyGroupContextCount);
  Expect(read.group_context_minutes == defaults.group_context_minutes, kKeyGroupContextMinutes);
  Expect(read.expiry_minutes == defaults.expiry_minutes, kKeyExpiryMinutes);
  Expect(usage::ReadBudgetHint() == default_budget_hint, usage::kKeyBudgetHint);

  // Each key written out with a value, not left to the default by its absence.
  std::vector<std::string> keys;
  // Holds the names as strings, so the find below compares text and not pointers.
  for (const DeploymentKey& k : ReadDeploymentSection(kDialogueSection)) keys.push_back(k.name);
  for (const char* key : {kKeyPhaseTimeout, kKeyTotalLimit, kKeyRetries, kKeyFailureHint, kKeyPieceChars,
                          kKeyStripMarkdown, kKeyHistoryRounds, kKeyPerMinute, kKeyShowFailureReason,
                          kKeyFallbackEndpoint, kKeyFallbackKey, kKeyFallbackModel, usage::kKeyBudgetHint,
                          kKeyStream, kKeyPiecewise, kKeyPieceGapMs, kKeyAccountPerMinute, kKeyGroupContextCount,
                          kKeyGroupContextMinutes, kKeyExpiryMinutes})
    Expect(std::find(keys.begin(), keys.end(), key) != keys.end(), Gbk(u8"[对话] 缺少键：") + key);

  const DeploymentSettings s = ReadDeploymentSettings(SettingPath(kDeploymentFile));
  // Two conditions: the sample changes nothing, and the section holds no entry. Equality alone
  // would still pass if both readings had the same entries.
  Expect(s.endpoints == bare.endpoints && s.endpoints.empty(), Gbk(u8"[接口] 应只有说明"));
  Expect(s.keys == bare.keys && s.keys.empty(), Gbk(u8"[密钥] 应只有说明"));
  Expect(s.models == bare.models && s.models == kBuiltInModels, Gbk(u8"[对话模型] 应为内置模型"));
  Expect(s.notice_link == bare.notice_link, std::string(kDeploySectionNotice));
  Expect(s.avatar_host == bare.avatar_host, std::string(kDeploySectionAvatar));
  // Searches the raw bytes, so a header in another encoding or with bare LF line ends is not
  // found, even if a reader would accept it. The leading CRLF also means that a header on the very
  // first line doesn't count.
  for (const char* section : {kDeploySectionEndpoints, kDeploySectionKeys, kDeploySectionModels,
                              kDeploySectionNotice, kDeploySectionAvatar, kDialogueSection,
                              kModelParametersSection})
    Expect(bytes.find("\r\n[" + std::string(section) + "]\r\n") != std::string::npos,
           Gbk(u8"缺少一节（GBK、CRLF）：") + section);

  // [过滤]: every key written out, and read as the defaults.
  const filter::FilterSettings f = filter::ReadFilterSettings();
  Expect(f.filter_questions == filter_defaults.filter_questions && f.answers == filter_defaults.answers &&
             f.remove_links == filter_defaults.remove_links && f.block_hint == filter_defaults.block_hint,
         Gbk(u8"[过滤] 应为默认值"));
  // The comparison above can't tell a missing key from one written with its default; the count
  // can.
  Expect(ReadDeploymentSection(filter::kFilterSection).size() == 4, Gbk(u8"[过滤] 应写出四个键"));
  Expect(bytes.find("\r\n[" + std::string(filter::kFilterSection) + "]\r\n") != std::string::npos,
         Gbk(u8"缺少一节（GBK、CRLF）：") + filter::kFilterSection);

  std::printf("sample INI: %s\n", failures ? "FAILED" : "read as the defaults");
  // Reduced to 0 or 1, because a raw count could be cut to its low eight bits on some platforms
  // and read as success at 256.
  return failures ? 1 : 0;
}
