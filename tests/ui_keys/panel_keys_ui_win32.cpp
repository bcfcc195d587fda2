// The panel by keyboard, with real key presses (SendInput) into the real DLL under Wine: Tab walks in
// reading order, Enter on buttons, Esc that closes nothing, the menu keys on 授权用户 and 聊天设置, the
// 添加授权 overlay, 接口管理, 本群人设 and 内容过滤 as small dialogs; the keys the system keeps (Space,
// arrows in lists, drop-downs and button groups, Alt+letter, Alt+F4) on every page and in every own
// window; refused saves that say so; a persona that keeps its lines.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "panel/control_ids.h"
#include "panel/views/authorised_users_win32.h"
#include "panel/views/content_filter_win32.h"
#include "panel/views/custom_api_win32.h"
#include "panel/views/debug_chat_win32.h"
#include "panel/views/endpoint_manager_win32.h"
#include "panel/views/group_persona_win32.h"
#include "panel/views/usage_win32.h"
#include "ui/panel_ui_fixture_win32.h"
#include "usage/ledger.h"

namespace ids = zevrin::panel_ids;
using zevrin::GbkToUtf8;
using zevrin::Utf8ToGbk;

namespace {

constexpr std::int64_t kAccount = 10003, kGroup = 20001;

std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }
std::string G(const std::string& utf8) { return Utf8ToGbk(utf8); }
int IdOf(HWND hwnd) { return hwnd ? GetDlgCtrlID(hwnd) : 0; }

// What a user can reach, found without the panel's own ordering: every shown, enabled tab stop.
struct Stops {
  std::set<HWND> found;
};

BOOL CALLBACK CollectStop(HWND hwnd, LPARAM lp) {
  bool reachable = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_TABSTOP) != 0 && ui::IsShown(hwnd);
  for (HWND w = hwnd; reachable && w; w = GetParent(w)) reachable = IsWindowEnabled(w) != FALSE;
  if (reachable) reinterpret_cast<Stops*>(lp)->found.insert(hwnd);
  return TRUE;
}

std::set<HWND> ReachableStops(HWND top) {
  Stops s;
  EnumChildWindows(top, CollectStop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Presses `vk` and waits until the focus left `from`; the new focus (null when it did not move).
HWND PressAndWaitFocus(HWND top, WORD vk, bool shift = false) {
  HWND from = ui::FocusOf(top);
  ui::PressKey(top, vk, shift);
  HWND now = nullptr;
  ui::WaitUntil([&] { return (now = ui::FocusOf(top)) != from; }, 3000);
  return now == from ? nullptr : now;
}

// Tabs from the focused control until the focus comes back to it: the ids in the order reached,
// starting with the control the walk began on. `at_each` runs on each control as it gets the focus.
std::vector<int> TabWalk(HWND top, const std::function<void(HWND)>& at_each = {}) {
  HWND start = ui::FocusOf(top);
  std::vector<int> order{IdOf(start)};
  std::set<HWND> seen{start};
  if (at_each) at_each(start);
  for (int step = 0; step < 60; ++step) {
    HWND next = PressAndWaitFocus(top, VK_TAB);
    if (!next || next == start) break;
    order.push_back(IdOf(next));
    if (!seen.insert(next).second) {
      ADD_FAILURE() << "reached twice before coming round: " << IdOf(next);
      break;
    }
    if (at_each) at_each(next);
  }
  EXPECT_EQ(ui::FocusOf(top), start) << "the walk did not come back round";
  return order;
}

// Tabs until `target` has the focus (at most one round).
bool TabTo(HWND top, HWND target) {
  for (int step = 0; step < 60 && ui::FocusOf(top) != target; ++step) PressAndWaitFocus(top, VK_TAB);
  return ui::FocusOf(top) == target;
}

std::vector<int> Ids(const std::set<HWND>& windows) {
  std::vector<int> out;
  for (HWND w : windows) out.push_back(IdOf(w));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool MenuOpen() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu && IsWindowVisible(menu);
}

std::string ReadAndCloseMessageBox(int button = IDOK) {
  HWND box = nullptr;
  if (!ui::WaitUntil([&] { return (box = ui::FindMessageBox()) != nullptr; }, 5000)) return "<no message box>";
  const std::string text = U(ui::MessageBoxText(box));
  ui::AnswerMessageBox(box, button);
  ui::WaitUntil([] { return ui::FindMessageBox() == nullptr; }, 5000);
  return text;
}

// Esc in a window with unsaved work: the question's text, answered with Enter (its default, 否).
std::string EscAskedAndEnterAnswered(HWND window) {
  ui::PressKey(window, VK_ESCAPE);
  HWND box = nullptr;
  if (!ui::WaitUntil([&] { return (box = ui::FindMessageBox()) != nullptr; }, 5000)) return "<Esc did not ask>";
  const std::string text = U(ui::MessageBoxText(box));
  ui::PressKey(box, VK_RETURN);
  ui::WaitUntil([] { return ui::FindMessageBox() == nullptr; }, 5000);
  Sleep(200);
  return text;
}

std::vector<std::string> ListBoxItems(HWND list) {
  std::vector<std::string> items;
  const int n = static_cast<int>(ui::Send(list, LB_GETCOUNT));
  for (int i = 0; i < n; ++i) {
    const int len = static_cast<int>(ui::Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(i)));
    std::wstring w(static_cast<std::size_t>(len) + 1, L'\0');
    ui::Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(w.data()));
    items.push_back(U(zevrin::Utf16ToGbk(std::u16string(w.begin(), w.begin() + len))));
  }
  return items;
}

