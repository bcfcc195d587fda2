// The 聊天设置 page's presenter against real INI files: switches, the group list, search and rules.
#include "panel/group_list_page.h"

#include <gtest/gtest.h>

#include "config/config_test_dir.h"
#include "config/paths.h"
#include "config/persona.h"
#include "config/settings.h"
#include "panel_fakes.h"
#include "support/gbk_print.h"
#include "system/system.h"

namespace zevrin::testing {
namespace {

// Drives the page's presenter the way the window would and checks both sides of it: what the fake
// view was told and what ended up in the INI files. A test seeds a file, loads switches or groups,
// then sends clicks, searches or row selections. Rows are addressed by index, so LoadGroupList has
// to run before a selection means anything. The presenter and the tests share state_, whose
// current account picks the file section that is read and written.
constexpr char kAbsent[] = "<absent>";

class GroupListTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    // The string in state_ and the numeric key in the fake must name the same account, or
    // GroupList reports failure. The groups are out of numeric order so that sorting would show.
    // Two names bait a search for "12": 名字12群 contains it, although its number 30012 does not
    // begin with it.
    ConfigDirTest::SetUp();
    state_.current_account = "987654";
    services_.groups[987654] = {{20001, G(u8"测试群")}, {30012, G(u8"名字12群")}, {12345, G(u8"十二")}, {12999, "x"}};
  }
  // Reads the file itself, not the presenter's idea of it. The fallback kAbsent keeps a missing
  // key apart from one stored with an empty value.
  std::string Rule(const std::string& key) { return ReadSetting(kGroupConfigFile, "987654", key, kAbsent); }

  PanelState state_;
  FakePanelServices services_;
  FakeGroupListView view_;
  // Declared last because it is built from the three members above, which must exist first. Later
  // changes to state_ reach it, which the tests use to switch or clear the account.
  GroupListPresenter page_{view_, state_, services_};
};

TEST_F(GroupListTest, SwitchesShowOnlyAnExactOnAndAClickWritesAtOnce) {
  const std::pair<const char*, bool> table[] = {
      {"", false}, {u8"群聊开关=开\r\n", true}, {u8"群聊开关=关\r\n", false},  {u8"群聊开关=on\r\n", false}};
  // The private switch is on in each body, so only the group line varies; a missing line, 关 and
  // "on" must all read as off.
  for (const auto& [body, on] : table) {
    WriteRaw(G(u8"账号配置.ini"), G(std::string(u8"[987654]\r\n私聊开关=开\r\n") + body));
    page_.LoadChatSwitches();
    EXPECT_EQ(view_.group_on, on) << body;
    EXPECT_TRUE(view_.private_on);
  }
  // The private switch was shown on until now, so this proves that a missing key turns it off in
  // the view instead of leaving it as it was.
  WriteRaw(G(u8"账号配置.ini"), "");
  page_.LoadChatSwitches();
  EXPECT_FALSE(view_.private_on);
  page_.OnSwitchClicked(ChatSwitch::kGroup, true);
  EXPECT_EQ(Gbk{ReadSetting(kAccountConfigFile, "987654", kKeyGroupSwitch, kAbsent)}, Gbk{G(u8"开")});
  // A click writes its own key only: the private switch is off in the view but still has no entry
  // in the file.
  EXPECT_EQ(ReadSetting(kAccountConfigFile, "987654", kKeyPrivateSwitch, kAbsent), kAbsent);
  page_.OnSwitchClicked(ChatSwitch::kPrivate, false);
  EXPECT_EQ(Gbk{ReadSetting(kAccountConfigFile, "987654", kKeyPrivateSwitch, kAbsent)}, Gbk{G(u8"关")});
}

TEST_F(GroupListTest, GroupListNumbersRowsInTheHostsOrderAndStaysEmptyOnFailure) {
  page_.LoadGroupList();
  ASSERT_EQ(view_.rows.size(), 4u);
  EXPECT_EQ(view_.set_rows_calls, 1);  // one batch
  EXPECT_EQ(view_.rows[0].id, "1");
  EXPECT_EQ(Gbk{view_.rows[0].name}, Gbk{G(u8"测试群")});
  EXPECT_EQ(view_.rows[0].number, "20001");
  EXPECT_EQ(view_.rows[3].id, "4");
  EXPECT_EQ(view_.rows[3].number, "12999");

  // "555" is a valid number for which the fake has no groups, so the host call fails. The others
  // do not convert: empty, trailing letter, and twenty nines, beyond the int64_t maximum of about
  // 9.2e18. The four rows loaded above must vanish in each case.
  for (const char* account : {"555", "", "12a", "99999999999999999999"}) {
    SCOPED_TRACE(account);
    state_.current_account = account;
    // Cleared on each pass, so the check after the loop sees the calls of the last entry, the
    // number that is too large.
    services_.calls.clear();
    page_.LoadGroupList();
    EXPECT_TRUE(view_.rows.empty());
    EXPECT_EQ(page_.SelectedRow(), -1);
  }
  EXPECT_EQ(services_.calls, std::vector<std::string>{});  // not a number: the host is not asked
}

