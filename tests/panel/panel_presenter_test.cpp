// The settings window's presenter through fake views: opening order, accounts, the note's texts, the
// version notice, account changes, navigation and closing.
#include "panel/panel_presenter.h"

#include <gtest/gtest.h>

#include "config/config_test_dir.h"
#include "config/entry_lists.h"
#include "config/paths.h"
#include "config/settings.h"
#include "customapi/command_names.h"
#include "panel_fakes.h"
#include "support/gbk_print.h"
#include "system/build_info.h"
#include "system/system.h"

namespace zevrin::testing {
namespace {

// Runs the settings window's presenter together with the real account settings and chat settings
// presenters, all on fake views and one shared PanelState; the other three pages only log their
// calls. Files, the host's note and the account list must be set up before Open, which reads them
// and passes the first listed account on to the pages. A later pick repeats only the account-bound
// part. The call, event and page logs let the tests check the order of steps as well as their
// results.
std::string Accounts(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Builds the host's answer by plain joining: one entry 10001 with 甲 gives
  // {"QQlist":{"10001":{"昵称":"甲"}}}, with key and name in GBK. Nothing is escaped, so names must
  // not contain quotes or backslashes.
  std::string json = "{\"QQlist\":{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) json += ",";
    json += "\"" + entries[i].first + "\":{\"" + G(u8"昵称") + "\":\"" + G(entries[i].second) + "\"}";
  }
  return json + "}}";
}

class PanelPresenterTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    // These lists are filled before any panel opens, because a stored choice such as 对话模型2 can
    // only be selected if the list has a second entry.
    FillEntryList(EntryListKind::kKey, "k1\r\nk2");
    FillEntryList(EntryListKind::kModel, "m1\r\nm2");
    FillEntryList(EntryListKind::kEndpoint, "e1");
    services_.accounts_json = Accounts({{"10001", u8"甲"}, {"10002", u8"乙"}, {"10003", u8"丙"}});
    // Each account gets one group numbered ten times the account, so a row tells whose list is
    // shown: 100020 belongs to 10002.
    for (std::int64_t a : {10001, 10002, 10003}) services_.groups[a] = {{a * 10, "g"}};
    // 10001 is left out on purpose; it serves as the account without an avatar.
    services_.avatars["10003"] = "PNG-C";
    services_.avatars["10002"] = "PNG-B";
  }
  void TearDown() override {
    // The entry lists and command names live outside the fixture, so they are emptied here to keep
    // one test's entries from reaching the next.
    ClearEntryLists();
    ReplaceCustomCommandNames({});
    ConfigDirTest::TearDown();
  }
  // With false, the three recording pages are left out of the result, which lets a test open the
  // panel without them.
  PanelPages Pages(bool with_other_pages = true) {
    PanelPages p;
    p.account_settings = &account_;
    p.chat_settings = &groups_;
    if (with_other_pages) {
      p.custom_api = &custom_api_;
      p.authorised_users = &users_;
      p.usage = &usage_;
    }
    return p;
  }

  FakePanelServices services_;
  PanelState state_;
  FakePanelView view_;
  FakeAccountSettingsView account_view_;
  FakeGroupListView group_view_;
  // Both presenters share state_ with the panel, so an account picked there is the one they load
  // and save for.
  AccountSettingsPresenter account_{account_view_, state_};
  GroupListPresenter groups_{group_view_, state_, services_};
  std::vector<std::string> page_log_;
  // The three pages write to one log, so it shows the order between pages and not just within
  // each.
  RecordingPage custom_api_{&page_log_, "custom"};
  RecordingPage users_{&page_log_, "users"};
  RecordingPage usage_{&page_log_, "usage"};
};

