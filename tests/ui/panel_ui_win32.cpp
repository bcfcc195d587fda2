// The control panel of the real DLL under Wine: opened through _ControlPanel on its own thread and
// driven from the test thread by finding, clicking, picking, typing and reading its controls.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "formats/codec.h"
#include "panel/control_ids.h"
#include "system/build_info.h"
#include "ui/ui_driver_win32.h"
#include "ui/ui_session_win32.h"

namespace ids = zevrin::panel_ids;
using zevrin::GbkToUtf8;
using zevrin::Utf8ToGbk;

namespace {

constexpr std::int64_t kAccountA = 10001, kAccountB = 10002, kAccountC = 10003;
constexpr int kReturnTimeoutMs = 15000;

ui::UiSession* g_session = nullptr;

std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }

std::string ShotDir() {
  const char* build = std::getenv("ZEVRIN_BUILD_DIR");
  std::string dir = std::string(build && *build ? build : ".") + "/ui_shots/";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
  return dir;
}

// The text of an INI file contains this line (both UTF-8).
bool IniHas(const std::string& file, const std::string& line) {
  return g_session->IniText(file).find(line + "\r\n") != std::string::npos;
}

bool RecordHas(const std::string& utf8_part) {
  for (const std::string& line : g_session->RecordLines())
    if (line.find(utf8_part) != std::string::npos) return true;
  return false;
}

class PanelUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hostsim::World world;
    world.accounts = {{kAccountA, u8"小栗"}, {kAccountB, u8"阿B"}, {kAccountC, u8"Bot:C/1"}};
    world.groups = {{kAccountA, 40001, u8"A的群"},
                    {kAccountC, 20001, u8"测试群"},
                    {kAccountC, 30012, u8"名字12群"},
                    {kAccountC, 12345, u8"一二三四五"},
                    {kAccountC, 12999, u8"另一个群"}};
    g_session = new ui::UiSession;
    std::string error;
    ASSERT_TRUE(g_session->Start(world, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete g_session;
    g_session = nullptr;
  }

  void SetUp() override {
    if (!g_session) GTEST_SKIP() << "no session";
    g_session->ClearSettings();
    g_session->ServeNote("");
  }
  // A test that stopped half-way leaves no panel open for the next one.
  void TearDown() override {
    if (!g_session || !g_session->PanelRunning()) return;
    if (HWND box = ui::FindMessageBox()) ui::AnswerMessageBox(box, IDCANCEL);
    if (HWND panel = ui::FindPanelWindow(ui::PanelTitle())) PostMessageW(panel, WM_CLOSE, 0, 0);
    std::int32_t result = -1;
    g_session->WaitPanelReturned(kReturnTimeoutMs, &result);
  }

  HWND Open() {
    HWND panel = g_session->OpenPanel();
    EXPECT_NE(panel, nullptr) << "the settings window did not show";
    return panel;
  }

  // "X" ends _ControlPanel with 0.
  void CloseWithX(HWND panel) {
    ui::Click(ui::Control(panel, ids::kClose));
    std::int32_t result = -1;
    ASSERT_TRUE(g_session->WaitPanelReturned(kReturnTimeoutMs, &result)) << "_ControlPanel did not return";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ui::FindPanelWindow(ui::PanelTitle()), nullptr);
  }

  void ShowPageBy(HWND panel, int nav_id, int page) {
    ui::Click(ui::Control(panel, nav_id));
    auto only_page_shown = [&] {
      for (int i = 0; i < 7; ++i) {
        if (ui::IsShown(ui::Control(panel, ids::kPageBase + i)) != (i == page)) return false;
      }
      return true;
    };
    EXPECT_TRUE(ui::WaitUntil(only_page_shown, 5000)) << "page " << page << " after button " << nav_id;
  }
};