TEST_F(GroupListTest, SearchFindsByNumberPrefixOnlyAndLoadsThatGroupsRules) {
  WriteRaw(G(u8"群聊配置.ini"), G(u8"[987654]\r\n12345AT模式=开\r\n12345消息前缀=嗨\r\n20001全部回复=开\r\n"));
  page_.LoadGroupList();
  // Order matters, since a search without a match keeps the earlier selection. "12" stops at 12345
  // in row 2, before 12999 in row 3; the empty text is a prefix of any number and gives row 0;
  // "1234567" is longer than 12345, so it matches nothing and row 3 stays from "129".
  const std::pair<const char*, int> table[] = {{"12", 2}, {"", 0}, {"3001", 1}, {"129", 3}, {"1234567", 3}, {"9", 3}};
  for (const auto& [text, row] : table) {
    page_.OnSearchChanged(text);
    EXPECT_EQ(view_.selected, row) << text;
    EXPECT_EQ(page_.SelectedRow(), row) << text;
  }
  page_.OnSearchChanged("12");
  EXPECT_TRUE(view_.at_mode);
  // The search for "" selected 20001, whose reply-all rule is on, so false here shows that the
  // rules of 12345 replaced it.
  EXPECT_FALSE(view_.reply_all);
  EXPECT_EQ(Gbk{view_.prefix}, Gbk{G(u8"嗨")});
  page_.OnSearchChanged(G(u8"名字"));  // names are never searched
  // Row 1's name starts with 名字, so a match on names would have moved the selection there.
  EXPECT_EQ(view_.selected, 2);
}

TEST_F(GroupListTest, SelectingARowLoadsItsRulesWithTheirDefaults) {
  // 是 stands where 开 is expected and must count as off. The section [1] holds a rule for 30012,
  // which is also a group of this account, to catch a lookup that ignores the section.
  WriteRaw(G(u8"群聊配置.ini"), G(u8"[987654]\r\n20001全部回复=开\r\n20001AT模式=是\r\n[1]\r\n30012AT模式=开\r\n"));
  page_.LoadGroupList();
  page_.OnRowSelected(0);
  EXPECT_TRUE(view_.reply_all);
  EXPECT_FALSE(view_.at_mode);
  EXPECT_EQ(view_.prefix, "");
  page_.OnRowSelected(1);  // another account's rules are not this one's
  EXPECT_FALSE(view_.reply_all);
  EXPECT_FALSE(view_.at_mode);
  page_.OnRowSelected(-1);
  EXPECT_EQ(page_.SelectedRow(), -1);
}

TEST_F(GroupListTest, SaveWritesTheThreeRulesTogetherAndOnlyThen) {
  page_.LoadGroupList();
  page_.OnRowSelected(2);
  // The edits come after the selection because selecting a row overwrites these fields with the
  // stored rules.
  view_.at_mode = true;
  view_.reply_all = false;
  view_.prefix = G(u8"小");
  // Selecting and ticking must not touch the disk; the file first appears with the save.
  EXPECT_FALSE(sys::FileExists(SettingPath(kGroupConfigFile)));
  page_.OnSaveClicked();
  EXPECT_EQ(Gbk{Rule(G(u8"12345AT模式"))}, Gbk{G(u8"开")});
  EXPECT_EQ(Gbk{Rule(G(u8"12345全部回复"))}, Gbk{G(u8"关")});
  EXPECT_EQ(Gbk{Rule(G(u8"12345消息前缀"))}, Gbk{G(u8"小")});
  view_.prefix = "";
  page_.OnSaveClicked();
  EXPECT_EQ(Rule(G(u8"12345消息前缀")), "");  // present and empty: prefix mode off

  // Without a selected row or an account nothing is written.
  const std::string before = ReadRaw(G(u8"群聊配置.ini"));
  // Each condition is tried alone: first no row with the account still set, then row 0 with the
  // account cleared after the selection.
  page_.OnRowSelected(-1);
  page_.OnSaveClicked();
  page_.OnRowSelected(0);
  state_.current_account.clear();
  page_.OnSaveClicked();
  EXPECT_EQ(ReadRaw(G(u8"群聊配置.ini")), before);
}