TEST_F(PanelPresenterTest, OpeningListsAccountsInReverseAndRunsEveryStepInOrder) {
  WriteRaw(G(u8"机器人配置.ini"), G(u8"[10003]\r\n对话模型=对话模型2\r\n人设=丙的人设\r\n"));
  PanelPresenter panel(view_, state_, services_, Pages());
  panel.Open();

  // The host names 10001 first and 10003 last; the list is reversed, and its item 0 becomes the
  // current account.
  EXPECT_EQ(view_.account_items, (std::vector<std::string>{"10003", "10002", "10001"}));
  // The fake resets the selection to -1 when items are set, so 0 proves that the selection came
  // after the items.
  EXPECT_EQ(view_.account_selected, 0);
  EXPECT_EQ(state_.current_account, "10003");
  EXPECT_EQ(Gbk{view_.nickname}, Gbk{G(u8"丙")});
  EXPECT_EQ(view_.avatar, "PNG-C");
  EXPECT_EQ(view_.height, kPanelOpenHeight);
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"notice", "accounts", "avatar:10003", "groups:10003"}));
  EXPECT_EQ(view_.events, (std::vector<std::string>{"notice", "donors", "height", "accounts"}));
  // The account's groups and switches, then the other pages: users at the account change, the custom
  // API page once the accounts are in.
  EXPECT_EQ(group_view_.rows.size(), 1u);
  EXPECT_EQ(page_log_, (std::vector<std::string>{"users:account", "usage:account", "custom:opening", "users:opening",
                                                 "usage:opening"}));
  // The account settings were loaded after the lists were filled, so the stored choice shows.
  EXPECT_EQ(Gbk{account_view_.SelectedText(SettingList::kModel)}, Gbk{G(u8"对话模型2")});
  // The file stores no key for this account, so the first entry is shown.
  EXPECT_EQ(Gbk{account_view_.SelectedText(SettingList::kKey)}, Gbk{G(u8"密钥1")});
  EXPECT_EQ(Gbk{account_view_.persona}, Gbk{G(u8"丙的人设")});
  EXPECT_FALSE(panel.Closed());
}

TEST_F(PanelPresenterTest, WithoutAccountsNothingIsCurrentAndNothingIsWritten) {
  // Each answer fails differently: empty, not JSON, an array where an object belongs, an object
  // with no accounts, and no QQlist at all.
  for (const char* json : {"", "not json", "{\"QQlist\":[]}", "{\"QQlist\":{}}", "{\"other\":{\"1\":{}}}"}) {
    SCOPED_TRACE(json);
    services_.accounts_json = json;
    services_.calls.clear();
    FakePanelView view;
    PanelPresenter panel(view, state_, services_, Pages());
    panel.Open();
    EXPECT_TRUE(view.account_items.empty());
    // This is the fake's initial caption; it stays because no account ever became current.
    EXPECT_EQ(Gbk{view.nickname}, Gbk{G(u8"账号昵称")});
    EXPECT_TRUE(view.avatar.empty());
    EXPECT_EQ(state_.current_account, "");
    // Without an account neither the avatar nor the group list may be requested.
    EXPECT_EQ(services_.calls, (std::vector<std::string>{"notice", "accounts"}));
  }
  // Tries the ways to save in turn: the save button, a list pick, a switch and the export. None
  // may create a file, as there is no section to write to.
  account_view_.persona = "p";
  account_.OnSaveClicked();
  account_.OnListPicked(SettingList::kKey, 1);
  groups_.OnSwitchClicked(ChatSwitch::kGroup, true);
  EXPECT_FALSE(ExportAccountSettings(state_, dir_));
  EXPECT_FALSE(sys::FileExists(SettingPath(kRobotConfigFile)));
  EXPECT_FALSE(sys::FileExists(SettingPath(kAccountConfigFile)));
}

