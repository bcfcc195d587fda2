// The setting files through SettingPath: defaults of a fresh directory, value forms, group keys,
// and the directory texts.
#include "config/settings.h"

#include <iterator>
#include <thread>
#include <vector>

#include "config/chat_profile.h"
#include "config/ini_store.h"
#include "config_test_dir.h"
#include "system/build_info.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

// The fixture's tests put text in the setting files, either raw or through WriteSetting, and read
// it back through the profile, switch and setting readers, so each rule is checked from stored
// bytes to returned value. Raw writes are used where the exact form in the file matters. The
// DataDirectory tests do not use the fixture: they replace the directory text that paths are built
// from, and set it to empty when done.
class SettingsTest : public ConfigDirTest {};

TEST_F(SettingsTest, FreshDirectoryGivesEveryDefault) {
  ChatProfile p = ReadChatProfile("10001");
  EXPECT_EQ(Gbk{p.endpoint_name}, Gbk{G(u8"接口1")});
  EXPECT_EQ(Gbk{p.key_name}, Gbk{G(u8"密钥1")});
  EXPECT_EQ(Gbk{p.model_name}, Gbk{G(u8"对话模型1")});
  EXPECT_EQ(Gbk{p.persona}, Gbk{kDefaultPersona});
  // ReadSwitch takes no default, so a missing key counts as off; ReadSetting returns the caller's
  // last argument instead.
  EXPECT_FALSE(ReadSwitch(kAccountConfigFile, "10001", kKeyGroupSwitch));
  EXPECT_EQ(Gbk{ReadSetting(kUserAuthFile, "10001", "20002", kUnauthorised)}, Gbk{G(u8"未授权")});
  EXPECT_FALSE(ReadSwitch(kGroupConfigFile, "10001", GroupRuleKey("123456", kSuffixReplyAll)));
  EXPECT_EQ(ReadSetting(kGroupConfigFile, "10001", GroupRuleKey("123456", kSuffixPrefix), ""), "");
  EXPECT_EQ(Gbk{ReadSetting(kGlobalConfigFile, kGlobalSection, kKeyGlobalKey, kDefaultGlobalKey)},
            Gbk{G(u8"密钥1")});
  EXPECT_TRUE(SectionNames(SettingPath(kCustomApiFile)).empty());
}

TEST_F(SettingsTest, ChatProfileReadsTheAccountSectionAndKeepsAnEmptyPersona) {
  // Section 10001 leaves out the key entry, which must fall back to its default alone, while its
  // persona is present but empty and must stay empty. Section 10002 has blanks around its persona,
  // which are dropped on reading. 10003 has no section at all and gets the default persona.
  WriteRaw(G(u8"机器人配置.ini"),
           G(u8"[10001]\r\n接口=接口2\r\n对话模型=对话模型2\r\n人设=\r\n[10002]\r\n人设=  你好  \r\n"));
  ChatProfile p = ReadChatProfile("10001");
  EXPECT_EQ(Gbk{p.endpoint_name}, Gbk{G(u8"接口2")});
  EXPECT_EQ(Gbk{p.key_name}, Gbk{G(u8"密钥1")});
  EXPECT_EQ(Gbk{p.model_name}, Gbk{G(u8"对话模型2")});
  EXPECT_EQ(p.persona, "");
  EXPECT_EQ(Gbk{ReadChatProfile("10002").persona}, Gbk{G(u8"你好")});
  EXPECT_EQ(Gbk{ReadChatProfile("10003").persona}, Gbk{kDefaultPersona});
}

TEST_F(SettingsTest, SwitchesCountOnlyOnWithBlanksAroundIt) {
  // The value must equal the on text once surrounding blanks are removed. The last case starts
  // with a full-width space, which does not count as a blank here, so it reads as off.
  struct Case {
    const char* stored;
    bool on;
  } cases[] = {{u8"开", true}, {u8"  开\t", true}, {u8"关", false}, {u8"on", false},
               {u8"", false},   {u8"开开", false}, {u8"　开", false}};
  // Each case gets a section named after its index, so one file holds them all; case 1 is read
  // from section [1].
  std::string file;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    file += "[" + std::to_string(i) + "]\r\n" + G(u8"群聊开关=") + G(cases[i].stored) + "\r\n";
  WriteRaw(G(u8"账号配置.ini"), file);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ReadSwitch(kAccountConfigFile, std::to_string(i), kKeyGroupSwitch), cases[i].on) << cases[i].stored;
}

