// The [对话] settings of 部署配置.ini: defaults, values in range, and what counts as no value.
#include "config/answer_settings.h"

#include <gtest/gtest.h>

#include "config/deployment.h"
#include "config/settings.h"
#include "config_test_dir.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;

void Set(const char* key, const std::string& value) {
  WriteSetting(kDeploymentFile, kDialogueSection, key, value);
}

class AnswerSettingsTest : public testing::ConfigDirTest {};

TEST_F(AnswerSettingsTest, DefaultsWithoutTheSection) {
  const AnswerSettings s = ReadAnswerSettings();
  EXPECT_EQ(s.phase_timeout_s, 120);
  EXPECT_EQ(s.total_limit_s, 180);
  EXPECT_EQ(s.retries, 2);
  EXPECT_EQ(s.failure_hint, G(u8"暂时无法回答，请稍后再试。"));
  EXPECT_EQ(s.piece_chars, 1500);
  EXPECT_FALSE(s.strip_markdown);
  EXPECT_EQ(s.history_rounds, 20);
  EXPECT_EQ(s.per_minute, 0);
  EXPECT_TRUE(s.show_failure_reason);
  EXPECT_EQ(s.fallback_endpoint, "");
  EXPECT_EQ(s.fallback_key, "");
  EXPECT_EQ(s.fallback_model, "");
}

TEST_F(AnswerSettingsTest, ValuesAndBadValues) {
  Set(kKeyPhaseTimeout, "30");
  Set(kKeyTotalLimit, "0");        // below its range
  Set(kKeyRetries, "-1");
  Set(kKeyFailureHint, "");        // an empty hint is a choice: nothing is sent
  Set(kKeyPieceChars, "0");        // off
  Set(kKeyStripMarkdown, G(u8"开"));
  Set(kKeyHistoryRounds, "2x");
  Set(kKeyPerMinute, "99999999999");
  const AnswerSettings s = ReadAnswerSettings();
  EXPECT_EQ(s.phase_timeout_s, 30);
  EXPECT_EQ(s.total_limit_s, 180);
  EXPECT_EQ(s.retries, 2);
  EXPECT_EQ(s.failure_hint, "");
  EXPECT_EQ(s.piece_chars, 0);
  EXPECT_TRUE(s.strip_markdown);
  EXPECT_EQ(s.history_rounds, 20);
  EXPECT_EQ(s.per_minute, 0);

  Set(kKeyStripMarkdown, "on");  // only 开 is on
  EXPECT_FALSE(ReadAnswerSettings().strip_markdown);
  Set(kKeyHistoryRounds, "0");  // 0 keeps everything
  EXPECT_EQ(ReadAnswerSettings().history_rounds, 0);
}

TEST_F(AnswerSettingsTest, FailureReasonAndFallbackKeys) {
  Set(kKeyShowFailureReason, G(u8"关"));
  Set(kKeyFallbackEndpoint, G(u8"接口2"));
  Set(kKeyFallbackKey, G(u8"密钥3"));
  Set(kKeyFallbackModel, G(u8"对话模型2"));
  AnswerSettings s = ReadAnswerSettings();
  EXPECT_FALSE(s.show_failure_reason);
  EXPECT_EQ(s.fallback_endpoint, G(u8"接口2"));
  EXPECT_EQ(s.fallback_key, G(u8"密钥3"));
  EXPECT_EQ(s.fallback_model, G(u8"对话模型2"));
  Set(kKeyShowFailureReason, G(u8"开"));
  EXPECT_TRUE(ReadAnswerSettings().show_failure_reason);
}

TEST_F(AnswerSettingsTest, FileSavedAsUtf8IsReadToo) {
  WriteRaw(kDeploymentFile, "\xEF\xBB\xBF" + GbkToUtf8(G(u8"[对话]\r\n重试次数=0\r\n去除Markdown=开\r\n失败提示=稍后再问\r\n")));
  const AnswerSettings s = ReadAnswerSettings();
  EXPECT_EQ(s.retries, 0);
  EXPECT_TRUE(s.strip_markdown);
  EXPECT_EQ(s.failure_hint, G(u8"稍后再问"));
}

}  // namespace
}  // namespace zevrin
