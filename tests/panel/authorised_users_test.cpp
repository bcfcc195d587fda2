// 授权用户: the section's keys as rows with nicknames, the pop-up menu, and adding and removing.
#include "panel/authorised_users.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "config/paths.h"
#include "config/settings.h"
#include "hostapi/host_api.h"
#include "hostapi/host_call.h"
#include "messaging/test_data_dir.h"
#include "support/gbk_print.h"
#include "system/system.h"

namespace zevrin::testing {
namespace {

// The host's nickname cache: knows 111 and 333 only.
const char* HOSTAPI NicknameFromCache(const char*, const char* qq) {
  // The returned pointer must outlive the call. A thread_local string keeps it valid until the
  // same thread asks again; a plain local would be destroyed on return.
  thread_local std::string slot;
  // Building a std::string from a null pointer is undefined, so null is turned into an empty
  // number, which gets an empty nickname.
  const std::string q = qq ? qq : "";
  slot = q == "111" || q == "333" ? "Nick" + q : "";
  return slot.c_str();
}

void BindNicknameHost() {
  // The host hands over its functions as JSON that maps a name to an address written in decimal,
  // so the fake's address is formatted the same way.
  Host().Bind("key", "{\"取昵称_从缓存\":" +
                         std::to_string(reinterpret_cast<std::intptr_t>(&NicknameFromCache)) + "}");
}

// Stands in for the window: setters record what the presenter shows, and public fields supply the
// answers it asks for. menu_choice is the zero-based item picked, or -1 for a dismissed menu, and
// messages are kept as "title|text" so one comparison covers both.
class FakeUsersView : public AuthorisedUsersView {
 public:
  void SetRows(const std::vector<Row>& r) override { rows = r; }
  int SelectedRow() override { return selected; }
  int ShowMenu(const std::vector<std::string>& items) override {
    menus.push_back(items);
    return menu_choice;
  }
  void ShowOverlay(bool shown) override { overlay = shown; }
  std::string InputText() override { return input; }
  void ShowMessage(std::string_view text, std::string_view title) override {
    messages.push_back(Gbk{std::string(title) + "|" + std::string(text)});
  }
  // Column 0 is the running number, 1 the QQ number and 2 the nickname.
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r[c]);
    return out;
  }

  std::vector<Row> rows;
  int selected = -1;
  std::vector<std::vector<std::string>> menus;
  int menu_choice = -1;
  bool overlay = false;
  std::string input;
  std::vector<Gbk> messages;
};

using Keys = std::vector<std::string>;

class AuthorisedUsersTest : public ::testing::Test {
 protected:
  void SetUp() override { BindNicknameHost(); }
  // Replaces the whole file. A failed ASSERT here returns from this helper alone; the calling test
  // carries on.
  void WriteUsers(std::string_view text) { ASSERT_TRUE(sys::WriteFileAtomic(SettingPath(kUserAuthFile), text)); }
  Keys Stored(const std::string& account) { return ListSectionKeys(SettingPath(kUserAuthFile), account); }

  // Declared first, so the data directory is set up before the presenter is built and goes away
  // after it.
  TestDataDir dir_;
  FakeUsersView view_;
  std::string account_ = "10001";
  // The lambda reads account_ whenever it is called, so a test can switch accounts after the
  // presenter has been built.
  AuthorisedUsersPresenter presenter_{view_, [this] { return account_; }};
};

TEST_F(AuthorisedUsersTest, ListSectionKeysReadsOneSectionInFileOrder) {
  const std::string path = SettingPath(kUserAuthFile);
  // A line without an equals sign is no key, "=empty" gives an empty key, and " 5 = x=y" splits at
  // the first equals sign with the spaces kept. Section names must match exactly, so "10001x" and
  // " 10001" do not count, and of two sections with the same name the first is read.
  struct Case {
    const char* file;
    const char* section;
    Keys keys;
  } cases[] = {
      {"[10001]\r\n111=a\r\n222=b\r\n[10002]\r\n333=c\r\n", "10001", {"111", "222"}},
      {"[10001]\r\n111=a\r\n[10002]\r\n333=c\r\n444=d", "10002", {"333", "444"}},  // no final break
      {"[10001]\n111=a\n", "10001", {"111"}},
      {"[10001]\r\nno equals sign\r\n\r\n=empty\r\n 5 = x=y\r\n", "10001", {"", " 5 "}},
      {"[10001x]\r\n1=a\r\n[ 10001]\r\n2=a\r\n", "10001", {}},
      {"[10001]\r\n1=a\r\n[10001]\r\n2=a\r\n", "10001", {"1"}},
      {"111=a\r\n", "10001", {}},
      {"", "10001", {}},
  };
  for (const Case& c : cases) {
    WriteUsers(c.file);
    EXPECT_EQ(ListSectionKeys(path, c.section), c.keys) << c.file;
  }
  // An absent file gives an empty list, the same as an absent section.
  sys::RemoveFile(path);
  EXPECT_EQ(ListSectionKeys(path, "10001"), Keys{});
}