TEST_F(PanelPresenterTest, NoteFillsTheFrontPageAndDonorListsAndOnlyWebLinksOpen) {
  // Each text sits between its own start and end markers, run together without separators:
  // 公告1行：a1结 gives the first notice line "a", and 2开始：b2结 the second, "b".
  services_.note = G(u8"公告1行：a1结2开始：b2结3开始：官方交流群：123官方交流群尾"
                     u8"官方群聊链接：https://qm.example/g官方群聊链接尾发电1首：甲\r\n乙发电1尾发电2首：丙发电2尾");
  PanelPresenter panel(view_, state_, services_, Pages());
  panel.Open();
  std::string notice = "a\r\nb";
  // Notice lines missing from the note still take their place as empty ones, so ten more line
  // breaks follow "b".
  for (int i = 0; i < 10; ++i) notice += "\r\n";
  EXPECT_EQ(view_.notice, notice);
  // The note names no version, so this comes from the program itself, and no update question is
  // asked.
  EXPECT_EQ(view_.version, "1.3.0");
  EXPECT_EQ(view_.group_number, "123");
  EXPECT_EQ(Gbk{view_.donors1}, Gbk{G(u8"甲\r\n乙")});
  EXPECT_EQ(Gbk{view_.donors2}, Gbk{G(u8"丙")});
  EXPECT_TRUE(view_.asked.empty());
  panel.OnGroupLinkClicked();
  EXPECT_EQ(view_.opened, (std::vector<std::string>{"https://qm.example/g"}));

  // A local path, a file link, a script link and a web scheme with nothing after it: none may
  // reach the browser.
  for (const char* link : {"C:\\Windows\\system32\\calc.exe", "file:///C:/x", "javascript:alert(1)", "http://"}) {
    FakePanelView view;
    services_.note = G(u8"官方群聊链接：") + link + G(u8"官方群聊链接尾");
    PanelPresenter other(view, state_, services_, Pages());
    other.Open();
    other.OnGroupLinkClicked();
    EXPECT_TRUE(view.opened.empty()) << link;
  }
}

TEST_F(PanelPresenterTest, NewerVersionAsksThenClosesWhileTheLaterStepsStillRun) {
  // Versions compare part by part with 1.3.0: 1.1.10 is older because 1 < 3 in the second part,
  // whatever follows, and 1.4 is newer with only two parts. An empty version never asks. The last
  // case is accepted, but its download is no web link, so the panel closes without opening
  // anything.
  struct Case {
    const char* latest;
    bool answer_ok;
    const char* download;
    bool asks;
    bool opens;
  } cases[] = {
      {"1.3.0", true, "https://dl.example/z", false, false},
      {"1.1.10", true, "https://dl.example/z", false, false},
      {"1.1.5", true, "https://dl.example/z", false, false},
      {"", true, "https://dl.example/z", false, false},
      {"1.3.1", true, "https://dl.example/z", true, true},
      {"1.4", false, "https://dl.example/z", true, false},
      {"1.3.1", true, "setup.exe", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest);
    services_.note = G(u8"最新版本首：") + c.latest + G(u8"最新版本尾更新提示首：新版来了提示更新尾当前最新版链接：") +
                     c.download + G(u8"当前最新版链接尾");
    FakePanelView view;
    view.answer_ok = c.answer_ok;
    page_log_.clear();
    PanelPresenter panel(view, state_, services_, Pages());
    panel.Open();
    EXPECT_EQ(!view.asked.empty(), c.asks);
    // Closing depends on the question having been asked, not on the answer: 1.4 is declined and
    // the window closes just the same.
    EXPECT_EQ(view.closed, c.asks);
    EXPECT_EQ(panel.Closed(), c.asks);
    EXPECT_EQ(!view.opened.empty(), c.opens);
    if (c.asks) {
      EXPECT_EQ(Gbk{view.asked[0]}, Gbk{G(u8"新版来了")});
      // Asked before the donor lists; the remaining steps ran all the same.
      EXPECT_EQ(view.events, (std::vector<std::string>{"notice", "ask", "close", "donors", "height", "accounts"}));
    }
    // Two account entries and three opening entries, the same count whether or not the panel was
    // closed halfway.
    EXPECT_EQ(page_log_.size(), 5u);
  }
}

