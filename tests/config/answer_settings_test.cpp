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

// Changes one key and leaves earlier ones in place, so settings add up within a test. Text outside
// ASCII must be passed as GBK, hence the G() around such values.
void Set(const char* key, const std::string& value) {
  WriteSetting(kDeploymentFile, kDialogueSection, key, value);
}

// Each test begins without a deployment file, which is why the defaults test needs no preparation.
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

// A bad number gives the default and is not clamped: 0 for the total limit reads as 180, not 1.
// The whole text must be a number, so "2x" gives 20 rounds rather than 2, and 99999999999 does not
// fit a 32-bit int.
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
  // The fallback values come back exactly as written; names such as 接口2 are not looked up in other
  // sections at this point.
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

// Each range taken at both its ends and one step past each: inside is the value, outside the default.
TEST_F(AnswerSettingsTest, RangeEdges) {
  // The member pointer ties each key to the field it fills, so one loop serves them all. A new
  // ranged setting needs just a row here.
  struct Case {
    const char* key;
    int low, high;
    int AnswerSettings::*field;
  } cases[] = {
      {kKeyPhaseTimeout, 1, 3600, &AnswerSettings::phase_timeout_s},
      {kKeyTotalLimit, 1, 3600, &AnswerSettings::total_limit_s},
      {kKeyRetries, 0, 10, &AnswerSettings::retries},
      {kKeyPieceChars, 0, 100000, &AnswerSettings::piece_chars},
      {kKeyHistoryRounds, 0, 100000, &AnswerSettings::history_rounds},
      {kKeyPerMinute, 0, 100000, &AnswerSettings::per_minute},
  };
  // Taken from the struct's own initialisers, so a changed default needs no edit in this test.
  const AnswerSettings defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(GbkToUtf8(c.key));
    const struct {
      int value;
      bool in_range;
    } edges[] = {{c.low, true}, {c.high, true}, {c.low - 1, false}, {c.high + 1, false}};
    // For retries, 0 and 10 read as themselves, while -1 and 11 both give the default 2.
    for (const auto& e : edges) {
      Set(c.key, std::to_string(e.value));
      EXPECT_EQ(ReadAnswerSettings().*c.field, e.in_range ? e.value : defaults.*c.field) << e.value;
    }
    Set(c.key, "");
  }
}

// The one-key read of 群聊上下文条数 gives what the whole section gives, bad values included.
TEST_F(AnswerSettingsTest, TheGroupContextCountAloneReadsAsInTheSection) {
  EXPECT_EQ(ReadGroupContextCount(), 0);
  // The two readers are compared with each other, so this loop does not pin what odd forms such as
  // "007" or " 20" mean, just that both agree.
  for (const char* value : {"0", "1", "50", "51", "-1", "abc", "007", " 20", "", "1e1"}) {
    SCOPED_TRACE(value);
    Set(kKeyGroupContextCount, value);
    EXPECT_EQ(ReadGroupContextCount(), ReadAnswerSettings().group_context_count);
  }
  // The loop would also pass if both readers returned 0 for everything; a fixed value rules that
  // out.
  Set(kKeyGroupContextCount, "20");
  EXPECT_EQ(ReadGroupContextCount(), 20);
}

TEST_F(AnswerSettingsTest, FileSavedAsUtf8IsReadToo) {
  // Written raw because the bytes, mark included, must reach the file unchanged. All three values
  // differ from their defaults, so a file that was not decoded would fail the test, and the hint
  // must come back as GBK.
  WriteRaw(kDeploymentFile, "\xEF\xBB\xBF" + GbkToUtf8(G(u8"[对话]\r\n重试次数=0\r\n去除Markdown=开\r\n失败提示=稍后再问\r\n")));
  const AnswerSettings s = ReadAnswerSettings();
  EXPECT_EQ(s.retries, 0);
  EXPECT_TRUE(s.strip_markdown);
  EXPECT_EQ(s.failure_hint, G(u8"稍后再问"));
}

}  // namespace
}  // namespace zevrin
