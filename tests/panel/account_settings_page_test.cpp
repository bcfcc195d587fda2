// The 账号配置 page's presenter against real INI files, and the export of the current account.
#include "panel/account_settings_page.h"

#include <gtest/gtest.h>

#include "config/config_test_dir.h"
#include "config/entry_lists.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "config/settings.h"
#include "conversation/ask.h"
#include "panel_fakes.h"
#include "peers/local_peer.h"
#include "support/gbk_print.h"
#include "system/build_info.h"
#include "system/system.h"

namespace zevrin::testing {
namespace {

// Drives the account page's presenter over INI files in a test directory, with a fake view for the
// window and a PanelState that supplies the current account and nickname. A test writes file text,
// calls the presenter, then checks both the view's fields and what is stored, so a screen change
// that was not saved, or the reverse, shows up. The lists are filled before an account is loaded,
// because loading selects among the items the fill put there. The later tests go on to the
// exported text file and to the system message of a chat request answered by a local peer.
constexpr char kAbsent[] = "<absent>";

class AccountSettingsTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    // The lists have three, two and two entries, one for each CRLF-separated line, so a mix-up
    // between lists shows in the sizes.
    FillEntryList(EntryListKind::kKey, "k1\r\nk2\r\nk3");
    FillEntryList(EntryListKind::kModel, "m1\r\nm2");
    FillEntryList(EntryListKind::kEndpoint, "e1\r\ne2");
    // page_ was built from state_ before SetUp fills it in. The presenter therefore has to read
    // the account at call time; a copy taken at construction would hold no account.
    state_.current_account = "123456";
    state_.nicknames["123456"] = "Bot";
  }
  void TearDown() override {
    // The entry lists live outside the fixture and outlast it, so entries left here would appear
    // in whichever test runs next.
    ClearEntryLists();
    ConfigDirTest::TearDown();
  }
  // The fallback tells a key that is not in the file from one stored empty: saving an empty
  // persona reads back as "", restoring defaults as "<absent>".
  std::string Stored(const char* key) { return ReadSetting(kRobotConfigFile, "123456", key, kAbsent); }

  PanelState state_;
  FakeAccountSettingsView view_;
  // Declared last because members are built in declaration order and the presenter takes both the
  // view and the state.
  AccountSettingsPresenter page_{view_, state_};
};

TEST_F(AccountSettingsTest, ListsHoldEntryNamesOneToTheListsSize) {
  page_.FillSettingLists();
  // Items are named by position, counting from 1; the entry text itself (k1, k2, k3) is not shown.
  EXPECT_EQ(view_.items[0], (std::vector<std::string>{G(u8"密钥1"), G(u8"密钥2"), G(u8"密钥3")}));
  EXPECT_EQ(view_.items[1], (std::vector<std::string>{G(u8"对话模型1"), G(u8"对话模型2")}));
  EXPECT_EQ(view_.items[2], (std::vector<std::string>{G(u8"接口1"), G(u8"接口2")}));
  // Going from three entries to one shows that a refill replaces the items instead of appending to
  // them.
  FillEntryList(EntryListKind::kKey, "only");
  page_.FillSettingLists();
  EXPECT_EQ(view_.items[0], (std::vector<std::string>{G(u8"密钥1")}));
}