// The side buttons top to bottom: the panel's own buttons left of its side column's edge (216 px).
std::vector<int> SideButtons(HWND panel) {
  RECT frame{};
  GetWindowRect(panel, &frame);
  std::vector<std::pair<LONG, int>> found;
  for (HWND c = GetWindow(panel, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(c, &r);
    if ((GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP) && r.right - frame.left <= 216) found.push_back({r.top, IdOf(c)});
  }
  std::sort(found.begin(), found.end());
  std::vector<int> ids;
  for (const auto& f : found) ids.push_back(f.second);
  return ids;
}

// The side buttons, then the account bar (rows: "-" and "X", the export button, the account list).
std::vector<int> FrameOrder(HWND panel) {
  std::vector<int> order = SideButtons(panel);
  order.insert(order.end(), {ids::kMinimise, ids::kClose, ids::kExport, ids::kAccountList});
  return order;
}

const std::vector<int> kSideButtons = {ids::kNavFront, ids::kNavSettings, ids::kNavPersona, ids::kNavCustomApi,
                                       ids::kNavUsers, ids::kNavAbout,    ids::kNavDonate};

struct PageWalk {
  int nav_index;  // which side button (in kSideButtons) opens it
  int page;
  std::vector<int> order;  // the page's stops in reading order
};

const PageWalk kPageWalks[] = {
    {0, 0, {ids::kGroupLink}},
    {2, 1, {ids::kKeyList, ids::kEndpointList, ids::kModelList, ids::kPersona, ids::kRestoreDefaults,
            ids::kSavePersona, ids::kEndpointManager, ids::kDebug}},
    {1, 2, {ids::kPrivateSwitch, ids::kGroupSwitch, ids::kSearch, ids::kGroupTable, ids::kReplyAll, ids::kAtMode,
            ids::kPrefix, ids::kSaveRules}},
    {3, 3, {ids::kApiList, ids::kApiCommand, ids::kApiUrl, ids::kApiParams, ids::kApiMethod, ids::kApiReply,
            ids::kApiContent, ids::kApiSendType, ids::kApiSave, ids::kApiSend}},
    {4, 4, {ids::kUsersList}},
    {5, 5, {ids::kAboutLinkBase, ids::kAboutLinkBase + 1, ids::kAboutLinkBase + 2, ids::kAboutLinkBase + 3}},
    {6, 6, {ids::kDonors1, ids::kDonors2}},
};

const std::set<int> kMultiLineBoxes = {ids::kPersona, ids::kApiReply, ids::kApiContent, ids::kDonors1, ids::kDonors2};

class PanelKeysUi : public ui::PanelUiTest {
 protected:
  static void SetUpTestSuite() {
    hostsim::World world;
    // Thirty characters: more than the nickname label holds, so it must end with "…", not wrap.
    world.accounts = {{kAccount, u8"一个非常长的机器人昵称用来检查标签是否以省略号结尾而不换行呀"}};
    world.groups = {{kAccount, kGroup, u8"测试群"}, {kAccount, 20002, u8"第二个群"}};
    StartSession(world);
  }
  void SetUp() override {
    ui::PanelUiTest::SetUp();
    if (IsSkipped()) return;
    session().ClearSettings();
    session().WriteIni(u8"用户授权.ini", "");
  }
  static std::filesystem::path DataPath(const char* utf8_name) {
    return std::filesystem::u8path(session().DataDir() + utf8_name);
  }
  static void Shot(HWND window, const char* name) {
    ui::Send(window, WM_NULL);
    Sleep(300);
    ui::SaveScreenshot(window, ui::ShotPath(name));
  }
};

// One opening: every page's Tab walk, Enter on the side buttons, Esc in every multi-line box, the
// 授权用户 menu and overlay by keyboard, a refused save, and a three-line persona saved.
TEST_F(PanelKeysUi, EveryPageByKeyboard) {
  HWND panel = session().OpenPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(ui::WaitUntil([&] { return IdOf(ui::FocusOf(panel)) == ids::kNavFront; }, 5000))
      << "the panel opened with the focus on " << IdOf(ui::FocusOf(panel));
  Shot(panel, "keys_long_nickname.png");
  HWND tabs = ui::Control(panel, ids::kTabs);
  EXPECT_FALSE(IsWindowEnabled(tabs)) << "the hidden tab control takes keys";
  const std::vector<int> side = SideButtons(panel);
  ASSERT_GE(side.size(), kSideButtons.size());
  EXPECT_TRUE(std::equal(kSideButtons.begin(), kSideButtons.end(), side.begin()));

  for (const PageWalk& w : kPageWalks) {
    SCOPED_TRACE("page " + std::to_string(w.page));
    // To the page's side button and Enter on it.
    ASSERT_TRUE(TabTo(panel, ui::Control(panel, kSideButtons[static_cast<std::size_t>(w.nav_index)])));
    ui::PressKey(panel, VK_RETURN);
    HWND page = ui::Control(panel, ids::kPageBase + w.page);
    ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(page); }, 5000)) << "Enter did not click the side button";
    // Back to the first side button: the walk starts where the window's order starts.
    ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavFront)));

    std::vector<int> expected = FrameOrder(panel);
    expected.insert(expected.end(), w.order.begin(), w.order.end());
    const std::vector<int> walked = TabWalk(panel, [&](HWND at) {
      if (IdOf(at) == ids::kKeyList) {
        // Esc closes an open drop-down, and only that.
        ui::PressKey(panel, VK_F4);
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::Send(at, CB_GETDROPPEDSTATE) != 0; }, 3000)) << "F4 did not open it";
        ui::PressKey(panel, VK_ESCAPE);
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::Send(at, CB_GETDROPPEDSTATE) == 0; }, 3000)) << "Esc left it open";
        EXPECT_TRUE(ui::IsShown(page));
      }
      if (IdOf(at) == ids::kPersona) {
        // Ctrl+Tab types a tab character where one makes sense; the focus stays.
        const std::string before = ui::TextOf(at);
        ui::PressKey(panel, VK_TAB, false, true);
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::TextOf(at).size() == before.size() + 1; }, 3000));
        EXPECT_NE(ui::TextOf(at).find('\t'), std::string::npos);
        EXPECT_EQ(ui::FocusOf(panel), at);
      }
      if (!kMultiLineBoxes.count(IdOf(at))) return;
      const std::string text = ui::TextOf(at);
      ui::PressKey(panel, VK_ESCAPE);
      ui::Send(at, WM_NULL);
      Sleep(100);
      EXPECT_TRUE(IsWindow(page) && ui::IsShown(page)) << "Esc in box " << IdOf(at) << " closed its page";
      EXPECT_TRUE(ui::IsShown(at));
      EXPECT_EQ(ui::TextOf(at), text);
      EXPECT_EQ(ui::FindPanelWindow(ui::PanelTitle()), panel) << "Esc closed the panel";
    });
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(Sorted(walked), Ids(ReachableStops(panel))) << "an enabled input is out of the walk";
  }

  // Shift+Tab goes backwards round the ends: from the first side button to the page's last stop.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavFront)));
  EXPECT_EQ(IdOf(PressAndWaitFocus(panel, VK_TAB, true)), ids::kDonors2);
  EXPECT_EQ(IdOf(PressAndWaitFocus(panel, VK_TAB, true)), ids::kDonors1);

  // 授权用户: Shift+F10 on the list opens its menu, Enter chooses 添加授权, a typed number and Enter add it.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavUsers)));
  ui::PressKey(panel, VK_RETURN);
  HWND list = ui::Control(panel, ids::kUsersList);
  HWND overlay = ui::Control(panel, ids::kUsersOverlay);
  HWND input = ui::Control(panel, ids::kUsersInput);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(list); }, 5000));
  ASSERT_TRUE(TabTo(panel, list));
  ui::PressKey(panel, VK_F10, true);
  ASSERT_TRUE(ui::WaitUntil(MenuOpen, 5000)) << "Shift+F10 opened no menu";
  ui::PressKey(panel, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(overlay); }, 5000)) << "Enter did not choose 添加授权";
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(panel) == input; }, 3000)) << "the overlay's edit has no focus";
  ui::TypeKeys(panel, "123456");
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(input) == "123456"; }, 3000));
  ui::PressKey(panel, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListRowCount(list) == 1; }, 5000)) << "Enter did not confirm";
  EXPECT_FALSE(ui::IsShown(overlay));
  EXPECT_EQ(ui::ListCell(list, 0, 1), "123456");
  EXPECT_TRUE(IniHas(u8"用户授权.ini", u8"123456=已授权"));

  // The menu key opens it at the selected row; in the overlay Tab cycles inside, Esc goes back.
  ui::SelectListRow(list, 0);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(panel) == list; }, 3000));
  ui::PressKey(panel, VK_APPS);
  ASSERT_TRUE(ui::WaitUntil(MenuOpen, 5000)) << "the menu key opened no menu";
  RECT row{};
  row.left = LVIR_BOUNDS;
  ui::Send(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
  RECT menu_rect{};
  GetWindowRect(FindWindowW(L"#32768", nullptr), &menu_rect);
  EXPECT_LE(std::abs(menu_rect.top - row.bottom), 24) << "the menu is not at the selected row";
  ui::PressKey(panel, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(overlay); }, 5000));
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(panel) == input; }, 3000));
  EXPECT_FALSE(IsWindowEnabled(list)) << "the list beneath stays in reach";
  EXPECT_EQ(TabWalk(panel), (std::vector<int>{ids::kUsersInput, ids::kUsersConfirm, ids::kUsersBack}));
  ui::TypeKeys(panel, "7");
  ui::PressKey(panel, VK_ESCAPE);
  ASSERT_TRUE(ui::WaitUntil([&] { return !ui::IsShown(overlay); }, 5000)) << "Esc did not go back";
  EXPECT_EQ(ui::ListRowCount(list), 1);
  EXPECT_TRUE(IsWindowEnabled(list));
  EXPECT_EQ(session().IniText(u8"用户授权.ini").find("1234567"), std::string::npos);

  // A save into an unwritable 群聊配置.ini (a folder of that name) says so and keeps the ticks shown.
  ui::Click(ui::Control(panel, ids::kNavSettings));
  HWND table = ui::Control(panel, ids::kGroupTable);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(table) && ui::ListRowCount(table) == 2; }, 5000));
  ui::SelectListRow(table, 1);
  HWND reply_all = ui::Control(panel, ids::kReplyAll), at_mode = ui::Control(panel, ids::kAtMode);
  ui::Click(reply_all);
  ui::Click(at_mode);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(reply_all) && ui::IsChecked(at_mode); }, 3000));
  ui::TypeText(ui::Control(panel, ids::kPrefix), G(u8"小"));
  std::filesystem::create_directory(DataPath(u8"群聊配置.ini"));
  ui::Click(ui::Control(panel, ids::kSaveRules));
  HWND refused = nullptr;
  ASSERT_TRUE(ui::WaitUntil([&] { return (refused = ui::FindMessageBox()) != nullptr; }, 5000));
  Shot(refused, "keys_save_refused.png");
  const std::string message = ReadAndCloseMessageBox();
  EXPECT_NE(message.find(u8"群聊配置.ini"), std::string::npos) << message;
  EXPECT_NE(message.find(u8"原因："), std::string::npos) << message;
  EXPECT_TRUE(ui::IsChecked(reply_all) && ui::IsChecked(at_mode)) << "the ticks were lost";
  EXPECT_EQ(U(ui::TextOf(ui::Control(panel, ids::kPrefix))), u8"小");
  std::filesystem::remove(DataPath(u8"群聊配置.ini"));

  // A persona on three lines is saved escaped on one line of the file.
  ui::Click(ui::Control(panel, ids::kNavPersona));
  HWND persona = ui::Control(panel, ids::kPersona);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(persona); }, 5000));
  ui::TypeText(persona, G(u8"你是小栗。\r\n说话简短。\r\n用（）写心里话。"));
  ui::Click(ui::Control(panel, ids::kSavePersona));
  EXPECT_TRUE(ui::WaitUntil([&] {
    return IniHas(u8"机器人配置.ini", u8"人设=\\多行\\你是小栗。\\n说话简短。\\n用（）写心里话。");
  })) << session().IniText(u8"机器人配置.ini");
  CloseWithX(panel);
}

