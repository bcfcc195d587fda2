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
#include "panel/views/debug_chat_win32.h"
#include "system/build_info.h"
#include "ui/panel_ui_fixture_win32.h"

namespace ids = zevrin::panel_ids;
using zevrin::GbkToUtf8;
using zevrin::Utf8ToGbk;

namespace {

constexpr std::int64_t kAccountA = 10001, kAccountB = 10002, kAccountC = 10003;

std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }

class PanelUi : public ui::PanelUiTest {
 protected:
  static void SetUpTestSuite() {
    hostsim::World world;
    world.accounts = {{kAccountA, u8"小栗"}, {kAccountB, u8"阿B"}, {kAccountC, u8"Bot:C/1"}};
    world.groups = {{kAccountA, 40001, u8"A的群"},
                    {kAccountC, 20001, u8"测试群"},
                    {kAccountC, 30012, u8"名字12群"},
                    {kAccountC, 12345, u8"一二三四五"},
                    {kAccountC, 12999, u8"另一个群"}};
    StartSession(world);
  }

  void SetUp() override {
    ui::PanelUiTest::SetUp();
    if (IsSkipped()) return;
    session().ClearSettings();
    session().ServeNote("");
  }

  HWND Open() {
    HWND panel = session().OpenPanel();
    EXPECT_NE(panel, nullptr) << "the settings window did not show";
    return panel;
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
  session().ServeNote(u8"公告1行：欢迎使用 ZevrinGPT！1结2开始：在“人设设置”里为账号选择接口、密钥、模型和人设。"
                       u8"2结3开始：官方交流群：123456官方交流群尾"
                       u8"发电1首：甲、乙发电1尾发电2首：丙发电2尾");
  session().StartPanel();
  HWND loading = ui::WaitForPanelWindow(ui::LoadingTitle(), 20000);
  ASSERT_NE(loading, nullptr) << "no loading window";
  EXPECT_EQ(U(ui::TextOf(ui::Control(loading, ids::kLoadingText))), u8"插件正在载入中...");
  Sleep(300);
  ui::SaveScreenshot(loading, ui::ShotPath("loading.png"));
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
  EXPECT_EQ(ui::TextOf(ui::Control(panel, ids::kVersionText)), "1.3.0");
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
  // "插件设置" shows 聊天设置 and "人设设置" shows 账号配置. The 自定义API, 授权用户 and 使用统计
  // pages are pictured by their own tests, with something in them.
  const Nav navs[] = {{ids::kNavSettings, 2, "page2_chat_settings"}, {ids::kNavPersona, 1, "page1_account_settings"},
                      {ids::kNavCustomApi, 3, nullptr},              {ids::kNavUsers, 4, nullptr},
                      {ids::kNavAbout, 5, "page5_about"},            {ids::kNavDonate, 6, "page6_donation"},
                      {ids::kNavUsage, 7, nullptr},                  {ids::kNavFront, 0, "page0_front"}};
  for (const Nav& n : navs) {
    ShowPageBy(panel, n.id, n.page);
    if (!n.shot) continue;
    Sleep(200);
    EXPECT_TRUE(ui::SaveScreenshot(panel, ui::ShotPath(std::string(n.shot) + ".png"))) << n.shot;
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
  EXPECT_TRUE(session().PanelRunning());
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
  // The stored value is one line: a line break typed in the box is stored escaped.
  ui::TypeText(ui::Control(panel, ids::kPersona), Utf8ToGbk(u8"新的人设\r\n第二行"));
  EXPECT_FALSE(IniHas(u8"机器人配置.ini", u8"人设=新的人设"));
  ui::Click(ui::Control(panel, ids::kSavePersona));
  EXPECT_TRUE(ui::WaitUntil([] { return IniHas(u8"机器人配置.ini", u8"人设=\\多行\\新的人设\\n第二行"); }));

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
            u8"机器人名称：Bot:C/1\r\n机器人账号：10003\r\n---------- 人设设置 ----------\r\n人设：新的人设\r\n第二行");
  std::filesystem::remove(std::filesystem::u8path(desktop_file));

  // "恢复默认" removes the four keys and shows the defaults.
  ui::Click(ui::Control(panel, ids::kRestoreDefaults));
  EXPECT_TRUE(ui::WaitUntil([] { return session().IniText(u8"机器人配置.ini").find(u8"人设=") == std::string::npos; }));
  EXPECT_EQ(session().IniText(u8"机器人配置.ini").find(u8"对话模型="), std::string::npos);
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
  EXPECT_EQ(session().IniText(u8"群聊配置.ini").find(u8"12345"), std::string::npos) << "written before saving";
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
  session().WriteIni(u8"账号配置.ini", u8"[10003]\r\n群聊开关=开\r\n");
  session().WriteIni(u8"群聊配置.ini", u8"[10003]\r\n20001全部回复=开\r\n");
  HWND panel = Open();
  ASSERT_NE(panel, nullptr);
  session().SendGroupMessage(kAccountC, 20001, 55555, u8"面板开着你好");
  EXPECT_TRUE(RecordHas(u8"面板开着你好")) << "no answer sent to the group";
  EXPECT_TRUE(RecordHas(u8"\"op\":\"发送群消息\""));
  EXPECT_TRUE(session().PanelRunning());
  // A second opening from another host thread while this one is open returns at once.
  EXPECT_EQ(session().CallControlPanel(), 0);
  EXPECT_TRUE(session().PanelRunning());
  CloseWithX(panel);
}

TEST_F(PanelUi, DebugWindowShowsAStreamedAnswerGrowing) {
  HWND panel = Open();
  ASSERT_NE(panel, nullptr);
  ShowPageBy(panel, ids::kNavPersona, 1);
  ui::Click(ui::Control(panel, ids::kDebug));
  HWND debug = ui::WaitForPanelWindow(Utf8ToGbk(u8"GPT-调试窗口"), 5000);
  ASSERT_NE(debug, nullptr);
  HWND question = ui::Control(debug, ids::kDebugQuestion);
  HWND transcript = ui::Control(debug, ids::kDebugTranscript);
  zevrin::peers::StreamedAnswer streamed;
  streamed.deltas = {u8"第一句。", u8"第二句。", u8"第三句。"};
  streamed.gap_ms = 1000;
  session().Peer().QueueChatReply(zevrin::peers::ChatStreamReply(streamed));
  ui::TypeText(question, "hi");
  PostMessageW(question, WM_KEYDOWN, VK_RETURN, 0);
  // The start shows while the rest is still being written, and the window answers meanwhile.
  EXPECT_TRUE(ui::WaitUntil([&] {
    const std::string shown = U(ui::TextOf(transcript));
    return shown.find(u8"GPT：\r\n第一句。") != std::string::npos && shown.find(u8"第三句") == std::string::npos;
  })) << U(ui::TextOf(transcript));
  DWORD_PTR unused = 0;
  EXPECT_NE(SendMessageTimeoutW(debug, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &unused), 0);
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(transcript)) == u8"USER：\r\nhi\r\n\r\nGPT：\r\n第一句。第二句。第三句。"; }))
      << U(ui::TextOf(transcript));
  CloseWithX(panel);
}

TEST_F(PanelUi, NewerVersionInTheNoteClosesThePanelDuringItsOpening) {
  session().ServeNote(u8"最新版本首：1.3.1最新版本尾更新提示首：请更新到新版本提示更新尾"
                       u8"当前最新版链接：https://example.invalid/dl当前最新版链接尾");
  session().StartPanel();
  HWND box = nullptr;
  ASSERT_TRUE(ui::WaitUntil([&] { return (box = ui::FindMessageBox()) != nullptr; }, 20000)) << "no version notice";
  EXPECT_EQ(U(ui::MessageBoxText(box)), u8"请更新到新版本");
  EXPECT_EQ(ui::FindPanelWindow(ui::PanelTitle()), nullptr) << "the panel showed before the notice";
  // OK opens the download link (the test prefix's browser is a no-op) and the panel closes all the same.
  ui::AnswerMessageBox(box, IDOK);
  std::int32_t result = -1;
  ASSERT_TRUE(session().WaitPanelReturned(kReturnTimeoutMs, &result));
  EXPECT_EQ(result, 0);
}

}  // namespace