TEST_F(PanelUi, OpensWithAccountsAndNoteAndNavigatesEveryPage) {
  g_session->ServeNote(u8"公告1行：欢迎使用 ZevrinGPT！1结2开始：在“人设设置”里为账号选择接口、密钥、模型和人设。"
                       u8"2结3开始：官方交流群：123456官方交流群尾"
                       u8"发电1首：甲、乙发电1尾发电2首：丙发电2尾");
  g_session->StartPanel();
  HWND loading = ui::WaitForPanelWindow(ui::LoadingTitle(), 20000);
  ASSERT_NE(loading, nullptr) << "no loading window";
  EXPECT_EQ(U(ui::TextOf(ui::Control(loading, ids::kLoadingText))), u8"插件正在载入中...");
  Sleep(300);
  ui::SaveScreenshot(loading, ShotDir() + "loading.png");
  HWND panel = ui::WaitForPanelWindow(ui::PanelTitle(), 20000);
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(ui::IsShown(loading) && ui::FindPanelWindow(ui::LoadingTitle())) << "loading window still open";

  // The host reported A, B, C: the list shows C, B, A with C current.
  HWND accounts = ui::Control(panel, ids::kAccountList);
  ASSERT_EQ(ui::ComboCount(accounts), 3);
  EXPECT_EQ(ui::ComboItem(accounts, 0), "10003");
  EXPECT_EQ(ui::ComboItem(accounts, 1), "10002");
  EXPECT_EQ(ui::ComboItem(accounts, 2), "10001");
  EXPECT_EQ(ui::ComboSelection(accounts), 0);
  EXPECT_EQ(U(ui::TextOf(ui::Control(panel, ids::kNickname))), u8"Bot:C/1");

  // Front page and donation texts from the note.
  EXPECT_EQ(ui::TextOf(ui::Control(panel, ids::kVersionText)), "1.1.6");
  EXPECT_EQ(ui::TextOf(ui::Control(panel, ids::kGroupNumber)), "123456");
  EXPECT_EQ(U(ui::TextOf(ui::Control(panel, ids::kNotice))),
            u8"欢迎使用 ZevrinGPT！\r\n在“人设设置”里为账号选择接口、密钥、模型和人设。\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(U(ui::TextOf(ui::Control(panel, ids::kDonors1))), u8"甲、乙");
  EXPECT_EQ(U(ui::TextOf(ui::Control(panel, ids::kDonors2))), u8"丙");
  // The window is set to 670 high at 96 DPI.
  RECT rc{};
  GetWindowRect(panel, &rc);
  EXPECT_EQ(rc.right - rc.left, 889);
  EXPECT_EQ(rc.bottom - rc.top, 670);

  struct Nav {
    int id, page;
    const char* shot;
  };
  // "插件设置" shows 聊天设置 and "人设设置" shows 账号配置.
  const Nav navs[] = {{ids::kNavSettings, 2, "page2_chat_settings"}, {ids::kNavPersona, 1, "page1_account_settings"},
                      {ids::kNavCustomApi, 3, "page3_custom_api"},   {ids::kNavUsers, 4, "page4_authorised_users"},
                      {ids::kNavAbout, 5, "page5_about"},            {ids::kNavDonate, 6, "page6_donation"},
                      {ids::kNavFront, 0, "page0_front"}};
  for (const Nav& n : navs) {
    ShowPageBy(panel, n.id, n.page);
    Sleep(200);
    EXPECT_TRUE(ui::SaveScreenshot(panel, ShotDir() + n.shot + ".png")) << n.shot;
  }

  // Tab moves the focus from control to control through the panel's own loop.
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  const DWORD thread = GetWindowThreadProcessId(panel, nullptr);
  ASSERT_TRUE(GetGUIThreadInfo(thread, &gui));
  HWND before = gui.hwndFocus;
  ASSERT_NE(before, nullptr);
  PostMessageW(before, WM_KEYDOWN, VK_TAB, 0);
  EXPECT_TRUE(ui::WaitUntil([&] {
    GUITHREADINFO now{};
    now.cbSize = sizeof now;
    return GetGUIThreadInfo(thread, &now) && now.hwndFocus && now.hwndFocus != before &&
           IsChild(panel, now.hwndFocus);
  }, 5000)) << "Tab did not move the focus";

  // "-" minimises and the panel stays open.
  ui::Click(ui::Control(panel, ids::kMinimise));
  EXPECT_TRUE(ui::WaitUntil([&] { return IsIconic(panel) != FALSE; }, 5000));
  EXPECT_TRUE(g_session->PanelRunning());
  ShowWindow(panel, SW_RESTORE);
  CloseWithX(panel);
}

TEST_F(PanelUi, AccountSettingsPageWritesAndExports) {
  HWND panel = Open();
  ASSERT_NE(panel, nullptr);
  ShowPageBy(panel, ids::kNavPersona, 1);
  HWND models = ui::Control(panel, ids::kModelList);
  HWND keys = ui::Control(panel, ids::kKeyList);
  ASSERT_EQ(ui::ComboCount(models), 2);
  EXPECT_EQ(U(ui::ComboItem(models, 1)), u8"对话模型2");
  EXPECT_EQ(U(ui::ComboItem(keys, 0)), u8"密钥1");
  EXPECT_EQ(ui::ComboSelection(models), 0);
  EXPECT_EQ(ui::TextOf(ui::Control(panel, ids::kPersona)), zevrin::kDefaultPersona);

  // A pick writes at once; the persona only with "保存配置".
  ui::PickItem(models, 1);
  EXPECT_TRUE(ui::WaitUntil([] { return IniHas(u8"机器人配置.ini", u8"对话模型=对话模型2"); }));
  // The stored value is one line: a line break typed in the box is kept as a blank.
  ui::TypeText(ui::Control(panel, ids::kPersona), Utf8ToGbk(u8"新的人设\r\n第二行"));
  EXPECT_FALSE(IniHas(u8"机器人配置.ini", u8"人设=新的人设"));
  ui::Click(ui::Control(panel, ids::kSavePersona));
  EXPECT_TRUE(ui::WaitUntil([] { return IniHas(u8"机器人配置.ini", u8"人设=新的人设 第二行"); }));

  // The export goes to the desktop under the nickname without the characters a file name refuses.
  const std::string desktop_file = [] {
    wchar_t* path = nullptr;
    SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path);
    std::wstring w(path ? path : L"");
    CoTaskMemFree(path);
    return zevrin::Utf16ToUtf8(std::u16string(w.begin(), w.end())) + "\\10003(BotC1).txt";
  }();
  std::filesystem::remove(std::filesystem::u8path(desktop_file));
  ui::Click(ui::Control(panel, ids::kExport));
  ASSERT_TRUE(ui::WaitUntil([&] { return std::filesystem::exists(std::filesystem::u8path(desktop_file)); }));
  std::ifstream f(std::filesystem::u8path(desktop_file), std::ios::binary);
  std::stringstream bytes;
  bytes << f.rdbuf();
  f.close();
  EXPECT_EQ(U(bytes.str()),
            u8"机器人名称：Bot:C/1\r\n机器人账号：10003\r\n---------- 人设设置 ----------\r\n人设：新的人设 第二行");
  std::filesystem::remove(std::filesystem::u8path(desktop_file));

  // "恢复默认" removes the four keys and shows the defaults.
  ui::Click(ui::Control(panel, ids::kRestoreDefaults));
  EXPECT_TRUE(ui::WaitUntil([] { return g_session->IniText(u8"机器人配置.ini").find(u8"人设=") == std::string::npos; }));
  EXPECT_EQ(g_session->IniText(u8"机器人配置.ini").find(u8"对话模型="), std::string::npos);
  EXPECT_EQ(ui::ComboSelection(models), 0);
  EXPECT_EQ(ui::TextOf(ui::Control(panel, ids::kPersona)), zevrin::kDefaultPersona);
  CloseWithX(panel);
}