// The second opening: the persona shows its lines again and goes out with them; the debug window and
// 接口管理 by keyboard.
TEST_F(PanelKeysUi, OwnWindowsByKeyboardAndThePersonasLines) {
  session().WriteIni(u8"机器人配置.ini", u8"[10003]\r\n人设=\\多行\\你是小栗。\\n说话简短。\\n用（）写心里话。\r\n");
  session().WriteIni(u8"账号配置.ini", u8"[10003]\r\n群聊开关=开\r\n");
  session().WriteIni(u8"群聊配置.ini", u8"[10003]\r\n20001全部回复=开\r\n");
  HWND panel = session().OpenPanel();
  ASSERT_NE(panel, nullptr);
  ui::Click(ui::Control(panel, ids::kNavPersona));
  HWND persona = ui::Control(panel, ids::kPersona);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(persona); }, 5000));
  EXPECT_EQ(U(ui::TextOf(persona)), u8"你是小栗。\r\n说话简短。\r\n用（）写心里话。");
  Shot(panel, "keys_persona_lines.png");
  session().Peer().ClearRequests();
  session().SendGroupMessage(kAccount, kGroup, 55555, u8"你好");
  const auto requests = session().Peer().RequestsTo("/v1/chat/completions");
  ASSERT_EQ(requests.size(), 1u);
  const auto call = zevrin::peers::ParseChatCall(requests[0]);
  ASSERT_FALSE(call.messages.empty());
  EXPECT_EQ(call.messages[0].role, "system");
  EXPECT_EQ(call.messages[0].content, u8"你是小栗。\r\n说话简短。\r\n用（）写心里话。");

  // The debug window: every control in reading order; Esc anywhere leaves it and its transcript.
  ui::Click(ui::Control(panel, ids::kDebug));
  HWND debug = ui::WaitForPanelWindow(G(u8"GPT-调试窗口"), 5000);
  ASSERT_NE(debug, nullptr);
  HWND question = ui::Control(debug, ids::kDebugQuestion);
  HWND transcript = ui::Control(debug, ids::kDebugTranscript);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(debug) == question; }, 3000));
  ui::TypeKeys(debug, "hi");
  ui::PressKey(debug, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(transcript)).find(u8"GPT：") != std::string::npos; }));
  const std::string shown = ui::TextOf(transcript);
  const std::vector<int> walked = TabWalk(debug, [&](HWND) {
    ui::PressKey(debug, VK_ESCAPE);
    ui::Send(debug, WM_NULL);
    Sleep(100);
    EXPECT_TRUE(IsWindow(debug) && ui::IsShown(debug)) << "Esc closed the debug window";
  });
  EXPECT_EQ(walked, (std::vector<int>{ids::kDebugQuestion, ids::kDebugTranscript, ids::kDebugKeys, ids::kDebugModels,
                                      ids::kDebugEndpoints, ids::kDebugPersona}));
  EXPECT_EQ(Sorted(walked), Ids(ReachableStops(debug)));
  EXPECT_EQ(ui::TextOf(transcript), shown);

  // 接口管理: the three columns one after another, then the [对话] fields and switches by rows, the fallback
  // entries, the selected model's parameters, 保存 and 关闭.
  ui::Click(ui::Control(panel, ids::kEndpointManager));
  HWND manager = ui::WaitForPanelWindow(G(u8"接口管理"), 5000);
  ASSERT_NE(manager, nullptr);
  auto id = [](int list, int offset) { return ids::kEmListBase + 10 * list + offset; };
  EXPECT_TRUE(ui::WaitUntil([&] { return IdOf(ui::FocusOf(manager)) == id(0, ids::kEmRows); }, 3000))
      << "接口管理 opened with the focus on " << IdOf(ui::FocusOf(manager));
  ASSERT_TRUE(TabTo(manager, ui::Control(manager, id(0, ids::kEmRows))));
  std::vector<int> expected;
  for (int n = 0; n < 3; ++n)
    for (int offset : {ids::kEmRows, ids::kEmInput, ids::kEmAdd, ids::kEmChange, ids::kEmDelete, ids::kEmUp, ids::kEmDown})
      expected.push_back(id(n, offset));
  // Five to a row: five numbers; four and 流式请求; two, 逐段发送, 去除Markdown and 显示失败原因; the hint.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8}) expected.push_back(ids::kEmDialogueBase + i);
  expected.push_back(ids::kEmStream);
  for (int i : {9, 10}) expected.push_back(ids::kEmDialogueBase + i);
  expected.insert(expected.end(), {ids::kEmPiecewise, ids::kEmMarkdown, ids::kEmShowReason});
  expected.push_back(ids::kEmDialogueBase + 11);
  for (int n = 0; n < 3; ++n) expected.push_back(ids::kEmFallbackBase + n);
  expected.push_back(ids::kEmParameters);
  expected.push_back(ids::kEmContentFilter);
  expected.push_back(ids::kEmSave);
  expected.push_back(ids::kEmClose);
  const std::vector<int> em_walk = TabWalk(manager);
  EXPECT_EQ(em_walk, expected);
  EXPECT_EQ(Sorted(em_walk), Ids(ReachableStops(manager)));
  // Space ticks a switch, as on any check box.
  HWND piecewise = ui::Control(manager, ids::kEmPiecewise);
  ASSERT_TRUE(TabTo(manager, piecewise));
  ui::PressKey(manager, VK_SPACE);
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(piecewise); }, 3000)) << "Space did not tick 逐段发送";

  // Enter in the model edit adds (again after an add); with a row the user picked it changes that row.
  HWND models = ui::Control(manager, id(2, ids::kEmRows));
  HWND model_input = ui::Control(manager, id(2, ids::kEmInput));
  ASSERT_TRUE(TabTo(manager, model_input));
  ui::TypeKeys(manager, "model-c");
  ui::PressKey(manager, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ListBoxItems(models).size() == 3; }, 3000)) << "Enter did not add";
  ui::TypeKeys(manager, "model-d");
  ui::PressKey(manager, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ListBoxItems(models).size() == 4; }, 3000));
  ASSERT_TRUE(TabTo(manager, models));
  ui::PressKey(manager, VK_HOME);  // the user picks the first row: its value comes into the edit
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(model_input) == "model-a"; }, 3000));
  ASSERT_TRUE(TabTo(manager, model_input));  // reached by Tab, its text is selected and typing replaces it
  ui::TypeKeys(manager, "model-z");
  ui::PressKey(manager, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return !ListBoxItems(models).empty() && ListBoxItems(models)[0] == u8"对话模型1  model-z"; },
                            3000))
      << (ListBoxItems(models).empty() ? "" : ListBoxItems(models)[0]);
  EXPECT_EQ(ListBoxItems(models).size(), 4u);
  Shot(manager, "keys_endpoint_manager.png");

  // Esc asks first; Enter answers the default, 否, and the edits stay; then 是 closes.
  EXPECT_EQ(EscAskedAndEnterAnswered(manager), u8"修改尚未保存，确定放弃吗？");
  EXPECT_TRUE(IsWindow(manager)) << "Enter threw the edits away";
  EXPECT_EQ(ListBoxItems(models).size(), 4u);
  ui::PressKey(manager, VK_ESCAPE);
  EXPECT_EQ(ReadAndCloseMessageBox(IDYES), u8"修改尚未保存，确定放弃吗？");
  EXPECT_TRUE(ui::WaitUntil([&] { return !IsWindow(manager); }, 5000));
  EXPECT_EQ(session().IniText(u8"部署配置.ini").find("model-z"), std::string::npos);
  CloseWithX(panel);
}