TEST_F(AccountSettingsTest, LoadingSelectsTheStoredEntriesAndWritesNothing) {
  struct Case {
    const char* file;  // UTF-8 section body
    // Zero-based positions, with -1 for no selection. In the second case 密钥2 gives 1, 对话模型2 gives
    // 1 and 接口1 gives 0. Names that are not stored give 0, the first item.
    int key, model, endpoint;
    const char* persona;  // nullptr: the built-in one
  } cases[] = {
      {"", 0, 0, 0, nullptr},
      {u8"密钥=密钥2\r\n对话模型=对话模型2\r\n接口=接口1\r\n人设=猫\r\n", 1, 1, 0, u8"猫"},
      // A name no item holds leaves that list's selection as it was (here: none since the fill).
      {u8"密钥=密钥5\r\n对话模型=模型2\r\n", -1, -1, 0, nullptr},
      {u8"人设=\r\n", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteRaw(G(u8"机器人配置.ini"), G(std::string(u8"[123456]\r\n") + c.file));
    // The raw bytes are compared afterwards, so a default that is written back while being shown
    // fails the test, even where the section is empty.
    const std::string before = ReadRaw(G(u8"机器人配置.ini"));
    // Refilling drops the selection left by the previous case. Without it the third case would
    // still show index 1 from the second instead of -1.
    page_.FillSettingLists();
    page_.LoadAccountSettings();
    EXPECT_EQ(view_.selected[0], c.key);
    EXPECT_EQ(view_.selected[1], c.model);
    EXPECT_EQ(view_.selected[2], c.endpoint);
    // A stored empty persona stays empty; the built-in text appears where the key is absent.
    EXPECT_EQ(Gbk{view_.persona}, Gbk{c.persona ? G(c.persona) : std::string(kDefaultPersona)});
    EXPECT_EQ(ReadRaw(G(u8"机器人配置.ini")), before);
  }
}

TEST_F(AccountSettingsTest, PicksWriteAtOnceAndThePersonaOnlyWithSave) {
  page_.FillSettingLists();
  page_.LoadAccountSettings();
  page_.OnListPicked(SettingList::kModel, 1);
  // The pick is stored as the item's name, not its index: position 1 becomes 对话模型2.
  EXPECT_EQ(Gbk{Stored(kKeyModel)}, Gbk{G(u8"对话模型2")});
  page_.OnListPicked(SettingList::kEndpoint, 1);
  EXPECT_EQ(Gbk{Stored(kKeyEndpoint)}, Gbk{G(u8"接口2")});
  // Read again after the endpoint pick, to show that writing one list's key leaves another's value
  // alone.
  EXPECT_EQ(Gbk{Stored(kKeyModel)}, Gbk{G(u8"对话模型2")});
  page_.OnListPicked(SettingList::kKey, 2);
  EXPECT_EQ(Gbk{Stored(kKeyApiKey)}, Gbk{G(u8"密钥3")});
  page_.OnListPicked(SettingList::kKey, 3);  // no such item
  EXPECT_EQ(Gbk{Stored(kKeyApiKey)}, Gbk{G(u8"密钥3")});

  view_.persona = G(u8"新人设");
  EXPECT_EQ(Stored(kKeyPersona), kAbsent);
  page_.OnSaveClicked();
  EXPECT_EQ(Gbk{Stored(kKeyPersona)}, Gbk{G(u8"新人设")});
  view_.persona = "";
  page_.OnSaveClicked();
  EXPECT_EQ(Stored(kKeyPersona), "");
  // A line break would end the value and put the rest on lines of their own: it is stored escaped,
  // on one line, and shown again with its breaks.
  view_.persona = G(u8"第一行\r\n[999]\r\n群聊开关=开\n末");
  page_.OnSaveClicked();
  EXPECT_EQ(Gbk{Stored(kKeyPersona)}, Gbk{G(u8"\\多行\\第一行\\n[999]\\n群聊开关=开\\n末")});
  // Had the breaks gone in raw, [999] would have started a second section here.
  EXPECT_TRUE(SectionNames(SettingPath(kRobotConfigFile)) == std::vector<std::string>{"123456"});
  // Emptied first, so the next check can pass on loaded text alone and not on what was typed
  // above.
  view_.persona.clear();
  page_.LoadAccountSettings();
  // The escape does not record which kind of break was typed, so the bare \n before 末 comes back
  // as \r\n.
  EXPECT_EQ(Gbk{view_.persona}, Gbk{G(u8"第一行\r\n[999]\r\n群聊开关=开\r\n末")});
}

TEST_F(AccountSettingsTest, RestoreDefaultsRemovesTheFourKeysOnlyAndShowsTheDefaults) {
  // 其他 and section 7 are bystanders: one shares the account's section, the other shares a key name
  // with a different account.
  WriteRaw(G(u8"机器人配置.ini"),
           G(u8"[123456]\r\n接口=接口2\r\n密钥=密钥2\r\n对话模型=对话模型2\r\n人设=P\r\n其他=留着\r\n[7]\r\n人设=Q\r\n"));
  page_.FillSettingLists();
  page_.LoadAccountSettings();
  page_.OnRestoreDefaultsClicked();
  // The keys are removed, not overwritten with default values, so each lookup yields the fallback.
  for (const char* key : {kKeyEndpoint, kKeyApiKey, kKeyModel, kKeyPersona}) EXPECT_EQ(Stored(key), kAbsent);
  EXPECT_EQ(Gbk{Stored("其他")}, Gbk{G(u8"留着")});
  EXPECT_EQ(ReadSetting(kRobotConfigFile, "7", kKeyPersona, ""), "Q");
  EXPECT_EQ(view_.selected[0], 0);
  EXPECT_EQ(view_.selected[1], 0);
  EXPECT_EQ(view_.selected[2], 0);
  EXPECT_EQ(view_.persona, kDefaultPersona);
  page_.OnRestoreDefaultsClicked();  // nothing left to remove is no error
  EXPECT_EQ(view_.persona, kDefaultPersona);
}

TEST_F(AccountSettingsTest, DebugAndEndpointManagerButtonsOpenTheirWindows) {
  // Uneven click counts, two against one, would expose handlers that were swapped.
  page_.OnDebugClicked();
  page_.OnEndpointManagerClicked();
  page_.OnDebugClicked();
  EXPECT_EQ(view_.debug_opened, 2);
  EXPECT_EQ(view_.manager_opened, 1);
}

TEST(ExportFileNameTest, RemovesOnlyWhatAFileNameCannotHold) {
  // The second row mixes nine punctuation marks and the control bytes 01 and 1F with the letters a
  // to k; just the letters survive. Removal has to step by GBK character, or the 5C and 7C trail
  // bytes in the third row would be cut out of theirs.
  const std::pair<std::string, std::string> table[] = {
      {"Bot", "123456(Bot).txt"},
      {"a\\b/c:d*e?f\"g<h>i|j\x01k\x1f", "123456(abcdefghijk).txt"},
      // Trail bytes equal to '\\' and '|' belong to their characters.
      {"\x95\x5C\xC4\x5C\x81\x7C", "123456(\x95\x5C\xC4\x5C\x81\x7C).txt"},
      {G(u8"小栗 (测试)"), "123456(" + G(u8"小栗 (测试)") + ").txt"},
      {"", "123456().txt"},
  };
  for (const auto& [nickname, name] : table) EXPECT_EQ(Gbk{ExportFileName("123456", nickname)}, Gbk{name});
}

TEST_F(AccountSettingsTest, ExportWritesTheThreeLinesInGbkWithoutMarkOrFinalBreak) {
  // The colon and slash are dropped from the file name but kept in the text inside the file.
  state_.nicknames["123456"] = G(u8"Bot:小/栗");
  WriteRaw(G(u8"机器人配置.ini"), G(u8"[123456]\r\n人设=P\r\n"));
  // The old content would leave a tail behind if the export wrote over it without truncating.
  WriteRaw(G(u8"123456(Bot小栗).txt"), "old and longer content that must go");
  ASSERT_TRUE(ExportAccountSettings(state_, dir_));
  EXPECT_EQ(Gbk{ReadRaw(G(u8"123456(Bot小栗).txt"))},
            Gbk{G(u8"机器人名称：Bot:小/栗\r\n机器人账号：123456\r\n---------- 人设设置 ----------\r\n人设：P")});

  // Without a stored persona the built-in one is exported; without an account nothing is written.
  state_.nicknames["123456"] = "Bot";
  WriteRaw(G(u8"机器人配置.ini"), "");
  ASSERT_TRUE(ExportAccountSettings(state_, dir_));
  EXPECT_EQ(ReadRaw("123456(Bot).txt"), ExportText("123456", "Bot", kDefaultPersona));
  // With no account the name would come out as "().txt", which is the file looked for below.
  state_.current_account.clear();
  EXPECT_FALSE(ExportAccountSettings(state_, dir_));
  EXPECT_FALSE(sys::FileExists(dir_ + "().txt"));
}

TEST_F(AccountSettingsTest, RefusedWritesSayWhichFileAndWhyAndKeepWhatIsShown) {
  page_.FillSettingLists();
  page_.LoadAccountSettings();
  // Blocked after loading, so the page already shows valid values when the two writes are refused.
  BlockSettingFile(kRobotConfigFile);
  view_.persona = G(u8"一\r\n二");
  page_.OnSaveClicked();
  page_.OnListPicked(SettingList::kModel, 1);
  ASSERT_EQ(view_.messages.size(), 2u);
  for (const std::string& m : view_.messages) EXPECT_TRUE(TellsRefusedWrite(m, SettingPath(kRobotConfigFile)));
  EXPECT_EQ(Gbk{view_.persona}, Gbk{G(u8"一\r\n二")}) << "the typed persona stays";

  // The export names the file it could not write.
  FakePanelView panel;
  FakePanelServices services;
  // The folder does not exist, so the export cannot create its file. The trailing slash matters
  // because the file name is appended directly.
  services.desktop = dir_ + "no-such-folder/";
  PanelPresenter presenter(panel, state_, services, PanelPages{});
  presenter.OnExportClicked();
  ASSERT_EQ(panel.messages.size(), 1u);
  EXPECT_TRUE(TellsRefusedWrite(panel.messages[0], services.desktop + ExportFileName("123456", "Bot")));
}

// A persona typed on three lines is saved, shown again by a fresh page and sent in the request's
// system message with its lines.
TEST_F(AccountSettingsTest, AThreeLinePersonaKeepsItsLinesUpToTheRequest) {
  peers::LocalPeer peer;
  ASSERT_TRUE(peer.Start());
  peer.ServeChat();
  // The account has no endpoint stored, so the question goes to the sole entry, which is now the
  // local peer.
  FillEntryList(EntryListKind::kEndpoint, peer.Url(peers::kChatPath));
  // C:\new holds a backslash followed by an n, the same two characters that stand for an escaped
  // break, so the round trip must keep the two apart.
  const std::string persona = G(u8"你是小栗。\r\n说话简短。\r\n用（）写心里话，路径 C:\\new 照抄。");
  view_.persona = persona;
  page_.OnSaveClicked();

  // A second view and presenter start without the typed text, so what they show has to come from
  // the file.
  FakeAccountSettingsView reopened;
  AccountSettingsPresenter again{reopened, state_};
  again.FillSettingLists();
  again.LoadAccountSettings();
  EXPECT_EQ(Gbk{reopened.persona}, Gbk{persona});

  // u8path expects UTF-8 while the configured paths are GBK, hence the conversion.
  std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(CacheDirectory())));
  Ask("123456", "hi", "1", "2", AnswerSettings{});
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const peers::ChatCall call = peers::ParseChatCall(requests[0]);
  ASSERT_TRUE(call.valid);
  ASSERT_FALSE(call.messages.empty());
  EXPECT_EQ(call.messages[0].role, "system");
  // The panel holds GBK but the request carries UTF-8, so the expected text is the plain u8
  // literal with its CRLF breaks.
  EXPECT_EQ(call.messages[0].content, u8"你是小栗。\r\n说话简短。\r\n用（）写心里话，路径 C:\\new 照抄。");
}

}  // namespace
}  // namespace zevrin::testing