TEST_F(PanelUi, ChatSettingsPageSwitchesSearchRulesAndAccountChange) {
  HWND panel = Open();
  ASSERT_NE(panel, nullptr);
  ShowPageBy(panel, ids::kNavSettings, 2);
  HWND table = ui::Control(panel, ids::kGroupTable);
  ASSERT_EQ(ui::ListRowCount(table), 4);
  EXPECT_EQ(ui::ListCell(table, 0, 0), "1");
  EXPECT_EQ(U(ui::ListCell(table, 0, 1)), u8"测试群");
  EXPECT_EQ(ui::ListCell(table, 3, 0), "4");
  EXPECT_EQ(ui::ListCell(table, 3, 2), "12999");

  HWND group_switch = ui::Control(panel, ids::kGroupSwitch);
  EXPECT_FALSE(ui::IsChecked(group_switch));
  ui::Click(group_switch);
  EXPECT_TRUE(ui::WaitUntil([] { return IniHas(u8"账号配置.ini", u8"群聊开关=开"); }));

  // "12" finds by number (12345), never by name (名字12群).
  ui::TypeText(ui::Control(panel, ids::kSearch), "12");
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(table) == 2; }));

  ui::Click(ui::Control(panel, ids::kAtMode));
  ui::TypeText(ui::Control(panel, ids::kPrefix), Utf8ToGbk(u8"小"));
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(ui::Control(panel, ids::kAtMode)); }));
  EXPECT_EQ(g_session->IniText(u8"群聊配置.ini").find(u8"12345"), std::string::npos) << "written before saving";
  ui::Click(ui::Control(panel, ids::kSaveRules));
  EXPECT_TRUE(ui::WaitUntil([] { return IniHas(u8"群聊配置.ini", u8"12345消息前缀=小"); }));
  EXPECT_TRUE(IniHas(u8"群聊配置.ini", u8"12345AT模式=开"));
  EXPECT_TRUE(IniHas(u8"群聊配置.ini", u8"12345全部回复=关"));

  // Picking account A refreshes the nickname, the groups and the switches together.
  ui::PickItem(ui::Control(panel, ids::kAccountList), 2);
  EXPECT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(ui::Control(panel, ids::kNickname))) == u8"小栗"; }));
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::ListRowCount(table) == 1; }));
  EXPECT_EQ(ui::ListCell(table, 0, 2), "40001");
  EXPECT_FALSE(ui::IsChecked(group_switch));
  CloseWithX(panel);
}