// 聊天设置's menu by keyboard and by mouse opens 本群人设 for the row it is about; the window is a
// small modal dialog: Tab inside it, Enter a line break in the box, Space on its buttons, Alt+letter
// and Esc harmless to the text, Esc and Alt+F4 asking before they throw typing away.
TEST_F(PanelKeysUi, GroupPersonaWindowByKeyboard) {
  session().WriteIni(u8"群聊配置.ini", u8"[10003]\r\n20002全部回复=开\r\n20002人设=旧的人设\r\n");
  HWND panel = session().OpenPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavSettings)));
  ui::PressKey(panel, VK_RETURN);
  HWND table = ui::Control(panel, ids::kGroupTable);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(table) && ui::ListRowCount(table) == 2; }, 5000));
  EXPECT_EQ(ui::ListCell(table, 0, 3), "");
  EXPECT_EQ(U(ui::ListCell(table, 1, 3)), u8"已设置");

  // The arrow keys pick the row; the menu key's menu is about that row.
  ASSERT_TRUE(TabTo(panel, table));
  ui::PressKey(panel, VK_HOME);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(table) == 0; }, 3000)) << "Home picked no row";
  ui::PressKey(panel, VK_DOWN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(table) == 1; }, 3000)) << "Down did not move the row";
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(ui::Control(panel, ids::kReplyAll)); }, 3000))
      << "the rules shown are not the row's";
  ui::PressKey(panel, VK_APPS);
  ASSERT_TRUE(ui::WaitUntil(MenuOpen, 5000)) << "the menu key opened no menu";
  ui::PressKey(panel, VK_RETURN);
  HWND window = ui::WaitForPanelWindow(G(u8"本群人设"), 5000);
  ASSERT_NE(window, nullptr) << "Enter did not choose 本群人设…";
  HWND text = ui::Control(window, ids::kGpText);
  EXPECT_NE(U(ui::TextOf(ui::Control(window, ids::kGpHeading))).find(u8"第二个群（20002）"), std::string::npos);
  EXPECT_EQ(U(ui::TextOf(text)), u8"旧的人设");
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(window) == text; }, 3000)) << "the box has no focus";
  EXPECT_FALSE(IsWindowEnabled(panel)) << "the panel beneath takes input";
  Shot(window, "group_persona.png");
  const std::vector<int> walked = TabWalk(window);
  EXPECT_EQ(walked, (std::vector<int>{ids::kGpText, ids::kGpSave, ids::kGpClose}));
  EXPECT_EQ(Sorted(walked), Ids(ReachableStops(window)));

  // Enter breaks the line in the box; Alt+letter (no mnemonics here) and the arrows change nothing else.
  ui::PressKey(window, VK_END, false, true);
  ui::PressKey(window, VK_RETURN);
  ui::TypeKeys(window, "second");
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(text)) == u8"旧的人设\r\nsecond"; }, 3000)) << U(ui::TextOf(text));
  ui::PressAltKey(window, 'S');
  ui::PressKey(window, VK_LEFT);
  ui::TypeKeys(window, "!");
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(text)) == u8"旧的人设\r\nsecon!d"; }, 3000))
      << "a key after Alt+S went astray: " << U(ui::TextOf(text));
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IniHas(u8"群聊配置.ini", u8"20002人设=旧的人设"));
  // The arrows on a button go round the two buttons and press nothing.
  HWND save = ui::Control(window, ids::kGpSave);
  ASSERT_TRUE(TabTo(window, save));
  ui::PressKey(window, VK_RIGHT);
  EXPECT_TRUE(ui::WaitUntil([&] { return IdOf(ui::FocusOf(window)) == ids::kGpClose; }, 3000))
      << "Right took the focus to " << IdOf(ui::FocusOf(window));
  ui::PressKey(window, VK_DOWN);
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(window) == save; }, 3000))
      << "Down took the focus to " << IdOf(ui::FocusOf(window));
  ui::Send(window, WM_NULL);
  Sleep(100);
  EXPECT_TRUE(IsWindow(window) && ui::FindMessageBox() == nullptr) << "an arrow pressed a button";

  // Esc asks; Enter answers the default, 否, and the text stays.
  EXPECT_EQ(EscAskedAndEnterAnswered(window), u8"修改尚未保存，确定放弃吗？");
  ASSERT_TRUE(IsWindow(window)) << "Enter threw the text away";
  EXPECT_EQ(U(ui::TextOf(text)), u8"旧的人设\r\nsecon!d");

  // Space on 保存 saves and closes; the panel takes input again, with the focus back on the list.
  ASSERT_TRUE(TabTo(window, save));
  ui::PressKey(window, VK_SPACE);
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindow(window); }, 5000)) << "Space on 保存 did not save";
  EXPECT_TRUE(IniHas(u8"群聊配置.ini", u8"20002人设=\\多行\\旧的人设\\nsecon!d")) << session().IniText(u8"群聊配置.ini");
  EXPECT_TRUE(IniHas(u8"群聊配置.ini", u8"20002全部回复=开"));
  EXPECT_TRUE(ui::WaitUntil([&] { return IsWindowEnabled(panel) && ui::FocusOf(panel) == table; }, 3000))
      << "the focus is on " << IdOf(ui::FocusOf(panel));

  // A right click on the first row: its menu chosen by the keyboard; typing thrown away by Alt+F4 and 是.
  static NMITEMACTIVATE click{};
  click = {};
  click.hdr.hwndFrom = table;
  click.hdr.idFrom = static_cast<UINT_PTR>(ids::kGroupTable);
  click.hdr.code = NM_RCLICK;
  click.iItem = 0;
  ui::SelectListRow(table, 0);
  PostMessageW(GetParent(table), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  ASSERT_TRUE(ui::WaitUntil(MenuOpen, 5000)) << "the right click opened no menu";
  ui::PressKey(panel, VK_DOWN);
  ui::PressKey(panel, VK_RETURN);
  window = ui::WaitForPanelWindow(G(u8"本群人设"), 5000);
  ASSERT_NE(window, nullptr);
  text = ui::Control(window, ids::kGpText);
  EXPECT_NE(U(ui::TextOf(ui::Control(window, ids::kGpHeading))).find(u8"测试群（20001）"), std::string::npos);
  EXPECT_EQ(ui::TextOf(text), "");
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(window) == text; }, 3000));
  ui::TypeKeys(window, "hi");
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(text) == "hi"; }, 3000));
  ui::PressAltKey(window, VK_F4);
  EXPECT_EQ(ReadAndCloseMessageBox(IDYES), u8"修改尚未保存，确定放弃吗？");
  EXPECT_TRUE(ui::WaitUntil([&] { return !IsWindow(window); }, 5000)) << "Alt+F4 and 是 did not close it";
  EXPECT_EQ(session().IniText(u8"群聊配置.ini").find(u8"20001人设"), std::string::npos);
  EXPECT_EQ(ui::ListCell(table, 0, 3), "");

  // A refused write says which file and why; the window stays with the text. Then the save goes through
  // and the row is marked.
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(panel) == table; }, 3000));
  ui::PressKey(panel, VK_F10, true);
  ASSERT_TRUE(ui::WaitUntil(MenuOpen, 5000)) << "Shift+F10 opened no menu";
  ui::PressKey(panel, VK_RETURN);
  window = ui::WaitForPanelWindow(G(u8"本群人设"), 5000);
  ASSERT_NE(window, nullptr);
  text = ui::Control(window, ids::kGpText);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(window) == text; }, 3000));
  ui::TypeKeys(window, "only here");
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(text) == "only here"; }, 3000));
  const std::string before = session().IniText(u8"群聊配置.ini");
  std::filesystem::remove(DataPath(u8"群聊配置.ini"));
  std::filesystem::create_directory(DataPath(u8"群聊配置.ini"));
  ASSERT_TRUE(TabTo(window, ui::Control(window, ids::kGpSave)));
  ui::PressKey(window, VK_RETURN);
  const std::string message = ReadAndCloseMessageBox();
  EXPECT_NE(message.find(u8"群聊配置.ini"), std::string::npos) << message;
  EXPECT_NE(message.find(u8"原因："), std::string::npos) << message;
  ASSERT_TRUE(IsWindow(window)) << "a refused save closed the window";
  EXPECT_EQ(ui::TextOf(text), "only here");
  std::filesystem::remove(DataPath(u8"群聊配置.ini"));
  session().WriteIni(u8"群聊配置.ini", before);
  ui::PressKey(window, VK_RETURN);  // the focus is back on 保存
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindow(window); }, 5000)) << "the second save did not go through";
  EXPECT_TRUE(IniHas(u8"群聊配置.ini", u8"20001人设=only here"));
  EXPECT_TRUE(ui::WaitUntil([&] { return U(ui::ListCell(table, 0, 3)) == u8"已设置"; }, 3000)) << "the row is not marked";
  CloseWithX(panel);
}

