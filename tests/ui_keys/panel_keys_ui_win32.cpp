// The panel by keyboard, with real key presses (SendInput) into the real DLL under Wine: Tab walks in
// reading order, Enter on buttons, Esc that closes nothing, the menu keys on 授权用户, the 添加授权
// overlay and 接口管理 as small dialogs; a refused save that says so; a persona that keeps its lines.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "panel/control_ids.h"
#include "panel/views/authorised_users_win32.h"
#include "panel/views/custom_api_win32.h"
#include "panel/views/debug_chat_win32.h"
#include "panel/views/endpoint_manager_win32.h"
#include "ui/panel_ui_fixture_win32.h"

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
  ui::PressKey(manager, VK_ESCAPE);
  HWND box = nullptr;
  ASSERT_TRUE(ui::WaitUntil([&] { return (box = ui::FindMessageBox()) != nullptr; }, 5000)) << "Esc did not ask";
  EXPECT_EQ(U(ui::MessageBoxText(box)), u8"修改尚未保存，确定放弃吗？");
  ui::PressKey(box, VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([] { return ui::FindMessageBox() == nullptr; }, 5000));
  Sleep(200);
  EXPECT_TRUE(IsWindow(manager)) << "Enter threw the edits away";
  EXPECT_EQ(ListBoxItems(models).size(), 4u);
  ui::PressKey(manager, VK_ESCAPE);
  EXPECT_EQ(ReadAndCloseMessageBox(IDYES), u8"修改尚未保存，确定放弃吗？");
  EXPECT_TRUE(ui::WaitUntil([&] { return !IsWindow(manager); }, 5000));
  EXPECT_EQ(session().IniText(u8"部署配置.ini").find("model-z"), std::string::npos);
  CloseWithX(panel);
}

}  // namespace