TEST_F(PanelUi, GroupMessageOnAnotherThreadIsAnsweredWhileThePanelIsOpen) {
  g_session->WriteIni(u8"账号配置.ini", u8"[10003]\r\n群聊开关=开\r\n");
  g_session->WriteIni(u8"群聊配置.ini", u8"[10003]\r\n20001全部回复=开\r\n");
  HWND panel = Open();
  ASSERT_NE(panel, nullptr);
  g_session->SendGroupMessage(kAccountC, 20001, 55555, u8"面板开着你好");
  EXPECT_TRUE(RecordHas(u8"面板开着你好")) << "no answer sent to the group";
  EXPECT_TRUE(RecordHas(u8"\"op\":\"发送群消息\""));
  EXPECT_TRUE(g_session->PanelRunning());
  // A second opening from another host thread while this one is open returns at once.
  EXPECT_EQ(g_session->CallControlPanel(), 0);
  EXPECT_TRUE(g_session->PanelRunning());
  CloseWithX(panel);
}

TEST_F(PanelUi, NewerVersionInTheNoteClosesThePanelDuringItsOpening) {
  g_session->ServeNote(u8"最新版本首：1.1.7最新版本尾更新提示首：请更新到新版本提示更新尾"
                       u8"当前最新版链接：https://example.invalid/dl当前最新版链接尾");
  g_session->StartPanel();
  HWND box = nullptr;
  ASSERT_TRUE(ui::WaitUntil([&] { return (box = ui::FindMessageBox()) != nullptr; }, 20000)) << "no version notice";
  EXPECT_EQ(U(ui::MessageBoxText(box)), u8"请更新到新版本");
  EXPECT_EQ(ui::FindPanelWindow(ui::PanelTitle()), nullptr) << "the panel showed before the notice";
  // OK opens the download link (the test prefix's browser is a no-op) and the panel closes all the same.
  ui::AnswerMessageBox(box, IDOK);
  std::int32_t result = -1;
  ASSERT_TRUE(g_session->WaitPanelReturned(kReturnTimeoutMs, &result));
  EXPECT_EQ(result, 0);
}

}  // namespace