// 内容过滤 from 接口管理 by keyboard: Tab through it, the list typed with its count, Space on the check
// box and the buttons, the arrows in the drop-downs, the test phrase by Enter, Alt+letter harmless, a
// refused save that says so, then a save of both files and Alt+F4.
TEST_F(PanelKeysUi, ContentFilterWindowByKeyboard) {
  const std::string deployment_before = session().IniText(u8"部署配置.ini");
  std::filesystem::remove(DataPath(u8"敏感词.txt"));
  HWND panel = session().OpenPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavPersona)));
  ui::PressKey(panel, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(ui::Control(panel, ids::kPageBase + 1)); }, 5000));
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kEndpointManager)));
  ui::PressKey(panel, VK_SPACE);
  HWND manager = ui::WaitForPanelWindow(G(u8"接口管理"), 5000);
  ASSERT_NE(manager, nullptr) << "Space on 接口管理 opened nothing";
  ASSERT_TRUE(TabTo(manager, ui::Control(manager, ids::kEmContentFilter)));
  ui::PressKey(manager, VK_RETURN);
  HWND window = ui::WaitForPanelWindow(G(u8"内容过滤"), 5000);
  ASSERT_NE(window, nullptr) << "Enter on 内容过滤… opened nothing";
  HWND list = ui::Control(window, ids::kCfList);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(window) == list; }, 3000))
      << "内容过滤 opened with the focus on " << IdOf(ui::FocusOf(window));
  EXPECT_EQ(U(ui::TextOf(ui::Control(window, ids::kCfCount))), u8"共 0 条");
  const std::vector<int> walked = TabWalk(window);
  EXPECT_EQ(walked, (std::vector<int>{ids::kCfList, ids::kCfQuestions, ids::kCfAnswers, ids::kCfLinks, ids::kCfHint,
                                      ids::kCfPhrase, ids::kCfTest, ids::kCfQuestionResult, ids::kCfAnswerResult,
                                      ids::kCfSave, ids::kCfClose}));
  EXPECT_EQ(Sorted(walked), Ids(ReachableStops(window)));

  // The list: Enter breaks lines, the count follows; Esc in the box asks and 否 keeps it.
  ui::TypeKeys(window, G(u8"敏感"));
  ui::PressKey(window, VK_RETURN);
  ui::TypeKeys(window, G(u8"坏词"));
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(list)) == u8"敏感\r\n坏词"; }, 3000)) << U(ui::TextOf(list));
  EXPECT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(ui::Control(window, ids::kCfCount))) == u8"共 2 条"; }, 3000));
  EXPECT_EQ(EscAskedAndEnterAnswered(window), u8"修改尚未保存，确定放弃吗？");
  ASSERT_TRUE(IsWindow(window)) << "Enter on the question threw the list away";
  EXPECT_EQ(ui::FocusOf(window), list) << "the focus did not come back to the list";

  // Space on the check box, the arrows in the drop-downs.
  HWND questions = ui::Control(window, ids::kCfQuestions);
  HWND answers = ui::Control(window, ids::kCfAnswers), links = ui::Control(window, ids::kCfLinks);
  EXPECT_TRUE(ui::IsChecked(questions));
  EXPECT_EQ(ui::ComboSelection(answers), 0);
  EXPECT_EQ(ui::ComboSelection(links), 0);
  ASSERT_TRUE(TabTo(window, questions));
  ui::PressKey(window, VK_SPACE);
  ASSERT_TRUE(ui::WaitUntil([&] { return !ui::IsChecked(questions); }, 3000)) << "Space did not untick 提问过滤";
  ui::PressKey(window, VK_SPACE);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(questions); }, 3000));
  ASSERT_TRUE(TabTo(window, answers));
  ui::PressKey(window, VK_DOWN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ComboSelection(answers) == 1; }, 3000)) << "Down did not pick 拦截";
  EXPECT_EQ(U(ui::ComboItem(answers, 1)), u8"拦截");
  ASSERT_TRUE(TabTo(window, links));
  ui::PressKey(window, VK_DOWN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ComboSelection(links) == 1; }, 3000));
  EXPECT_EQ(U(ui::TextOf(ui::Control(window, ids::kCfStatus))), u8"有未保存的修改");
  HWND hint = ui::Control(window, ids::kCfHint);
  ASSERT_TRUE(TabTo(window, hint));  // reached by Tab, its text is selected: typing replaces it
  ui::TypeKeys(window, G(u8"换个话题吧"));
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(hint)) == u8"换个话题吧"; }, 3000)) << U(ui::TextOf(hint));

  // The test phrase: Enter tests it, Space on 测试 too; the arrows change the answer filter.
  HWND phrase = ui::Control(window, ids::kCfPhrase);
  HWND question_result = ui::Control(window, ids::kCfQuestionResult);
  HWND answer_result = ui::Control(window, ids::kCfAnswerResult);
  ASSERT_TRUE(TabTo(window, phrase));
  ui::TypeKeys(window, G(u8"说坏词了 https://example.com/a"));
  ui::PressKey(window, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return !ui::TextOf(answer_result).empty(); }, 3000)) << "Enter tested nothing";
  EXPECT_EQ(U(ui::TextOf(question_result)), u8"拦截（第 2 行“坏词”，命中“坏词”）：不请求模型，回复“换个话题吧”");
  EXPECT_EQ(U(ui::TextOf(answer_result)), u8"拦截：整个回答不发送也不记入历史，回复“换个话题吧”");
  ASSERT_TRUE(TabTo(window, answers));
  ui::PressKey(window, VK_UP);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ComboSelection(answers) == 0; }, 3000)) << "Up did not pick 替换";
  ASSERT_TRUE(TabTo(window, ui::Control(window, ids::kCfTest)));
  ui::PressKey(window, VK_SPACE);
  EXPECT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(answer_result)) == u8"发送：说**了 [链接已省略]"; }, 3000))
      << "Space on 测试: " << U(ui::TextOf(answer_result));
  Shot(window, "content_filter.png");

  // Alt+letter: no mnemonics here; nothing saved, nothing typed, the next key still reaches the box.
  ASSERT_TRUE(TabTo(window, phrase));
  ui::PressKey(window, VK_END);
  ui::PressAltKey(window, 'S');
  ui::TypeKeys(window, "!");
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(phrase)) == u8"说坏词了 https://example.com/a!"; }, 3000))
      << "a key after Alt+S went astray: " << U(ui::TextOf(phrase));
  EXPECT_FALSE(std::filesystem::exists(DataPath(u8"敏感词.txt")));
  EXPECT_EQ(session().IniText(u8"部署配置.ini"), deployment_before);

  // A refused write (敏感词.txt is a folder) says so; the window keeps everything.
  std::filesystem::create_directory(DataPath(u8"敏感词.txt"));
  ASSERT_TRUE(TabTo(window, ui::Control(window, ids::kCfSave)));
  ui::PressKey(window, VK_RETURN);
  const std::string message = ReadAndCloseMessageBox();
  EXPECT_NE(message.find(u8"敏感词.txt"), std::string::npos) << message;
  EXPECT_NE(message.find(u8"原因："), std::string::npos) << message;
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(U(ui::TextOf(list)), u8"敏感\r\n坏词");
  std::filesystem::remove(DataPath(u8"敏感词.txt"));

  // Space on 保存: both files; then Alt+F4 closes without asking.
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(window) == ui::Control(window, ids::kCfSave); }, 3000))
      << "the focus did not come back to 保存";
  ui::PressKey(window, VK_SPACE);
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(ui::Control(window, ids::kCfStatus))).rfind(u8"已保存", 0) == 0; }))
      << U(ui::TextOf(ui::Control(window, ids::kCfStatus)));
  std::string list_file;
  {
    std::ifstream saved(DataPath(u8"敏感词.txt"), std::ios::binary);
    list_file.assign(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(U(list_file).rfind(u8"敏感\r\n坏词", 0), 0u) << U(list_file);
  for (const char* line : {u8"[过滤]", u8"提问过滤=开", u8"回答过滤=替换", u8"链接处理=去除", u8"拦截提示=换个话题吧"})
    EXPECT_TRUE(IniHas(u8"部署配置.ini", line)) << line << " in\n" << session().IniText(u8"部署配置.ini");
  ui::PressAltKey(window, VK_F4);
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindow(window); }, 5000)) << "Alt+F4 did not close the saved window";
  EXPECT_EQ(ui::FindMessageBox(), nullptr);
  std::filesystem::remove(DataPath(u8"敏感词.txt"));
  session().WriteIni(u8"部署配置.ini", deployment_before);
  CloseWithX(panel);
}

}  // namespace

