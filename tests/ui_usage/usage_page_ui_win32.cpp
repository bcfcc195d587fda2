// The 使用统计 page of the real DLL under Wine: group messages answered through the local peer, then the
// page's totals line and tables, the range drop-down, sorting by a column head, the budget field and the
// CSV export read back from the desktop.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "panel/control_ids.h"
#include "panel/views/usage_win32.h"
#include "ui/panel_ui_fixture_win32.h"
#include "usage/ledger.h"

namespace ids = zevrin::panel_ids;
using zevrin::GbkToUtf8;

namespace {

constexpr std::int64_t kAccount = 10003;

std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }

std::string DesktopFolder() {
  wchar_t* path = nullptr;
  SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path);
  std::wstring w(path ? path : L"");
  CoTaskMemFree(path);
  return zevrin::Utf16ToUtf8(std::u16string(w.begin(), w.end())) + "\\";
}

std::string ReadFileBytes(const std::string& utf8_path) {
  std::ifstream f(std::filesystem::u8path(utf8_path), std::ios::binary);
  std::stringstream bytes;
  bytes << f.rdbuf();
  return bytes.str();
}

// The row of the table whose 群号 column is `group`; -1 when none.
int RowOf(HWND list, const std::string& group) {
  for (int r = 0; r < ui::ListRowCount(list); ++r)
    if (ui::ListCell(list, r, 0) == group) return r;
  return -1;
}

std::vector<std::string> GroupColumn(HWND list) {
  std::vector<std::string> groups;
  for (int r = 0; r < ui::ListRowCount(list); ++r) groups.push_back(ui::ListCell(list, r, 0));
  return groups;
}