TEST_F(GroupListTest, RefusedWritesSayWhichFileAndWhyAndKeepWhatIsShown) {
  // A folder takes the file's name, so writes fail while loading the list and selecting a row
  // still have to work, with rules falling back to their defaults.
  BlockSettingFile(kGroupConfigFile);
  BlockSettingFile(kAccountConfigFile);
  page_.LoadGroupList();
  page_.OnRowSelected(1);
  view_.reply_all = true;
  view_.at_mode = true;
  view_.prefix = G(u8"小");
  page_.OnSaveClicked();
  // Three rules are saved to one blocked file, yet the user must see a single message.
  ASSERT_EQ(view_.messages.size(), 1u) << "one box for the whole save";
  EXPECT_TRUE(TellsRefusedWrite(view_.messages[0], SettingPath(kGroupConfigFile)));
  EXPECT_TRUE(view_.reply_all && view_.at_mode);
  EXPECT_EQ(Gbk{view_.prefix}, Gbk{G(u8"小")});

  page_.OnSwitchClicked(ChatSwitch::kGroup, true);
  ASSERT_EQ(view_.messages.size(), 2u);
  EXPECT_TRUE(TellsRefusedWrite(view_.messages[1], SettingPath(kAccountConfigFile)));
}

TEST_F(GroupListTest, RowsMarkTheGroupsWithTheirOwnPersonaForThisAccountOnly) {
  // One case per row: 30012 has a real persona, 12345 only a blank, 12999 has a different rule,
  // and 20001 has a persona under another account.
  WriteRaw(G(u8"群聊配置.ini"), G(u8"[987654]\r\n30012人设=你是群管家。\r\n12345人设= \r\n12999全部回复=开\r\n"
                                 u8"[1]\r\n20001人设=别的账号的\r\n"));
  page_.LoadGroupList();
  ASSERT_EQ(view_.rows.size(), 4u);
  // A value of blanks only counts as none; another account's persona is not this one's.
  EXPECT_FALSE(view_.rows[0].has_persona);
  EXPECT_TRUE(view_.rows[1].has_persona);
  EXPECT_FALSE(view_.rows[2].has_persona);
  EXPECT_FALSE(view_.rows[3].has_persona);
}

TEST_F(GroupListTest, TheMenuOpensTheRowsPersonaWindowAndASaveUpdatesOnlyThatRowsMark) {
  page_.LoadGroupList();
  page_.OnRowSelected(2);
  view_.menu_answer = -1;  // dismissed
  page_.OnContextMenu(2);
  ASSERT_EQ(view_.menus.size(), 1u);
  EXPECT_EQ(view_.menus[0], std::vector<std::string>{G(u8"本群人设…")});
  EXPECT_TRUE(view_.opened_personas.empty());
  // The answer is an index into the menu, so 0 picks its only item.
  view_.menu_answer = 0;
  page_.OnContextMenu(2);
  // Row 2 is still selected, so opening 20001 shows that the clicked row decides, not the
  // selection.
  page_.OnContextMenu(0);  // a right click on another row is about that row
  EXPECT_EQ(view_.opened_personas, (std::vector<std::string>{"987654:12345", "987654:20001"}));

  // No row under the click, or no account: no menu.
  page_.OnContextMenu(-1);
  // Four rows have the indexes 0 to 3, so 4 is the first one past the end.
  page_.OnContextMenu(4);
  state_.current_account.clear();
  page_.OnContextMenu(1);
  // The three menus are the dismissed one and the two that opened a window; the last three clicks
  // added none.
  EXPECT_EQ(view_.menus.size(), 3u);
  state_.current_account = "987654";

  ASSERT_TRUE(WriteGroupPersona("987654", "12345", G(u8"你是十二群的助手。")));
  // The row is found by its group number, as the persona window knows no row index. The mark
  // follows what is stored, so the persona is written first.
  page_.OnGroupPersonaSaved("12345");
  EXPECT_TRUE(view_.rows[2].has_persona);
  EXPECT_FALSE(view_.rows[0].has_persona);
  EXPECT_EQ(view_.set_rows_calls, 1) << "one row is shown again, not the list";
  ASSERT_TRUE(WriteGroupPersona("987654", "12345", ""));
  page_.OnGroupPersonaSaved("12345");
  EXPECT_FALSE(view_.rows[2].has_persona);
}

}  // namespace
}  // namespace zevrin::testing
