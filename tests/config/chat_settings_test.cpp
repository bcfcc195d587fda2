// The deployment file at start: the three lists, the note link and avatar host, the missing-setting
// note in the host's log, and the Base64 form of protected keys.
#include <cstdint>
#include <string>
#include <vector>

#include "config/chat_profile.h"
#include "config/deployment.h"
#include "config/entry_lists.h"
#include "config_test_dir.h"
#include "hostapi/host_api.h"
#include "hostapi/host_call.h"
#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

// Checks what PrepareChatSettings makes of the deployment file. It fills the endpoint, key and
// model lists, which ResolveEntry then serves by name, sets the note link and the avatar host, and
// logs one line through the host when an endpoint or a key is lacking. A test therefore deploys a
// file, prepares, and only then looks at the results. Lists, deployment values and host binding
// belong to the whole process, so TearDown clears them. The Base64 test stands apart and needs no
// fixture.
std::vector<std::string> g_log;

const char* HOSTAPI FakeLog(const char*, const char* text, std::int32_t, std::int32_t) {
  g_log.push_back(text);
  return "";
}

class ChatSettingsTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    // The base class goes first, since it creates the directory that Deploy writes into.
    ConfigDirTest::SetUp();
    g_log.clear();
    Host().Bind("KEY", G(u8"{\"输出日志\":") +
                           std::to_string(reinterpret_cast<std::intptr_t>(&FakeLog)) + "}");
  }
  void TearDown() override {
    Host().Bind("", "");
    ClearEntryLists();
    SetDeploymentValues("", "");
    ConfigDirTest::TearDown();
  }
  // Name and content are both turned into GBK here; WriteRaw converts the name back to UTF-8 for
  // the path.
  void Deploy(const char* utf8) { WriteRaw(G(u8"部署配置.ini"), G(utf8)); }
};

TEST_F(ChatSettingsTest, FillsTheListsInKeyOrderUpToTheFirstMissingKey) {
  Deploy(u8"[接口]\r\n2=http://two/v1/chat/completions\r\n1=http://one/v1/chat/completions\r\n"
         u8"4=http://four\r\n[密钥]\r\n1=sk-first\r\n2=\r\n3=sk-third\r\n"
         u8"[对话模型]\r\n1=m1\r\n[公告]\r\n链接=https://share.example/abcdefgh\r\n[头像]\r\n服务=avatar.example\r\n");
  ChatSettingsStatus st = PrepareChatSettings();
  EXPECT_TRUE(st.ready);
  EXPECT_TRUE(st.has_notice);
  EXPECT_EQ(st.endpoints, 2);  // 3 is missing, so 4 is not reached
  // Key 2 is present but empty. That does not end the list: it counts as an entry that resolves to
  // an empty text, and key 3 is still reached.
  EXPECT_EQ(st.keys, 3);
  EXPECT_EQ(st.models, 1);
  // Entries go by their number, not by their place in the file, where 2 stands before 1.
  EXPECT_EQ(ResolveEntry(EntryListKind::kEndpoint, G(u8"接口1")), "http://one/v1/chat/completions");
  EXPECT_EQ(ResolveEntry(EntryListKind::kEndpoint, G(u8"接口2")), "http://two/v1/chat/completions");
  EXPECT_EQ(ResolveEntry(EntryListKind::kKey, G(u8"密钥2")), "");
  EXPECT_EQ(ResolveEntry(EntryListKind::kKey, G(u8"密钥3")), "sk-third");
  EXPECT_EQ(ResolveEntry(EntryListKind::kModel, G(u8"对话模型1")), "m1");
  EXPECT_EQ(NoticeShareLink(), "https://share.example/abcdefgh");
  EXPECT_EQ(AvatarServiceHost(), "avatar.example");
  EXPECT_TRUE(g_log.empty());
}

TEST_F(ChatSettingsTest, WithoutModelsTheBuiltInPairApplies) {
  Deploy(u8"[接口]\r\n1=http://one\r\n[密钥]\r\n1=k\r\n[对话模型]\r\n2=skipped\r\n");
  ChatSettingsStatus st = PrepareChatSettings();
  // With no key 1 the file's list ends before it begins, so the built-in two apply and the entry
  // under 2 is ignored.
  EXPECT_EQ(st.models, 2);
  EXPECT_EQ(ResolveEntry(EntryListKind::kModel, G(u8"对话模型2")), "gemini-1.5-pro-latest");
  EXPECT_FALSE(st.has_notice);
  EXPECT_EQ(NoticeShareLink(), "");
  EXPECT_EQ(AvatarServiceHost(), "");
}

TEST_F(ChatSettingsTest, MissingEndpointOrKeySaysSoOnceWithoutTheKey) {
  struct Case {
    const char* file;
  } cases[] = {
      {u8""},
      {u8"[密钥]\r\n1=sk-secret-value\r\n"},
      {u8"[接口]\r\n1=http://one\r\n"},
      {u8"[接口]\r\n1=\r\n[密钥]\r\n1=sk-secret-value\r\n"},
  };
  for (const Case& c : cases) {
    g_log.clear();
    Deploy(c.file);
    ChatSettingsStatus st = PrepareChatSettings();
    // Both an endpoint and a key are needed. In the last case endpoint 1 has a line but no value,
    // which does not count.
    EXPECT_FALSE(st.ready) << c.file;
    // One line even for the empty file, where both settings are missing.
    ASSERT_EQ(g_log.size(), 1u) << c.file;
    // Names the file it read, so a file saved in the wrong place is found.
    EXPECT_EQ(Gbk{g_log[0]}, Gbk{G(u8"未配置对话接口或密钥，请在部署配置.ini中填写，读取的文件：") +
                                 SettingPath(kDeploymentFile)});
    // Two of the four files hold such a key; a log line that quoted the file's values would show
    // it.
    EXPECT_EQ(g_log[0].find("sk-secret"), std::string::npos);
  }
  // A refill replaces the earlier lists whole.
  Deploy(u8"[接口]\r\n1=http://one\r\n[密钥]\r\n1=k\r\n");
  g_log.clear();
  EXPECT_TRUE(PrepareChatSettings().ready);
  EXPECT_TRUE(g_log.empty());
  Deploy(u8"");
  PrepareChatSettings();
  EXPECT_EQ(EntryCount(EntryListKind::kEndpoint), 0);
  EXPECT_EQ(ResolveEntry(EntryListKind::kKey, G(u8"密钥1")), "");
}

TEST(Base64, RoundTripsAndRejectsDamage) {
  // The lengths 0 to 6 cover each remainder by three: one byte left over ends in two padding
  // signs, two bytes in one, none in no padding.
  struct Case {
    const char* plain;
    const char* coded;
  } cases[] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.coded);
    std::string back;
    EXPECT_TRUE(Base64Decode(c.coded, &back));
    EXPECT_EQ(back, c.plain);
  }
  std::string bytes;
  // Every byte value, NUL and those above 0x7F included, as the coded data need not be text.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  std::string back;
  ASSERT_TRUE(Base64Decode(Base64Encode(bytes), &back));
  EXPECT_EQ(back, bytes);
  // In order: a group of three characters, three padding signs, a character outside the alphabet,
  // data after the padding, and a blank inside.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zm 9"}) EXPECT_FALSE(Base64Decode(bad, &back)) << bad;
}

}  // namespace
}  // namespace zevrin::testing