// A click on a column head, as the list reports it to its page (posted: it runs on the panel's thread).
void ClickColumnHead(HWND list, int column) {
  static NMLISTVIEW click{};
  click = {};
  click.hdr.hwndFrom = list;
  click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
  click.hdr.code = LVN_COLUMNCLICK;
  click.iItem = -1;
  click.iSubItem = column;
  PostMessageW(GetParent(list), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
}

std::string ReadAndCloseMessageBox() {
  HWND box = nullptr;
  if (!ui::WaitUntil([&] { return (box = ui::FindMessageBox()) != nullptr; }, 8000)) return "<no message box>";
  const std::string text = U(ui::MessageBoxText(box));
  ui::AnswerMessageBox(box, IDOK);
  ui::WaitUntil([] { return ui::FindMessageBox() == nullptr; }, 5000);
  return text;
}

// Tabs until `target` has the keyboard focus (at most one round).
bool TabTo(HWND top, HWND target) {
  for (int step = 0; step < 60 && ui::FocusOf(top) != target; ++step) {
    HWND from = ui::FocusOf(top);
    ui::PressKey(top, VK_TAB);
    ui::WaitUntil([&] { return ui::FocusOf(top) != from; }, 3000);
  }
  return ui::FocusOf(top) == target;
}

class UsagePageUi : public ui::PanelUiTest {
 protected:
  static void SetUpTestSuite() {
    hostsim::World world;
    world.accounts = {{kAccount, u8"统计Bot"}};
    world.groups = {{kAccount, 20001, u8"测试群"}, {kAccount, 20002, u8"二群"}, {kAccount, 20003, u8"安静群"}};
    StartSession(world);
  }
};

TEST_F(UsagePageUi, ShowsTheScenarioCountsAndItsRangesSortsSavesTheBudgetAndExports) {
  session().WriteIni(u8"账号配置.ini", u8"[10003]\r\n群聊开关=开\r\n");
  session().WriteIni(u8"群聊配置.ini", u8"[10003]\r\n20001全部回复=开\r\n20002全部回复=开\r\n");
  // Yesterday as a day file of an earlier run: only the 7天 and 30天 ranges hold it.
  const zevrin::usage::Day today = zevrin::usage::Today();
  std::filesystem::create_directories(std::filesystem::u8path(session().DataDir() + u8"统计"));
  session().WriteIni(u8"统计\\" + U(zevrin::usage::DayFileName(today - 1)),
                     u8"[10003]\r\n群20002.问题=6\r\n群20002.回答=5\r\n群20002.失败=1\r\n群20002.拒绝=0\r\n"
                     u8"群20002.输入令牌=1000\r\n群20002.输出令牌=200\r\n");

  // The scenario: three questions in 20001, one in 20002, each answer reporting 100 + 20 tokens.
  const std::pair<std::int64_t, const char*> messages[] = {
      {20001, u8"第一问"}, {20001, u8"第二问"}, {20002, u8"别的群"}, {20001, u8"第三问"}};
  for (const auto& [group, text] : messages) {
    session().Peer().QueueChatReply(
        zevrin::peers::PeerReply::Json(zevrin::peers::ChatCompletionJson(u8"好的", {100, 20})));
    session().SendGroupMessage(kAccount, group, 55555, text);
  }

  HWND panel = session().OpenPanel();
  ASSERT_NE(panel, nullptr) << "the settings window did not show";
  ui::Click(ui::Control(panel, ids::kNavUsage));
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(ui::Control(panel, ids::kPageBase + 7)); }, 5000));
  HWND totals = ui::Control(panel, ids::kUsageTotals);
  HWND groups = ui::Control(panel, ids::kUsageGroups);
  HWND endpoints = ui::Control(panel, ids::kUsageEndpoints);
  HWND range = ui::Control(panel, ids::kUsageRange);

  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(totals)).find(u8"问题 4   回答 4") != std::string::npos; }))
      << U(ui::TextOf(totals));
  EXPECT_NE(U(ui::TextOf(totals)).find(u8"失败 0   拒绝 0   令牌 入 400 / 出 80"), std::string::npos)
      << U(ui::TextOf(totals));
  // Each answer's first piece came with its reply: a time, not "-".
  EXPECT_NE(U(ui::TextOf(totals)).find(u8"（首段 0."), std::string::npos) << U(ui::TextOf(totals));
  EXPECT_EQ(U(ui::ComboItem(range, ui::ComboSelection(range))), u8"今天");
  // Today: by tokens, largest first; the host's quiet group is listed with zeros.
  EXPECT_EQ(GroupColumn(groups), (std::vector<std::string>{"20001", "20002", "20003"}));
  const int busy = RowOf(groups, "20001");
  ASSERT_GE(busy, 0);
  EXPECT_EQ(U(ui::ListCell(groups, busy, 1)), u8"测试群");
  EXPECT_EQ(ui::ListCell(groups, busy, 2), "3");
  EXPECT_EQ(ui::ListCell(groups, busy, 3), "3");
  EXPECT_EQ(ui::ListCell(groups, busy, 4), "0");
  EXPECT_EQ(ui::ListCell(groups, busy, 5), "360");
  EXPECT_EQ(ui::ListCell(groups, RowOf(groups, "20003"), 2), "0");
  ASSERT_EQ(ui::ListRowCount(endpoints), 1);
  EXPECT_EQ(U(ui::ListCell(endpoints, 0, 0)), u8"接口1");
  EXPECT_EQ(ui::ListCell(endpoints, 0, 1), "model-a");
  EXPECT_EQ(ui::ListCell(endpoints, 0, 2), "4");
  EXPECT_EQ(ui::ListCell(endpoints, 0, 3), "0.0%");

  // 7天 adds yesterday's file: 20002 now leads.
  ui::PickItem(range, 1);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListCell(groups, 0, 0) == "20002"; }));
  EXPECT_EQ(ui::ListCell(groups, 0, 2), "7");
  EXPECT_EQ(ui::ListCell(groups, 0, 4), "1");
  EXPECT_EQ(ui::ListCell(groups, 0, 5), "1320");

  // A column head sorts, a second click reverses.
  ClickColumnHead(groups, 0);
  EXPECT_TRUE(ui::WaitUntil([&] { return GroupColumn(groups) == std::vector<std::string>{"20001", "20002", "20003"}; }));
  ClickColumnHead(groups, 0);
  EXPECT_TRUE(ui::WaitUntil([&] { return GroupColumn(groups) == std::vector<std::string>{"20003", "20002", "20001"}; }));
  ClickColumnHead(groups, 2);  // 问题, largest first
  EXPECT_TRUE(ui::WaitUntil([&] { return GroupColumn(groups) == std::vector<std::string>{"20002", "20001", "20003"}; }));
  // A question while the page shows: only the 5 s refresh can bring it in, and it keeps the order the
  // user chose.
  session().WriteIni(u8"群聊配置.ini", u8"[10003]\r\n20001全部回复=开\r\n20002全部回复=开\r\n20003全部回复=开\r\n");
  session().Peer().QueueChatReply(zevrin::peers::PeerReply::Json(zevrin::peers::ChatCompletionJson(u8"好的", {100, 20})));
  session().SendGroupMessage(kAccount, 20003, 55555, u8"安静群也问");
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::ListCell(groups, RowOf(groups, "20003"), 2) == "1"; }, 8000));
  EXPECT_EQ(GroupColumn(groups), (std::vector<std::string>{"20002", "20001", "20003"}));
  EXPECT_NE(U(ui::TextOf(totals)).find(u8"问题 5   回答 5"), std::string::npos) << U(ui::TextOf(totals));

  // The budget: nothing is saved while typing; Enter or the focus leaving saves it. A non-number is
  // refused with a message and the field shows the value in force; a number is saved and the share
  // follows.
  HWND budget = ui::Control(panel, ids::kUsageBudget);
  HWND share = ui::Control(panel, ids::kUsageBudgetShare);
  EXPECT_EQ(ui::TextOf(budget), "0");
  ASSERT_TRUE(TabTo(panel, budget));
  ui::TypeText(budget, "12x");
  EXPECT_EQ(ui::FindMessageBox(), nullptr);  // the edit notified before TypeText returned
  ui::PressKey(panel, VK_RETURN);
  EXPECT_EQ(ReadAndCloseMessageBox(), u8"每日令牌上限必须是0或正整数（0为不限）。");
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::TextOf(budget) == "0"; }));
  EXPECT_EQ(session().IniText(u8"账号配置.ini").find(u8"每日令牌上限"), std::string::npos);
  ASSERT_TRUE(TabTo(panel, budget));
  for (const char* typed : {"5", "50", "500", "5000"}) {
    ui::TypeText(budget, typed);
    EXPECT_EQ(session().IniText(u8"账号配置.ini").find(u8"每日令牌上限"), std::string::npos) << typed;
  }
  ui::PressKey(panel, VK_TAB);  // the focus leaves the field
  EXPECT_TRUE(ui::WaitUntil([] { return IniHas(u8"账号配置.ini", u8"每日令牌上限=5000"); }));
  EXPECT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(share)) == u8"今日已用 600 / 5000（12.0%）"; }))
      << U(ui::TextOf(share));
  EXPECT_EQ(ui::FindMessageBox(), nullptr);

  ui::Send(panel, WM_NULL);
  Sleep(300);
  ui::SaveScreenshot(panel, ui::ShotPath("page7_usage.png"));

  // 导出CSV: the 7天 table in the order shown, UTF-8 with a byte-order mark, on the desktop.
  const std::string name = u8"10003_使用统计_" + zevrin::usage::DayText(today - 6) + "_" +
                           zevrin::usage::DayText(today) + ".csv";
  const std::string file = DesktopFolder() + name;
  std::filesystem::remove(std::filesystem::u8path(file));
  ui::Click(ui::Control(panel, ids::kUsageExport));
  EXPECT_EQ(ReadAndCloseMessageBox(), u8"已导出到桌面：" + name);
  EXPECT_EQ(ReadFileBytes(file), std::string("\xEF\xBB\xBF") + u8"群号,群名,问题,回答,失败,令牌\r\n"
                                                                u8"20002,二群,7,6,1,1320\r\n"
                                                                u8"20001,测试群,3,3,0,360\r\n"
                                                                u8"20003,安静群,1,1,0,120\r\n");
  std::filesystem::remove(std::filesystem::u8path(file));
  // A number typed and not confirmed is saved when the panel closes: the focus leaves the field.
  ASSERT_TRUE(TabTo(panel, budget));
  ui::TypeText(budget, "6000");
  CloseWithX(panel);
  EXPECT_TRUE(ui::WaitUntil([] { return IniHas(u8"账号配置.ini", u8"每日令牌上限=6000"); }));
  session().WriteIni(u8"账号配置.ini", "");
  session().WriteIni(u8"群聊配置.ini", "");
}

}  // namespace