namespace {

// Presses an arrow and waits for the focus to reach `expected`: its id, or the id the focus went to.
int ArrowTo(HWND window, WORD vk, int expected) {
  ui::PressKey(window, vk);
  ui::WaitUntil([&] { return IdOf(ui::FocusOf(window)) == expected; }, 3000);
  return IdOf(ui::FocusOf(window));
}

// A key that should change nothing has had its chance to act once the window answered a message.
void Settle(HWND window) {
  ui::Send(window, WM_NULL);
  Sleep(150);
  ui::Send(window, WM_NULL);
}

// Names with "&", which a dialog would read as mnemonics: Alt+letter must not find them.
class PanelSystemKeysUi : public PanelKeysUi {
 protected:
  static void SetUpTestSuite() {
    hostsim::World world;
    world.accounts = {{kAccount, u8"小栗&N"}};
    world.groups = {{kAccount, kGroup, u8"测试&T群"}, {kAccount, 20002, u8"第二&Q群"}};
    StartSession(world);
  }
};

// The keys the system keeps on every page of the settings window: the arrows walk a button group and
// press nothing, Space presses buttons and ticks check boxes, Up and Down move in lists and drop-downs
// (and what a drop-down writes follows), Alt+letter does nothing (there are no mnemonics).
TEST_F(PanelSystemKeysUi, SettingsWindowPages) {
  session().WriteIni(u8"用户授权.ini", u8"[10003]\r\n111111=已授权\r\n222222=已授权\r\n");
  session().WriteIni(u8"自定义API.ini", u8"[天气]\r\nAPI地址=http://127.0.0.1:9/w\r\n提交方式=GET\r\n发送类型=文本\r\n"
                                       u8"[新闻]\r\nAPI地址=http://127.0.0.1:9/n\r\n提交方式=POST\r\n发送类型=图片\r\n");
  // Yesterday's counts, which only the 7天 and 30天 ranges of 使用统计 hold.
  std::filesystem::create_directories(DataPath(u8"统计"));
  const std::string yesterday = U(zevrin::usage::DayFileName(zevrin::usage::Today() - 1));
  session().WriteIni(u8"统计\\" + yesterday, u8"[10003]\r\n群20002.问题=6\r\n群20002.回答=6\r\n");
  HWND panel = session().OpenPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(ui::WaitUntil([&] { return IdOf(ui::FocusOf(panel)) == ids::kNavFront; }, 5000));
  HWND front = ui::Control(panel, ids::kPageBase + 0);

  // The side column is one group: Down and Right go on, Up and Left back, round at the ends.
  EXPECT_EQ(ArrowTo(panel, VK_DOWN, ids::kNavSettings), ids::kNavSettings);
  EXPECT_EQ(ArrowTo(panel, VK_RIGHT, ids::kNavPersona), ids::kNavPersona);
  EXPECT_EQ(ArrowTo(panel, VK_UP, ids::kNavSettings), ids::kNavSettings);
  EXPECT_EQ(ArrowTo(panel, VK_LEFT, ids::kNavFront), ids::kNavFront);
  const int last_side = SideButtons(panel).back();  // 使用统计
  EXPECT_EQ(ArrowTo(panel, VK_UP, last_side), last_side);
  EXPECT_EQ(ArrowTo(panel, VK_DOWN, ids::kNavFront), ids::kNavFront);
  Settle(panel);
  EXPECT_TRUE(ui::IsShown(front)) << "an arrow pressed a side button";
  // "-" and "X" of the account bar: the arrows move between them without pressing either.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kMinimise)));
  EXPECT_EQ(ArrowTo(panel, VK_RIGHT, ids::kClose), ids::kClose);
  EXPECT_EQ(ArrowTo(panel, VK_LEFT, ids::kMinimise), ids::kMinimise);
  Settle(panel);
  EXPECT_FALSE(IsIconic(panel));
  EXPECT_EQ(ui::FindPanelWindow(ui::PanelTitle()), panel);

  // Space on a side button opens its page.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavPersona)));
  ui::PressKey(panel, VK_SPACE);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(ui::Control(panel, ids::kPageBase + 1)); }, 5000))
      << "Space did not press 人设设置";

  // 账号配置: Down picks the next entry of each list and writes it; Up goes back and writes that.
  struct Pick {
    int id;
    const char* key;
    const char* second;
    const char* first;
  };
  for (const Pick& p : {Pick{ids::kKeyList, u8"密钥", u8"密钥2", u8"密钥1"},
                        Pick{ids::kEndpointList, u8"接口", u8"接口2", u8"接口1"},
                        Pick{ids::kModelList, u8"对话模型", u8"对话模型2", u8"对话模型1"}}) {
    SCOPED_TRACE(p.key);
    HWND box = ui::Control(panel, p.id);
    ASSERT_TRUE(TabTo(panel, box));
    ASSERT_EQ(ui::ComboSelection(box), 0);
    ui::PressKey(panel, VK_DOWN);
    EXPECT_TRUE(ui::WaitUntil([&] { return IniHas(u8"机器人配置.ini", std::string(p.key) + "=" + p.second); }, 3000))
        << session().IniText(u8"机器人配置.ini");
    EXPECT_EQ(U(ui::ComboItem(box, ui::ComboSelection(box))), p.second);
    ui::PressKey(panel, VK_DOWN);  // the last entry: the selection stays, as Windows keeps it
    Settle(panel);
    EXPECT_EQ(ui::ComboSelection(box), 1);
    ui::PressKey(panel, VK_UP);
    EXPECT_TRUE(ui::WaitUntil([&] { return IniHas(u8"机器人配置.ini", std::string(p.key) + "=" + p.first); }, 3000))
        << session().IniText(u8"机器人配置.ini");
    EXPECT_EQ(ui::FocusOf(panel), box);
  }
  // The page's four buttons are a group; Alt+letter in the persona box types nothing and saves nothing.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kRestoreDefaults)));
  EXPECT_EQ(ArrowTo(panel, VK_RIGHT, ids::kSavePersona), ids::kSavePersona);
  EXPECT_EQ(ArrowTo(panel, VK_LEFT, ids::kRestoreDefaults), ids::kRestoreDefaults);
  EXPECT_EQ(ArrowTo(panel, VK_LEFT, ids::kDebug), ids::kDebug);
  Settle(panel);
  EXPECT_EQ(ui::FindPanelWindow(G(u8"GPT-调试窗口")), nullptr) << "an arrow pressed 调试";
  EXPECT_TRUE(IniHas(u8"机器人配置.ini", u8"密钥=密钥1")) << "an arrow pressed 恢复默认";
  const std::string robot_before = session().IniText(u8"机器人配置.ini");
  HWND persona = ui::Control(panel, ids::kPersona);
  ASSERT_TRUE(TabTo(panel, persona));
  ui::PressKey(panel, VK_END, false, true);
  const std::string persona_before = ui::TextOf(persona);
  for (WORD letter : {'S', 'D', 'R'}) ui::PressAltKey(panel, letter);
  ui::TypeKeys(panel, "!");
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::TextOf(persona) == persona_before + "!"; }, 3000))
      << "a key after Alt+letter went astray: " << U(ui::TextOf(persona));
  EXPECT_EQ(session().IniText(u8"机器人配置.ini"), robot_before);
  EXPECT_EQ(ui::FindPanelWindow(G(u8"GPT-调试窗口")), nullptr);

  // 聊天设置: Space ticks a switch and the file follows; the two switches are a group.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavSettings)));
  ui::PressKey(panel, VK_SPACE);
  HWND table = ui::Control(panel, ids::kGroupTable);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(table) && ui::ListRowCount(table) == 2; }, 5000));
  HWND private_switch = ui::Control(panel, ids::kPrivateSwitch);
  ASSERT_TRUE(TabTo(panel, private_switch));
  const bool was_on = ui::IsChecked(private_switch);
  ui::PressKey(panel, VK_SPACE);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(private_switch) != was_on; }, 3000)) << "Space ticked nothing";
  EXPECT_TRUE(ui::WaitUntil([&] { return IniHas(u8"账号配置.ini", was_on ? u8"私聊开关=关" : u8"私聊开关=开"); }, 3000))
      << session().IniText(u8"账号配置.ini");
  EXPECT_EQ(ArrowTo(panel, VK_DOWN, ids::kGroupSwitch), ids::kGroupSwitch);
  EXPECT_EQ(ArrowTo(panel, VK_DOWN, ids::kPrivateSwitch), ids::kPrivateSwitch);
  Settle(panel);
  EXPECT_EQ(ui::IsChecked(private_switch), !was_on) << "an arrow ticked a switch";
  // The rules of the selected row: Space on 全部回复, then Space on 保存设置 writes it.
  ASSERT_TRUE(TabTo(panel, table));
  ui::PressKey(panel, VK_HOME);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(table) == 0; }, 3000));
  ui::PressKey(panel, VK_DOWN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(table) == 1; }, 3000)) << "Down did not move the row";
  HWND reply_all = ui::Control(panel, ids::kReplyAll);
  ASSERT_TRUE(TabTo(panel, reply_all));
  ui::PressKey(panel, VK_SPACE);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(reply_all); }, 3000)) << "Space did not tick 全部回复";
  // Alt and the letter after "&" in the nickname shown, and other letters: the prefix box keeps the
  // focus and the key after them.
  EXPECT_EQ(U(ui::TextOf(ui::Control(panel, ids::kNickname))), u8"小栗&N");
  HWND prefix = ui::Control(panel, ids::kPrefix);
  ASSERT_TRUE(TabTo(panel, prefix));
  for (WORD letter : {'Q', 'N', 'T'}) ui::PressAltKey(panel, letter);
  ui::TypeKeys(panel, "#");
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::TextOf(prefix) == "#"; }, 3000)) << U(ui::TextOf(prefix));
  EXPECT_EQ(ui::FocusOf(panel), prefix) << "Alt+letter took the focus to " << IdOf(ui::FocusOf(panel));
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kSaveRules)));
  ui::PressKey(panel, VK_SPACE);
  EXPECT_TRUE(ui::WaitUntil([&] { return IniHas(u8"群聊配置.ini", u8"20002全部回复=开"); }, 3000))
      << session().IniText(u8"群聊配置.ini");
  EXPECT_TRUE(IniHas(u8"群聊配置.ini", u8"20002消息前缀=#")) << session().IniText(u8"群聊配置.ini");

  // 自定义API: Down in the list shows the next command; Down in 提交方式 and Space on 保存 write it.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavCustomApi)));
  ui::PressKey(panel, VK_SPACE);
  HWND apis = ui::Control(panel, ids::kApiList);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(apis); }, 5000));
  ASSERT_TRUE(TabTo(panel, apis));
  ui::PressKey(panel, VK_HOME);
  HWND command = ui::Control(panel, ids::kApiCommand), method = ui::Control(panel, ids::kApiMethod);
  ASSERT_TRUE(ui::WaitUntil([&] { return !ui::TextOf(command).empty(); }, 3000)) << "Home picked no command";
  const std::string first = U(ui::TextOf(command));
  ui::PressKey(panel, VK_DOWN);
  ASSERT_TRUE(ui::WaitUntil([&] { return !ui::TextOf(command).empty() && U(ui::TextOf(command)) != first; }, 3000))
      << "Down did not show the next command";
  const std::string second = U(ui::TextOf(command));
  EXPECT_EQ(std::set<std::string>({first, second}), std::set<std::string>({u8"天气", u8"新闻"}));
  const bool was_get = ui::TextOf(method) == "GET";
  EXPECT_EQ(ui::TextOf(method), second == u8"天气" ? "GET" : "POST");
  ASSERT_TRUE(TabTo(panel, method));
  ui::PressKey(panel, was_get ? VK_DOWN : VK_UP);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(method) == (was_get ? "POST" : "GET"); }, 3000))
      << "the arrow did not change 提交方式";
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kApiSave)));
  EXPECT_EQ(ArrowTo(panel, VK_RIGHT, ids::kApiSend), ids::kApiSend);
  EXPECT_EQ(ArrowTo(panel, VK_RIGHT, ids::kApiSave), ids::kApiSave);
  ui::PressKey(panel, VK_SPACE);
  const std::string method_line = std::string(u8"提交方式=") + (was_get ? "POST" : "GET");
  EXPECT_TRUE(ui::WaitUntil([&] {
    const std::string file = session().IniText(u8"自定义API.ini");
    const std::size_t at = file.find("[" + second + "]");
    return at != std::string::npos && file.find(method_line, at) < file.find('[', at + 1);
  }, 3000)) << session().IniText(u8"自定义API.ini");

  // 授权用户: Down and Up move the selected row.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavUsers)));
  ui::PressKey(panel, VK_SPACE);
  HWND users = ui::Control(panel, ids::kUsersList);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(users) && ui::ListRowCount(users) == 2; }, 5000));
  ASSERT_TRUE(TabTo(panel, users));
  ui::PressKey(panel, VK_HOME);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(users) == 0; }, 3000));
  ui::PressKey(panel, VK_DOWN);
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(users) == 1; }, 3000)) << "Down did not move the row";
  ui::PressKey(panel, VK_UP);
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(users) == 0; }, 3000)) << "Up did not move the row";

  // 使用统计: Down in the range picks 7天 and the table takes in yesterday; the table's rows move too.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavUsage)));
  ui::PressKey(panel, VK_SPACE);
  HWND range = ui::Control(panel, ids::kUsageRange), groups = ui::Control(panel, ids::kUsageGroups);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(range) && ui::ListRowCount(groups) == 2; }, 5000));
  auto questions_of_20002 = [&] {
    for (int r = 0; r < ui::ListRowCount(groups); ++r)
      if (ui::ListCell(groups, r, 0) == "20002") return ui::ListCell(groups, r, 2);
    return std::string("<no row>");
  };
  EXPECT_EQ(questions_of_20002(), "0");
  ASSERT_TRUE(TabTo(panel, range));
  ui::PressKey(panel, VK_DOWN);
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::ComboItem(range, ui::ComboSelection(range))) == u8"7天"; }, 3000));
  EXPECT_TRUE(ui::WaitUntil([&] { return questions_of_20002() == "6"; }, 3000)) << questions_of_20002();
  ui::PressKey(panel, VK_UP);
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::ComboItem(range, ui::ComboSelection(range))) == u8"今天"; }, 3000));
  EXPECT_TRUE(ui::WaitUntil([&] { return questions_of_20002() == "0"; }, 3000)) << questions_of_20002();
  ASSERT_TRUE(TabTo(panel, groups));
  ui::PressKey(panel, VK_HOME);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(groups) == 0; }, 3000));
  ui::PressKey(panel, VK_DOWN);
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(groups) == 1; }, 3000)) << "Down did not move the row";
  std::filesystem::remove_all(DataPath(u8"统计"));

  // 关于我们: each link is alone in its card's box, so the arrows keep the focus on it.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavAbout)));
  ui::PressKey(panel, VK_SPACE);
  HWND link0 = ui::Control(panel, ids::kAboutLinkBase);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(link0); }, 5000));
  ASSERT_TRUE(TabTo(panel, link0));
  for (WORD vk : {VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP}) ui::PressKey(panel, vk);
  Settle(panel);
  EXPECT_EQ(ui::FocusOf(panel), link0);
  EXPECT_EQ(ui::FindPanelWindow(ui::PanelTitle()), panel);
  CloseWithX(panel);
}