TEST_F(AuthorisedUsersTest, RowsNumberTheCurrentAccountsUsersWithNicknames) {
  // The other account's section comes first and the last line has no break, so 999 must be skipped
  // and 222 still found.
  WriteUsers(G(u8"[10002]\r\n999=已授权\r\n[10001]\r\n111=已授权\r\n222=已授权"));
  presenter_.LoadAuthorisedUsers();
  ASSERT_EQ(view_.rows.size(), 2u);
  EXPECT_EQ(view_.rows[0], (AuthorisedUsersView::Row{"1", "111", "Nick111"}));
  EXPECT_EQ(view_.rows[1], (AuthorisedUsersView::Row{"2", "222", ""}));

  account_ = "";  // no account listed: nothing to show
  presenter_.LoadAuthorisedUsers();
  EXPECT_TRUE(view_.rows.empty());
}

TEST_F(AuthorisedUsersTest, MenuAddsAndRemovesUsers) {
  WriteUsers(G(u8"[10001]\r\n111=已授权\r\n222=已授权\r\n444=已授权\r\n[10002]\r\n555=已授权\r\n"));
  presenter_.LoadAuthorisedUsers();

  view_.menu_choice = 0;  // 添加授权, with no row selected
  presenter_.RightClicked();
  EXPECT_EQ(view_.menus.back(), (std::vector<std::string>{G(u8"添加授权"), G(u8"删除授权")}));
  EXPECT_TRUE(view_.overlay);
  // Five digits is the shortest number accepted.
  view_.input = "33333";
  presenter_.Confirm();
  EXPECT_FALSE(view_.overlay);
  EXPECT_EQ(Gbk{ReadSetting(kUserAuthFile, "10001", "33333", "")}, Gbk{G(u8"已授权")});
  // The list is read back in file order, so the new user lands at the end and the numbering runs
  // on to 4.
  EXPECT_EQ(view_.Column(1), (Keys{"111", "222", "444", "33333"}));
  EXPECT_EQ(view_.Column(0), (Keys{"1", "2", "3", "4"}));

  // Rows count from 0, so 1 is the second row although its first column reads "2".
  view_.selected = 1;  // 222
  view_.menu_choice = 1;
  presenter_.RightClicked();
  EXPECT_EQ(view_.Column(1), (Keys{"111", "444", "33333"}));
  EXPECT_EQ(Stored("10001"), (Keys{"111", "444", "33333"}));
  // The removal is confined to the current account's section.
  EXPECT_EQ(Stored("10002"), (Keys{"555"}));

  view_.selected = -1;  // 删除授权 without a row, and a dismissed menu: nothing
  presenter_.RightClicked();
  view_.menu_choice = -1;
  presenter_.RightClicked();
  EXPECT_EQ(Stored("10001"), (Keys{"111", "444", "33333"}));
  EXPECT_FALSE(view_.overlay);
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(AuthorisedUsersTest, ConfirmRefusesTextsThatCannotBeAQqNumber) {
  WriteUsers(G(u8"[10001]\r\n111=已授权\r\n"));
  presenter_.LoadAuthorisedUsers();
  view_.menu_choice = 0;
  presenter_.RightClicked();
  // The cases cover empty text, letters, a space at either end, four digits, twelve digits,
  // full-width digits and a letter in the middle. Spaces are refused, not trimmed.
  for (const char* bad : {"", "abc", " 12345", "12345 ", "1234", "123456789012", u8"１２３４５", "12a45"}) {
    view_.input = G(bad);
    presenter_.Confirm();
    EXPECT_TRUE(view_.overlay) << bad;  // stays open for a correction
  }
  // One message for each of the eight refused texts.
  EXPECT_EQ(view_.messages.size(), 8u);
  EXPECT_EQ(view_.messages[0], Gbk{G(u8"提示|请输入要授权的QQ号（5到11位数字）")});
  EXPECT_EQ(Stored("10001"), (Keys{"111"}));

  view_.input = "12345678901";  // 11 digits, the longest accepted
  presenter_.Confirm();
  EXPECT_EQ(Stored("10001"), (Keys{"111", "12345678901"}));

  // menu_choice is still 0 from above, so this opens the overlay again.
  presenter_.RightClicked();
  view_.input = "55555";
  presenter_.Back();  // 返回 writes nothing
  EXPECT_FALSE(view_.overlay);
  EXPECT_EQ(Stored("10001"), (Keys{"111", "12345678901"}));
}

TEST_F(AuthorisedUsersTest, ARefusedWriteKeepsTheOverlayWithTheNumber) {
  WriteUsers("[10001]\r\n111=" + G(u8"已授权") + "\r\n");
  presenter_.LoadAuthorisedUsers();
  const std::string path = SettingPath(kUserAuthFile);
  // A directory takes the file's place under the same name, which makes the write fail. The rows
  // were loaded beforehand, so there is a shown list to keep.
  sys::RemoveFile(path);
  std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(path)));
  view_.overlay = true;
  // Six digits pass the number check, so the message that follows comes from the write and not
  // from validation.
  view_.input = "333333";
  presenter_.Confirm();
  EXPECT_TRUE(view_.overlay);
  EXPECT_EQ(view_.input, "333333");
  ASSERT_EQ(view_.messages.size(), 1u);
  // rfind with position 0 tests whether the message begins with the title.
  EXPECT_EQ(view_.messages[0].bytes.rfind(G(u8"保存失败|"), 0), 0u);
  EXPECT_NE(view_.messages[0].bytes.find(path), std::string::npos) << GbkToUtf8(view_.messages[0].bytes);
  EXPECT_EQ(view_.Column(1), (std::vector<std::string>{"111"})) << "the list shown stays";
}

}  // namespace
}  // namespace zevrin::testing
