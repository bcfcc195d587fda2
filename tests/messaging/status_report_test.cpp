// The status report: uptime text, key masking and the report built from the settings and the host.
#include "messaging/status_report.h"

#include <gtest/gtest.h>

#include "config/ini_store.h"
#include "config/paths.h"
#include "messaging/fake_host.h"
#include "messaging/test_data_dir.h"
#include "system/build_info.h"
#include "system/process_state.h"
#include "system/system.h"
#include "support/gbk_print.h"

namespace zevrin {
namespace {

using testing::G;
using testing::Gbk;

// The parts are days, hours, minutes and seconds, and a part that is zero drops out with its unit:
// 172805 is 2 × 86400 + 5, so neither hours nor minutes appear. Zero seconds gives an empty
// string, and a negative count prints as its magnitude.
TEST(FormatUptime, JoinsTheNonZeroParts) {
  struct Case {
    std::int64_t seconds;
    const char* expected;
  } cases[] = {
      {3725, u8"1时2分5秒"}, {86400, u8"1天"},        {59, u8"59秒"},
      {0, u8""},             {-61, u8"1分1秒"},       {90061, u8"1天1时1分1秒"},
      {3600, u8"1时"},       {172800 + 5, u8"2天5秒"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Gbk{FormatUptime(c.seconds)}, Gbk{G(c.expected)}) << c.seconds;
  }
  // The most negative count must not overflow on the way to its magnitude.
  EXPECT_FALSE(FormatUptime(INT64_MIN).empty());
}

// Stars are counted in characters, not bytes: the sixth key has seven characters, so 7 - 4 = 3 are
// masked, though most of them take two bytes in GBK.
TEST(MaskForReport, KeepsTheLastFourCharacters) {
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {
      {u8"", u8""},
      {u8"密钥1", u8"密钥1"},           // three characters stay
      {u8"abcd", u8"abcd"},
      {u8"abcde", u8"*bcde"},
      {u8"sk-123456789", u8"********6789"},
      {u8"对话模型密钥1", u8"***型密钥1"},  // double-byte characters count as one
      {u8"密钥abcd", u8"**abcd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Gbk{MaskForReport(G(c.key))}, Gbk{G(c.expected)}) << c.key;
  }
}

class StatusReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FakeHost::Get().Install();
    testing::FakeHost::Get().version = "5.0";
    // 3725 is 1 × 3600 + 2 × 60 + 5, which is why the expected uptimes below start at 1时2分5秒.
    SetStartTime(NowUnixSeconds() - 3725);
  }
  // Builds the text by plain concatenation, so a "%s" inside a value stays as it is. The key must
  // be passed already masked.
  std::string Expected(const std::string& key, const std::string& model, const std::string& host,
                       const std::string& uptime) {
    std::string product = sys::ProductName();
    if (product.empty()) product = G(u8"未知设备");
    return G(u8"GPT运行状态\r\n系统版本：") + product + G(u8"\r\n当前Key：") + key +
           G(u8"\r\n当前模型：") + model + G(u8"\r\n插件名称：ZevrinGPT\r\n插件作者：") +
           kAuthorName + G(u8"\r\n插件版本：1.3.0\r\n框架：小栗子") + host +
           G(u8"\r\n运行时长：") + uptime;
  }
  testing::TestDataDir dir_;
};

// The uptime may have moved on by a second between the two readings.
void ExpectReport(const std::string& actual, const std::string& at_3725, const std::string& at_3726) {
  // Only a mismatch with the later text leads to the comparison with the earlier one, so a failure
  // prints the difference from the 3725 reading.
  if (actual != at_3726) {
    EXPECT_EQ(Gbk{actual}, Gbk{at_3725});
  }
}

TEST_F(StatusReportTest, DefaultsWithoutGlobalSettings) {
  ExpectReport(StatusReport(), Expected(G(u8"密钥1"), G(u8"对话模型1"), "5.0", G(u8"1时2分5秒")),
               Expected(G(u8"密钥1"), G(u8"对话模型1"), "5.0", G(u8"1时2分6秒")));
}

TEST_F(StatusReportTest, MasksTheKeyAndLeavesPlaceholdersInValuesAlone) {
  const std::string global = SettingPath(G(u8"全局配置.ini"));
  // Eleven characters, so seven stars and then 1234.
  WriteValue(global, G(u8"全局"), G(u8"密钥"), "sk-%s%s1234");
  WriteValue(global, G(u8"全局"), G(u8"模型"), "gpt-%s");
  testing::FakeHost::Get().version = "v%s%s";
  ExpectReport(StatusReport(), Expected("*******1234", "gpt-%s", "v%s%s", G(u8"1时2分5秒")),
               Expected("*******1234", "gpt-%s", "v%s%s", G(u8"1时2分6秒")));
}

TEST_F(StatusReportTest, HostWithoutVersionLeavesTheFrameworkLineBare) {
  // Installs again over what SetUp did, this time with no version to offer. The search below needs
  // the line break directly after the framework name, so any appended text would fail it.
  testing::FakeHost::Get().Install(/*offer_version=*/false);
  const std::string report = StatusReport();
  EXPECT_NE(report.find(G(u8"\r\n框架：小栗子\r\n运行时长：")), std::string::npos) << GbkToUtf8(report);
}

}  // namespace
}  // namespace zevrin