TEST_F(PanelPresenterTest, PickingAnotherAccountRefreshesEveryAccountBoundPart) {
  WriteRaw(G(u8"机器人配置.ini"), G(u8"[10002]\r\n人设=乙的人设\r\n密钥=密钥2\r\n"));
  PanelPresenter panel(view_, state_, services_, Pages());
  panel.Open();
  // Drops what Open logged, so the checks below see the account change alone.
  services_.calls.clear();
  page_log_.clear();
  // Index 1 of the reversed list 10003, 10002, 10001 is 10002.
  panel.OnAccountPicked(1);
  EXPECT_EQ(state_.current_account, "10002");
  EXPECT_EQ(Gbk{view_.nickname}, Gbk{G(u8"乙")});
  EXPECT_EQ(view_.avatar, "PNG-B");
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"avatar:10002", "groups:10002"}));
  ASSERT_EQ(group_view_.rows.size(), 1u);
  EXPECT_EQ(group_view_.rows[0].number, "100020");
  // A change of account sends no opening calls, and the custom API page is not told, as its
  // content does not depend on the account.
  EXPECT_EQ(page_log_, (std::vector<std::string>{"users:account", "usage:account"}));
  EXPECT_EQ(Gbk{account_view_.persona}, Gbk{G(u8"乙的人设")});
  EXPECT_EQ(Gbk{account_view_.SelectedText(SettingList::kKey)}, Gbk{G(u8"密钥2")});

  // An account without an avatar leaves the box empty.
  panel.OnAccountPicked(2);
  // The avatar of 10002 was showing, so the box must be cleared actively when the new account has
  // none.
  EXPECT_TRUE(view_.avatar.empty());
  // The valid indexes are 0 to 2; both calls are ignored and 10001 from the pick above stays
  // current.
  panel.OnAccountPicked(3);  // no such item
  panel.OnAccountPicked(-1);
  EXPECT_EQ(state_.current_account, "10001");
}

TEST_F(PanelPresenterTest, SideButtonsOpenTheirPagesAndTheWindowButtonsMinimiseOrClose) {
  // Page numbers do not follow the order of the buttons: settings is page 2 and persona page 1, so
  // the mapping is spelled out for all eight.
  const std::pair<NavButton, int> table[] = {
      {NavButton::kFront, 0}, {NavButton::kSettings, 2}, {NavButton::kPersona, 1}, {NavButton::kCustomApi, 3},
      {NavButton::kUsers, 4}, {NavButton::kAbout, 5},    {NavButton::kDonate, 6}, {NavButton::kUsage, 7}};
  PanelPresenter panel(view_, state_, services_, Pages());
  panel.Open();
  for (const auto& [button, page] : table) {
    panel.OnNavButton(button);
    EXPECT_EQ(view_.page, page);
  }
  panel.OnMinimiseClicked();
  EXPECT_TRUE(view_.minimised);
  EXPECT_FALSE(view_.closed);
  panel.OnCloseClicked();
  EXPECT_TRUE(view_.closed);
  EXPECT_TRUE(panel.Closed());
}

TEST_F(PanelPresenterTest, WithoutTheCustomApiPageTheOpeningStillLoadsTheCommandNames) {
  WriteRaw(G(u8"自定义API.ini"), G(u8"[天气]\r\nAPI地址=http://x\r\n[笑话]\r\n发送类型=文本\r\n"));
  PanelPresenter panel(view_, state_, services_, Pages(false));
  panel.Open();
  // Each section name in the file is a command name. With no page there to load them, the panel
  // has to do it during Open.
  EXPECT_EQ(*CustomCommandNames(), (CommandNameList{G(u8"天气"), G(u8"笑话")}));
}

}  // namespace
}  // namespace zevrin::testing