// The panel's own windows: in the debug window the drop-downs' arrows choose what the question is
// asked with, Alt+letter leaves the question alone; in 接口管理 the arrows move in the lists and
// among the buttons of a group (pressing none), Space presses a button and ticks a switch.
TEST_F(PanelSystemKeysUi, DebugWindowAndEndpointManager) {
  HWND panel = session().OpenPanel();
  ASSERT_NE(panel, nullptr);
  ui::Click(ui::Control(panel, ids::kNavPersona));
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(ui::Control(panel, ids::kDebug)); }, 5000));
  const std::string robot_before = session().IniText(u8"机器人配置.ini");
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kDebug)));
  ui::PressKey(panel, VK_SPACE);
  HWND debug = ui::WaitForPanelWindow(G(u8"GPT-调试窗口"), 5000);
  ASSERT_NE(debug, nullptr) << "Space on 调试 opened nothing";
  HWND question = ui::Control(debug, ids::kDebugQuestion);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(debug) == question; }, 3000));
  for (int id : {ids::kDebugKeys, ids::kDebugModels}) {
    HWND box = ui::Control(debug, id);
    ASSERT_TRUE(TabTo(debug, box));
    ASSERT_EQ(ui::ComboSelection(box), 0);
    ui::PressKey(debug, VK_DOWN);
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::ComboSelection(box) == 1; }, 3000)) << "Down did not move " << id;
  }
  // The question, with Alt+letter pressed in the middle of typing it: the letters only go in.
  ASSERT_TRUE(TabTo(debug, question));
  ui::TypeKeys(debug, "hel");
  for (WORD letter : {'S', 'Q', 'X'}) ui::PressAltKey(debug, letter);
  ui::TypeKeys(debug, "lo");
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(question) == "hello"; }, 3000))
      << "a key after Alt+letter went astray: " << U(ui::TextOf(question));
  session().Peer().ClearRequests();
  ui::PressKey(debug, VK_RETURN);
  HWND transcript = ui::Control(debug, ids::kDebugTranscript);
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(transcript)).find(u8"GPT：") != std::string::npos; }));
  const auto requests = session().Peer().RequestsTo("/v1/chat/completions");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(zevrin::peers::ParseChatCall(requests[0]).model, "model-b") << "the model chosen by Down was not used";
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer ui-key-2") << "the key chosen by Down was not used";
  EXPECT_EQ(session().IniText(u8"机器人配置.ini"), robot_before) << "the debug window's choice was saved";
  ui::PressAltKey(debug, VK_F4);
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindow(debug); }, 5000));

  // 接口管理: Home and Down in the model list bring each row's value into the edit.
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kEndpointManager)));
  ui::PressKey(panel, VK_SPACE);
  HWND manager = ui::WaitForPanelWindow(G(u8"接口管理"), 5000);
  ASSERT_NE(manager, nullptr) << "Space on 接口管理 opened nothing";
  auto id = [](int list, int offset) { return ids::kEmListBase + 10 * list + offset; };
  HWND models = ui::Control(manager, id(2, ids::kEmRows)), model_input = ui::Control(manager, id(2, ids::kEmInput));
  ASSERT_TRUE(TabTo(manager, models));
  ui::PressKey(manager, VK_HOME);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(model_input) == "model-a"; }, 3000));
  ui::PressKey(manager, VK_DOWN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(model_input) == "model-b"; }, 3000)) << "Down did not move the row";
  ui::PressKey(manager, VK_UP);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(model_input) == "model-a"; }, 3000)) << "Up did not move the row";
  ui::PressKey(manager, VK_DOWN);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(model_input) == "model-b"; }, 3000));
  const std::vector<std::string> rows = ListBoxItems(models);
  ASSERT_EQ(rows.size(), 2u);

  // A column's five buttons are a group: the arrows go round them and press none.
  ASSERT_TRUE(TabTo(manager, ui::Control(manager, id(2, ids::kEmAdd))));
  for (int offset : {ids::kEmChange, ids::kEmDelete, ids::kEmUp, ids::kEmDown, ids::kEmAdd})
    EXPECT_EQ(ArrowTo(manager, VK_RIGHT, id(2, offset)), id(2, offset));
  EXPECT_EQ(ArrowTo(manager, VK_UP, id(2, ids::kEmDown)), id(2, ids::kEmDown));
  EXPECT_EQ(ArrowTo(manager, VK_LEFT, id(2, ids::kEmUp)), id(2, ids::kEmUp));
  Settle(manager);
  EXPECT_EQ(ListBoxItems(models), rows) << "an arrow pressed a button";
  EXPECT_EQ(ui::FindMessageBox(), nullptr);
  // Space presses the focused one: 上移 moves model-b to the top.
  ui::PressKey(manager, VK_SPACE);
  ASSERT_TRUE(ui::WaitUntil([&] { return ListBoxItems(models).front() == u8"对话模型1  model-b"; }, 3000))
      << "Space did not press 上移: " << ListBoxItems(models).front();

  // The switches side by side are a group; the arrows move among them and tick none; Space ticks.
  HWND piecewise = ui::Control(manager, ids::kEmPiecewise);
  HWND markdown = ui::Control(manager, ids::kEmMarkdown), reason = ui::Control(manager, ids::kEmShowReason);
  const bool ticks[] = {ui::IsChecked(piecewise), ui::IsChecked(markdown), ui::IsChecked(reason)};
  ASSERT_TRUE(TabTo(manager, piecewise));
  EXPECT_EQ(ArrowTo(manager, VK_RIGHT, ids::kEmMarkdown), ids::kEmMarkdown);
  EXPECT_EQ(ArrowTo(manager, VK_DOWN, ids::kEmShowReason), ids::kEmShowReason);
  EXPECT_EQ(ArrowTo(manager, VK_RIGHT, ids::kEmPiecewise), ids::kEmPiecewise);
  EXPECT_EQ(ArrowTo(manager, VK_LEFT, ids::kEmShowReason), ids::kEmShowReason);
  Settle(manager);
  EXPECT_EQ(ui::IsChecked(piecewise), ticks[0]);
  EXPECT_EQ(ui::IsChecked(markdown), ticks[1]);
  EXPECT_EQ(ui::IsChecked(reason), ticks[2]) << "an arrow ticked a switch";
  ui::PressKey(manager, VK_SPACE);
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(reason) != ticks[2]; }, 3000)) << "Space ticked nothing";

  // 内容过滤…, 保存 and 关闭 are a group too; Alt+letter in an edit types nothing.
  ASSERT_TRUE(TabTo(manager, ui::Control(manager, ids::kEmSave)));
  EXPECT_EQ(ArrowTo(manager, VK_RIGHT, ids::kEmClose), ids::kEmClose);
  EXPECT_EQ(ArrowTo(manager, VK_RIGHT, ids::kEmContentFilter), ids::kEmContentFilter);
  EXPECT_EQ(ArrowTo(manager, VK_LEFT, ids::kEmClose), ids::kEmClose);
  Settle(manager);
  EXPECT_EQ(ui::FindPanelWindow(G(u8"内容过滤")), nullptr) << "an arrow pressed 内容过滤…";
  ASSERT_TRUE(TabTo(manager, model_input));
  ui::PressKey(manager, VK_END);
  for (WORD letter : {'S', 'A', 'C'}) ui::PressAltKey(manager, letter);
  ui::TypeKeys(manager, "!");
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::TextOf(model_input) == "model-b!"; }, 3000))
      << "a key after Alt+letter went astray: " << U(ui::TextOf(model_input));
  EXPECT_EQ(session().IniText(u8"部署配置.ini").find("model-b!"), std::string::npos);

  // Space on 关闭 asks about the unsaved work; 是 throws it away.
  ASSERT_TRUE(TabTo(manager, ui::Control(manager, ids::kEmClose)));
  ui::PressKey(manager, VK_SPACE);
  EXPECT_EQ(ReadAndCloseMessageBox(IDYES), u8"修改尚未保存，确定放弃吗？");
  EXPECT_TRUE(ui::WaitUntil([&] { return !IsWindow(manager); }, 5000));
  EXPECT_NE(session().IniText(u8"部署配置.ini").find(u8"1=model-a"), std::string::npos);
  CloseWithX(panel);
}