TEST_F(SettingsTest, GroupKeysOfDifferentGroupsStayApart) {
  EXPECT_EQ(Gbk{GroupRuleKey(QqText(12), kSuffixReplyAll)}, Gbk{G(u8"12全部回复")});
  // One group number is the beginning of the other, and the two switches are opposite, so a lookup
  // that matched only part of a key would show up.
  WriteSetting(kGroupConfigFile, "1", GroupRuleKey("123456", kSuffixReplyAll), kSwitchOn);
  WriteSetting(kGroupConfigFile, "1", GroupRuleKey("1234567", kSuffixReplyAll), kSwitchOff);
  EXPECT_TRUE(ReadSwitch(kGroupConfigFile, "1", GroupRuleKey("123456", kSuffixReplyAll)));
  EXPECT_FALSE(ReadSwitch(kGroupConfigFile, "1", GroupRuleKey("1234567", kSuffixReplyAll)));
  // The lowest 64-bit value is written as a subtraction because its magnitude does not fit in a
  // signed literal. It also has no positive counterpart, so simply negating it would overflow.
  EXPECT_EQ(QqText(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST_F(SettingsTest, LongPersonaIsCutAndMultiLineValuesGiveTheirFirstLine) {
  std::string persona(10300, 'p');
  WriteSetting(kRobotConfigFile, "1", kKeyPersona, persona);
  EXPECT_EQ(ReadChatProfile("1").persona, persona.substr(0, kIniValueLimit));
  // An INI value ends at its line, so only the text before the CR LF is read back.
  WriteSetting(kCustomApiFile, G(u8"天气"), kKeyApiContent, "[json=a.b]\r\nsecond line");
  EXPECT_EQ(ReadSetting(kCustomApiFile, G(u8"天气"), kKeyApiContent, ""), "[json=a.b]");
  // A character across the cap goes whole, at both ends of the lead range (81 40, FE 40).
  const std::string before_cap(kIniValueLimit - 1, 'p');
  for (const char* across : {"\x81\x40", "\xFE\x40"}) {
    WriteSetting(kRobotConfigFile, "1", kKeyPersona, before_cap + across + "tail");
    EXPECT_EQ(ReadChatProfile("1").persona, before_cap) << ::testing::PrintToString(across);
  }
}

TEST_F(SettingsTest, DeletingAMissingCommandChangesNothing) {
  WriteSetting(kCustomApiFile, "a", kKeyApiUrl, "http://x");
  std::string before = ReadRaw(G(u8"自定义API.ini"));
  // Deleting what is not there counts as success, for a section as well as for a key, and the file
  // must stay the same byte for byte.
  EXPECT_TRUE(DeleteSettingSection(kCustomApiFile, G(u8"不存在")));
  EXPECT_TRUE(DeleteSettingKey(kCustomApiFile, "a", "none"));
  EXPECT_EQ(ReadRaw(G(u8"自定义API.ini")), before);
  EXPECT_TRUE(DeleteSettingSection(kGlobalConfigFile, "x"));
  EXPECT_EQ(ReadRaw(G(u8"全局配置.ini")), "");  // not created
}

TEST(DataDirectory, GetsOneTrailingSeparatorOfItsOwnKind) {
  // The added separator follows the kind already used in the text: "C:/data" gets '/',
  // "C:\data\ZevrinGPT" gets '\'. With no separator to follow, as in the name without a slash, it
  // is '/'. An empty text stays empty, so the paths are then bare file names.
  struct Case {
    const char* given;
    const char* data;
  } cases[] = {
      {u8"C:\\data\\ZevrinGPT\\", u8"C:\\data\\ZevrinGPT\\"},
      {u8"C:\\data\\ZevrinGPT", u8"C:\\data\\ZevrinGPT\\"},
      {u8"/srv/zevrin", u8"/srv/zevrin/"},
      {u8"/srv/zevrin/", u8"/srv/zevrin/"},
      {u8"C:/data", u8"C:/data/"},
      {u8"D:\\插件\\癨", u8"D:\\插件\\癨\\"},  // the last character's trail byte is 0x5C, not a separator
      {u8"data癨", u8"data癨/"},
      {u8"", u8""},
  };
  for (const Case& c : cases) {
    SetDataDirectory(G(c.given));
    EXPECT_EQ(Gbk{DataDirectory()}, Gbk{G(c.data)}) << c.given;
    EXPECT_EQ(Gbk{SettingPath(kRobotConfigFile)}, Gbk{G(c.data) + G(u8"机器人配置.ini")});
    // The cache folder ends in '/' even when the data directory uses '\'.
    EXPECT_EQ(Gbk{CacheDirectory()}, Gbk{G(c.data) + G(u8"缓存/")});
  }
  // The directory outlives this test, so it is cleared for whatever runs next.
  SetDataDirectory("");
}

TEST(DataDirectory, ReadersSeeWholeTextsWhileItIsSet) {
  // The texts differ in length and in every character, so a mix of the two equals neither. Both
  // already end in a separator and are therefore stored unchanged.
  const std::string a = std::string(300, 'a') + "/", b = std::string(500, 'b') + "\\";
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) SetDataDirectory(i % 2 ? a : b);
  });
  for (int i = 0; i < 2000; ++i) {
    std::string d = DataDirectory();
    // Empty is accepted because this loop can read before the writer's first call.
    ASSERT_TRUE(d.empty() || d == a || d == b);
  }
  writer.join();
  SetDataDirectory("");
}

}  // namespace
}  // namespace zevrin::testing