// 本群人设 shows the group's name with its "&": Alt and that letter, or any other, leave the box its
// focus and its text, and the next key goes in.
TEST_F(PanelSystemKeysUi, GroupPersonaAltLetterLeavesTheBox) {
  HWND panel = session().OpenPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(TabTo(panel, ui::Control(panel, ids::kNavSettings)));
  ui::PressKey(panel, VK_SPACE);
  HWND table = ui::Control(panel, ids::kGroupTable);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(table) && ui::ListRowCount(table) == 2; }, 5000));
  ASSERT_TRUE(TabTo(panel, table));
  ui::PressKey(panel, VK_END);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListSelection(table) == 1; }, 3000));
  ui::PressKey(panel, VK_APPS);
  ASSERT_TRUE(ui::WaitUntil(MenuOpen, 5000)) << "the menu key opened no menu";
  ui::PressKey(panel, VK_RETURN);
  HWND window = ui::WaitForPanelWindow(G(u8"本群人设"), 5000);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(U(ui::TextOf(ui::Control(window, ids::kGpHeading))).find(u8"第二&Q群（20002）"), std::string::npos)
      << U(ui::TextOf(ui::Control(window, ids::kGpHeading)));
  HWND text = ui::Control(window, ids::kGpText);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(window) == text; }, 3000));
  for (WORD letter : {'Q', 'S', 'C'}) ui::PressAltKey(window, letter);
  ui::TypeKeys(window, "x");
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::TextOf(text) == "x"; }, 3000)) << U(ui::TextOf(text));
  EXPECT_EQ(ui::FocusOf(window), text) << "Alt+letter took the focus to " << IdOf(ui::FocusOf(window));
  EXPECT_TRUE(IsWindow(window));
  ui::PressKey(window, VK_ESCAPE);
  EXPECT_EQ(ReadAndCloseMessageBox(IDYES), u8"修改尚未保存，确定放弃吗？");
  EXPECT_TRUE(ui::WaitUntil([&] { return !IsWindow(window); }, 5000));
  EXPECT_EQ(session().IniText(u8"群聊配置.ini").find(u8"20002人设"), std::string::npos);
  CloseWithX(panel);
}

}  // namespace
