// The 授权用户 and 自定义API pages, the debug chat window and 接口管理 of the real DLL under Wine: the
// panel opened through _ControlPanel on its own thread and driven from the test thread.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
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

// The INI texts in the tests spell these numbers out, 10003 as a section name and 20001 as the
// start of a key, so a change here must be made there as well.
constexpr std::int64_t kAccount = 10003, kGroup = 20001;

// Control text comes back from the `ui` helpers as GBK while the expected literals are UTF-8: U
// converts what is read before a comparison, G what is typed or searched for. Plain ASCII is the
// same in both and is passed unconverted.
std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }
std::string G(const std::string& utf8) { return Utf8ToGbk(utf8); }

// Carries the search terms into CollectTop and the matches out. An empty `title` matches any
// title; `cls` is borrowed and must outlive the enumeration.
struct TopFind {
  const wchar_t* cls;
  std::wstring title;
  std::vector<HWND> found;
};

// Returns TRUE on every path, since FALSE would end EnumWindows early and cut the list short.
// Hidden windows and those of other processes are skipped, so a window that is merely hidden
// counts as closed for the callers.
BOOL CALLBACK CollectTop(HWND hwnd, LPARAM lp) {
  auto* f = reinterpret_cast<TopFind*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t cls[64] = {}, title[256] = {};
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, title, 256);
  if (lstrcmpW(cls, f->cls) == 0 && (f->title.empty() || f->title == title)) f->found.push_back(hwnd);
  return TRUE;
}

// EnumWindows calls back before it returns, so the local TopFind may be handed over by address.
// Copying UTF-16 units into a wstring works because wchar_t has 16 bits on Windows.
std::vector<HWND> TopWindows(const wchar_t* cls, const std::string& gbk_title = "") {
  std::u16string t = zevrin::GbkToUtf16(gbk_title);
  TopFind f{cls, std::wstring(t.begin(), t.end()), {}};
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// A pop-up menu is open: choose its item `index` with the keyboard, as a user may.
bool ChooseMenuItem(int index) {
  // `#32768` is the window class of Windows pop-up menus. The test must already have posted the
  // click that opens the menu; this function waits up to 5 seconds for it to appear.
  HWND menu = nullptr;
  if (!ui::WaitUntil([&] { return !(TopWindows(L"#32768")).empty() && (menu = TopWindows(L"#32768")[0]); }, 5000))
    return false;
  // A freshly opened menu has no item highlighted, so the first Down lands on item 0 and `index` +
  // 1 presses are needed: index 1 takes two. The keys are posted because the menu's own modal loop
  // reads them from the queue.
  for (int i = 0; i <= index; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  // Waits for the menu to go, so that the next ChooseMenuItem cannot pick up this one.
  return ui::WaitUntil([] { return TopWindows(L"#32768").empty(); }, 5000);
}

// The message box that must have opened: its text, then it is closed with OK.
std::string ReadAndCloseMessageBox() {
  // If no box opens, a marker text is returned instead of an empty string, so the caller's
  // comparison fails with a readable reason.
  HWND box = nullptr;
  if (!ui::WaitUntil([&] { return (box = ui::FindMessageBox()) != nullptr; }, 5000)) return "<no message box>";
  // The text has to be read before the answer, which destroys the box.
  const std::string text = U(ui::MessageBoxText(box));
  ui::AnswerMessageBox(box, IDOK);
  // Without this wait a following call could find the same box while it is still closing.
  ui::WaitUntil([] { return ui::FindMessageBox() == nullptr; }, 5000);
  return text;
}

// A right click on the report list, as the list reports it to its page (posted: the menu it opens
// must not block the test).
void RightClickReportList(HWND list) {
  // Static because the posted message carries only its address, which the panel thread reads after
  // this function has returned. All calls share the one object, so a click must have been handled
  // before the next; the tests ensure that by waiting for the menu.
  static NMITEMACTIVATE click{};
  click = {};
  click.hdr.hwndFrom = list;
  click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
  click.hdr.code = NM_RCLICK;
  // -1 says that no row was hit, so what the menu acts on is the list's current selection. A test
  // that removes a row must select it first.
  click.iItem = -1;
  PostMessageW(GetParent(list), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
}

// WM_CONTEXTMENU takes screen coordinates, hence the window rectangle rather than the client area;
// the offsets put the point just inside the list's top left corner. It is posted because the menu
// would otherwise hold up the test thread.
void RightClickListBox(HWND list) {
  RECT rc{};
  GetWindowRect(list, &rc);
  PostMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(rc.left + 20, rc.top + 10));
}

// A list box pick as the user makes it: the selection, then the notification to the parent.
void PickListBoxItem(HWND list, int index) {
  // LB_SETCURSEL does not itself send LBN_SELCHANGE, so without the second message the page would
  // never learn of the pick. As that one is posted, callers have to wait for its effect.
  ui::Send(list, LB_SETCURSEL, static_cast<WPARAM>(index));
  PostMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(list));
}

// Returns the rows as UTF-8 in list order. An LB_ERR count is -1, so the loop does not run and the
// result is empty.
std::vector<std::string> ListBoxItems(HWND list) {
  std::vector<std::string> items;
  const int n = static_cast<int>(ui::Send(list, LB_GETCOUNT));
  for (int i = 0; i < n; ++i) {
    const int len = static_cast<int>(ui::Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(i)));
    // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, so the buffer has one
    // extra unit, which is dropped again when the string is built.
    std::wstring w(static_cast<std::size_t>(len) + 1, L'\0');
    ui::Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(w.data()));
    items.push_back(U(zevrin::Utf16ToGbk(std::u16string(w.begin(), w.begin() + len))));
  }
  return items;
}

// One session serves the whole suite, so INI files and recorded requests can carry over from test
// to test. Each test writes the settings it depends on before it opens the panel.
class PanelPagesUi : public ui::PanelUiTest {
 protected:
  static void SetUpTestSuite() {
    hostsim::World world;
    world.accounts = {{kAccount, u8"测试Bot"}};
    world.groups = {{kAccount, kGroup, u8"测试群"}};
    world.nicknames = {{"111111", u8"老王"}};
    StartSession(world);
  }

  // Returns null when the panel did not show, which callers check with ASSERT; it cannot ASSERT
  // itself because it returns a value. A page that fails to appear is recorded as a failure, but
  // the panel is still returned.
  HWND OpenOnPage(int nav_id, int page) {
    HWND panel = session().OpenPanel();
    EXPECT_NE(panel, nullptr) << "the settings window did not show";
    if (!panel) return nullptr;
    ui::Click(ui::Control(panel, nav_id));
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::IsShown(ui::Control(panel, ids::kPageBase + page)); }, 5000));
    return panel;
  }
  // The WM_NULL makes a round trip through the window's thread, and the pause then leaves time for
  // painting before the picture is taken.
  static void Shot(HWND window, const char* name) {
    ui::Send(window, WM_NULL);
    Sleep(300);
    ui::SaveScreenshot(window, ui::ShotPath(name));
  }
};

TEST_F(PanelPagesUi, AuthorisedUsersAddAndRemoveThroughThePopUpMenu) {
  // The entry under 10001 belongs to another account: it must not show among the two rows of
  // 10003, and it must still be in the file after the edits below.
  session().WriteIni(u8"用户授权.ini", u8"[10001]\r\n999999=已授权\r\n[10003]\r\n111111=已授权\r\n222222=已授权");
  HWND panel = OpenOnPage(ids::kNavUsers, 4);
  ASSERT_NE(panel, nullptr);
  HWND list = ui::Control(panel, ids::kUsersList);
  HWND overlay = ui::Control(panel, ids::kUsersOverlay);
  ASSERT_EQ(ui::ListRowCount(list), 2);
  // Column 0 is a running number from 1, column 1 the QQ number and column 2 the nickname, which
  // the session's world supplies for 111111.
  EXPECT_EQ(ui::ListCell(list, 0, 0), "1");
  EXPECT_EQ(ui::ListCell(list, 0, 1), "111111");
  EXPECT_EQ(U(ui::ListCell(list, 0, 2)), u8"老王");
  EXPECT_EQ(ui::ListCell(list, 1, 1), "222222");
  EXPECT_FALSE(ui::IsShown(overlay));

  // 添加授权 with no row selected, then a text that is no QQ number: refused, the overlay stays.
  RightClickReportList(list);
  ASSERT_TRUE(ChooseMenuItem(0));
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsShown(overlay); }));
  ui::TypeText(ui::Control(panel, ids::kUsersInput), "abc");
  ui::Click(ui::Control(panel, ids::kUsersConfirm));
  EXPECT_EQ(ReadAndCloseMessageBox(), u8"请输入要授权的QQ号（5到11位数字）");
  EXPECT_TRUE(ui::IsShown(overlay));
  ui::TypeText(ui::Control(panel, ids::kUsersInput), "333333");
  Shot(panel, "page4_authorised_users.png");
  ui::Click(ui::Control(panel, ids::kUsersConfirm));
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListRowCount(list) == 3; }));
  EXPECT_FALSE(ui::IsShown(overlay));
  EXPECT_TRUE(IniHas(u8"用户授权.ini", u8"333333=已授权"));
  // The new user goes to the end, and its running number continues the count.
  EXPECT_EQ(ui::ListCell(list, 2, 0), "3");

  // 删除授权 on 222222 keeps the others in their order.
  ui::SelectListRow(list, 1);
  RightClickReportList(list);
  ASSERT_TRUE(ChooseMenuItem(1));
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::ListRowCount(list) == 2; }));
  EXPECT_EQ(ui::ListCell(list, 0, 1), "111111");
  EXPECT_EQ(ui::ListCell(list, 1, 1), "333333");
  const std::string file = session().IniText(u8"用户授权.ini");
  EXPECT_EQ(file.find("222222"), std::string::npos) << file;
  // Rewriting the section of 10003 must leave the other account's entry alone.
  EXPECT_NE(file.find("999999"), std::string::npos) << file;
  CloseWithX(panel);
}

TEST_F(PanelPagesUi, CustomApiEditorSavesTriesAndDeletesACommand) {
  // The answer holds a bare LF on purpose; the reply box is expected to show it as CR LF, the line
  // break an edit control needs.
  session().Peer().On("GET", "/api/weather", zevrin::peers::PeerReply::Json(u8"{\"code\":200,\n\"msg\":\"晴天\"}"));
  session().WriteIni(u8"账号配置.ini", u8"[10003]\r\n群聊开关=开\r\n");
  HWND panel = OpenOnPage(ids::kNavCustomApi, 3);
  ASSERT_NE(panel, nullptr);
  HWND list = ui::Control(panel, ids::kApiList);
  HWND content = ui::Control(panel, ids::kApiContent);
  // `rfind(x, 0) == 0` is a starts-with test: the content box opens with its help text in it.
  EXPECT_EQ(U(ui::TextOf(content)).rfind(u8"json解析\r\n例1：\r\n{", 0), 0u);
  EXPECT_EQ(ui::ComboItem(ui::Control(panel, ids::kApiMethod), ui::ComboSelection(ui::Control(panel, ids::kApiMethod))),
            "GET");
  EXPECT_EQ(U(ui::ComboItem(ui::Control(panel, ids::kApiSendType), 0)), u8"文本");
  EXPECT_EQ(ui::ComboSelection(ui::Control(panel, ids::kApiSendType)), 0);
  EXPECT_TRUE(ListBoxItems(list).empty());

  ui::Click(ui::Control(panel, ids::kApiSave));  // both fields empty
  EXPECT_EQ(ReadAndCloseMessageBox(), u8"功能指令或API地址不能为空");
  // A refused save must not leave a partly filled entry in the file.
  EXPECT_EQ(session().IniText(u8"自定义API.ini"), "");

  ui::TypeText(ui::Control(panel, ids::kApiCommand), G(u8"天气"));
  ui::TypeText(ui::Control(panel, ids::kApiUrl), session().Peer().Url("/api/weather"));
  ui::Click(ui::Control(panel, ids::kApiSend));  // the raw answer, its lone LF shown as a break
  EXPECT_TRUE(ui::WaitUntil([&] {
    return U(ui::TextOf(ui::Control(panel, ids::kApiReply))) == u8"{\"code\":200,\r\n\"msg\":\"晴天\"}";
  }));
  ui::PickItem(ui::Control(panel, ids::kApiSendType), 0);
  ui::Click(ui::Control(panel, ids::kApiSave));  // the help text left in place: no 发送内容
  ASSERT_TRUE(ui::WaitUntil([&] { return ListBoxItems(list) == std::vector<std::string>{u8"天气"}; }));
  EXPECT_TRUE(IniHas(u8"自定义API.ini", u8"发送内容="));
  EXPECT_TRUE(IniHas(u8"自定义API.ini", u8"提交方式=GET"));
  Shot(panel, "page3_custom_api.png");

  // The group pipeline knows the command at once.
  session().SendGroupMessage(kAccount, kGroup, 55555, u8"天 气");
  EXPECT_TRUE(RecordHas(u8"晴天")) << "the command was not answered";

  // Selecting shows the stored command; the menu's 删除 removes it.
  ui::TypeText(ui::Control(panel, ids::kApiUrl), "");
  PickListBoxItem(list, 0);
  // The address edit was emptied just before the pick, so text appearing in it can only come from
  // the stored command and not from the earlier typing.
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::TextOf(ui::Control(panel, ids::kApiUrl)) != ""; }));
  EXPECT_EQ(ui::TextOf(ui::Control(panel, ids::kApiReply)), "");
  RightClickListBox(list);
  ASSERT_TRUE(ChooseMenuItem(0));
  ASSERT_TRUE(ui::WaitUntil([&] { return ListBoxItems(list).empty(); }));
  EXPECT_EQ(session().IniText(u8"自定义API.ini").find(u8"天气"), std::string::npos);
  CloseWithX(panel);
  // The session outlives this test, so the group switch is cleared again for those that follow.
  session().WriteIni(u8"账号配置.ini", "");
}

TEST_F(PanelPagesUi, DebugWindowAnswersOnEnterAndOpensOnce) {
  HWND panel = OpenOnPage(ids::kNavPersona, 1);
  ASSERT_NE(panel, nullptr);
  ui::Click(ui::Control(panel, ids::kDebug));
  HWND debug = ui::WaitForPanelWindow(G(u8"GPT-调试窗口"), 5000);
  ASSERT_NE(debug, nullptr);
  HWND models = ui::Control(debug, ids::kDebugModels);
  EXPECT_EQ(ui::ComboCount(models), 2);
  EXPECT_EQ(U(ui::ComboItem(models, 1)), u8"对话模型2");
  EXPECT_EQ(ui::ComboSelection(models), 0);
  EXPECT_EQ(U(ui::ComboItem(ui::Control(debug, ids::kDebugKeys), 0)), u8"密钥1");
  EXPECT_EQ(ui::ComboSelection(ui::Control(debug, ids::kDebugEndpoints)), 0);
  EXPECT_EQ(ui::TextOf(ui::Control(debug, ids::kDebugPersona)), "");

  HWND question = ui::Control(debug, ids::kDebugQuestion);
  HWND transcript = ui::Control(debug, ids::kDebugTranscript);
  ui::PickItem(models, 1);
  ui::TypeText(ui::Control(debug, ids::kDebugPersona), G(u8"你是调试助手"));
  // Requests made earlier in the session would upset the count of two checked below. The queued
  // answers are used in order, one for each question.
  session().Peer().ClearRequests();
  session().Peer().QueueChatAnswer(u8"第一个回答");
  session().Peer().QueueChatAnswer(u8"第二个回答");
  ui::TypeText(question, "hi");
  // Posted, not sent, so that Enter passes through the panel thread's message loop as a real key
  // press does; a sent message goes straight to the window procedure.
  PostMessageW(question, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(transcript)) == u8"USER：\r\nhi\r\n\r\nGPT：\r\n第一个回答"; }))
      << U(ui::TextOf(transcript));
  EXPECT_EQ(ui::TextOf(question), "");
  ui::TypeText(question, "ok");
  PostMessageW(question, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(ui::WaitUntil([&] {
    return U(ui::TextOf(transcript)) ==
           u8"USER：\r\nhi\r\n\r\nGPT：\r\n第一个回答\r\n\r\nUSER：\r\nok\r\n\r\nGPT：\r\n第二个回答";
  })) << U(ui::TextOf(transcript));
  const auto requests = session().Peer().RequestsTo("/v1/chat/completions");
  ASSERT_EQ(requests.size(), 2u);
  // The second request shows that the history travels along, and its model must be the one picked
  // at index 1 of the drop-down.
  const auto call = zevrin::peers::ParseChatCall(requests[1]);
  EXPECT_EQ(call.model, "model-b");
  ASSERT_FALSE(call.messages.empty());
  EXPECT_EQ(call.messages[0].content, u8"你是调试助手");
  EXPECT_EQ(call.messages.size(), 4u);  // persona, hi, its answer, ok
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(session().DataDir() + u8"缓存\\0_0.txt")));
  Shot(debug, "debug_window.png");

  // A long answer: the view follows it to the end, the scroll bar shows where the view is and scrolls it.
  std::string long_answer;
  // The first two exchanges take 6 lines each with their blank separators, the third 4 lines of
  // heading and question plus 31 of answer: 47 in all if none wraps, hence the check for more than
  // 40.
  for (int i = 1; i <= 30; ++i) long_answer += u8"第" + std::to_string(i) + u8"行\n";
  session().Peer().QueueChatAnswer(long_answer + u8"最后一行");
  ui::TypeText(question, "more");
  PostMessageW(question, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(transcript)).find(u8"最后一行") != std::string::npos; }));
  HWND bar = ui::Control(debug, ids::kDebugTranscriptBar);
  // Reads the bar afresh on each call, so the waits below see it move. `cbSize` and `fMask` must
  // be filled in first, as they tell the control what to return.
  auto bar_info = [&] {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ui::Send(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
  };
  const int lines = static_cast<int>(ui::Send(transcript, EM_GETLINECOUNT));
  const int first = static_cast<int>(ui::Send(transcript, EM_GETFIRSTVISIBLELINE));
  EXPECT_GT(lines, 40);
  EXPECT_GT(first, 20) << "the newest lines are not in view";
  // The bar counts in lines: its maximum is the index of the last line and its position the first
  // visible one. With 47 lines and a page of 20, nMax is 46 and the end is in view from position
  // 27 on.
  EXPECT_TRUE(ui::WaitUntil([&] {
    const SCROLLINFO info = bar_info();
    return info.nMax == lines - 1 && info.nPos == first && first + static_cast<int>(info.nPage) >= lines;
  })) << "the bar does not show the view";
  // A scroll bar control reports to its parent with its own handle in LPARAM, so the message goes
  // to the debug window and not to the bar or the transcript.
  PostMessageW(debug, WM_VSCROLL, SB_TOP, reinterpret_cast<LPARAM>(bar));
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::Send(transcript, EM_GETFIRSTVISIBLELINE) == 0 && bar_info().nPos == 0; }));
  PostMessageW(debug, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(bar));
  EXPECT_TRUE(ui::WaitUntil([&] { return ui::Send(transcript, EM_GETFIRSTVISIBLELINE) == 1 && bar_info().nPos == 1; }));
  // The wheel scrolls the edit itself; the bar follows.
  PostMessageW(transcript, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  // How many lines a wheel notch moves is a system setting, so only the direction and the
  // agreement of bar and edit are checked.
  EXPECT_TRUE(ui::WaitUntil([&] {
    const int now = static_cast<int>(ui::Send(transcript, EM_GETFIRSTVISIBLELINE));
    return now > 1 && bar_info().nPos == now;
  }));

  // Tab moves the focus inside the debug window too, through the panel's loop as in the main window.
  // It goes to a drop-down, which leaves Tab to the dialog manager, whatever control has the focus.
  const DWORD thread = GetWindowThreadProcessId(debug, nullptr);
  // GetFocus reports only on the calling thread's input, and the panel runs on another thread, so
  // its focus is read through GetGUIThreadInfo. Null stands for no focus or a failed query.
  auto focus = [thread] {
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    return GetGUIThreadInfo(thread, &gui) ? gui.hwndFocus : nullptr;
  };
  HWND before = focus();
  ASSERT_TRUE(before && IsChild(debug, before));
  PostMessageW(ui::Control(debug, ids::kDebugKeys), WM_KEYDOWN, VK_TAB, 0);
  EXPECT_TRUE(ui::WaitUntil([&] {
    HWND now = focus();
    return now && now != before && IsChild(debug, now);
  }, 5000)) << "Tab did not move the focus in the debug window";

  // A second 调试 brings the same window forward.
  ui::Click(ui::Control(panel, ids::kDebug));
  // The count that follows is taken once, without waiting, so the panel thread gets a round trip
  // first.
  ui::Send(panel, WM_NULL);
  EXPECT_EQ(TopWindows(L"ZevrinPanelHost", G(u8"GPT-调试窗口")).size(), 1u);
  // The same handle proves that the first window was kept, not closed and opened anew.
  EXPECT_EQ(ui::WaitForPanelWindow(G(u8"GPT-调试窗口"), 1000), debug);
  CloseWithX(panel);  // the debug window closes with the panel
  EXPECT_TRUE(TopWindows(L"ZevrinPanelHost", G(u8"GPT-调试窗口")).empty());
}

TEST_F(PanelPagesUi, EndpointManagerSavesAndTheNextGroupMessageUsesTheNewEndpoint) {
  // A second server beside the session's own, with an answer of its own, so that the text of the
  // reply tells which endpoint was used.
  zevrin::peers::LocalPeer other;
  ASSERT_TRUE(other.Start());
  other.ServeChat("/v1/chat/completions", [](const zevrin::peers::ChatCall&) { return std::string(u8"新接口的回答"); });
  session().WriteIni(u8"账号配置.ini", u8"[10003]\r\n群聊开关=开\r\n");
  // The key is the group number joined to the setting's name. Together with the account's group
  // switch it lets the plain message at the end of the test draw an answer.
  session().WriteIni(u8"群聊配置.ini", u8"[10003]\r\n20001全部回复=开\r\n");

  HWND panel = OpenOnPage(ids::kNavPersona, 1);
  ASSERT_NE(panel, nullptr);
  ui::Click(ui::Control(panel, ids::kEndpointManager));
  HWND manager = ui::WaitForPanelWindow(G(u8"接口管理"), 5000);
  ASSERT_NE(manager, nullptr);
  // The lists have control ids 10 apart: 0 holds the addresses, 1 the keys, 2 the models. id(1,
  // offset) is the base + 10 + offset, so an offset of 10 or more would run into the next list.
  auto id = [](int list, int offset) { return ids::kEmListBase + 10 * list + offset; };
  HWND urls = ui::Control(manager, id(0, ids::kEmRows));
  HWND keys = ui::Control(manager, id(1, ids::kEmRows));
  ASSERT_EQ(ListBoxItems(urls).size(), 2u);
  EXPECT_EQ(ListBoxItems(urls)[0], u8"接口1  " + session().Peer().Url("/v1/chat/completions"));
  // Keys are shown by their last four characters only, so the rows can be told apart without
  // revealing them.
  EXPECT_EQ(ListBoxItems(keys), (std::vector<std::string>{u8"密钥1  ****-key", u8"密钥2  ****ey-2"}));

  // Not a web address: refused with a box.
  ui::TypeText(ui::Control(manager, id(0, ids::kEmInput)), "ftp://example.org/v1/chat/completions");
  ui::Click(ui::Control(manager, id(0, ids::kEmAdd)));
  EXPECT_EQ(ReadAndCloseMessageBox(), u8"接口地址必须是以 http:// 或 https:// 开头的网址");
  EXPECT_EQ(ListBoxItems(urls).size(), 2u);

  // 接口1 becomes the other endpoint, 密钥1 a new key typed in the password edit.
  PickListBoxItem(urls, 0);
  // The pick is posted and fills the edit with the row's address. Typing before that has happened
  // would let the late fill overwrite the new address.
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(ui::Control(manager, id(0, ids::kEmInput))).rfind("http", 0) == 0; }));
  ui::TypeText(ui::Control(manager, id(0, ids::kEmInput)), other.Url("/v1/chat/completions"));
  ui::Click(ui::Control(manager, id(0, ids::kEmChange)));
  PickListBoxItem(keys, 0);
  const std::string key = "sk-new-ui-key-7890";
  ui::TypeText(ui::Control(manager, id(1, ids::kEmInput)), key);
  ui::Click(ui::Control(manager, id(1, ids::kEmChange)));
  ASSERT_TRUE(ui::WaitUntil([&] { return ListBoxItems(keys)[0] == u8"密钥1  ****7890"; }));
  // The [对话] settings show what is in use and are saved with the lists.
  HWND retries = ui::Control(manager, ids::kEmDialogueBase + 2);
  EXPECT_EQ(ui::TextOf(retries), "2");
  ui::TypeText(retries, "3");
  // The streaming and pacing switches and numbers beside them.
  HWND gap = ui::Control(manager, ids::kEmDialogueBase + 10);
  EXPECT_EQ(ui::TextOf(gap), "1500");
  ui::TypeText(gap, "800");
  HWND piecewise = ui::Control(manager, ids::kEmPiecewise);
  // Streaming is on from the start and is left alone, while piecewise sending is switched here;
  // the saved file must show both as 开.
  EXPECT_TRUE(ui::IsChecked(ui::Control(manager, ids::kEmStream)));
  EXPECT_FALSE(ui::IsChecked(piecewise));
  ui::Click(piecewise);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::IsChecked(piecewise); }));
  // The first model's request members, and a fallback endpoint.
  PickListBoxItem(ui::Control(manager, id(2, ids::kEmRows)), 0);
  HWND parameters = ui::Control(manager, ids::kEmParameters);
  ASSERT_TRUE(ui::WaitUntil([&] { return ui::TextOf(parameters).empty(); }));
  ui::TypeText(parameters, R"({"enable_thinking":false})");
  // The fallback is given by the row's label, not its address, and is stored in that form.
  ui::TypeText(ui::Control(manager, ids::kEmFallbackBase + 0), G(u8"接口2"));
  EXPECT_TRUE(ui::IsChecked(ui::Control(manager, ids::kEmShowReason)));
  ui::Click(ui::Control(manager, ids::kEmSave));
  // The status text is the sign that saving is done; the file is read only after it.
  ASSERT_TRUE(ui::WaitUntil([&] { return U(ui::TextOf(ui::Control(manager, ids::kEmStatus))).rfind(u8"已保存", 0) == 0; }));
  Shot(manager, "endpoint_manager.png");

  const std::string deployment = session().IniText(u8"部署配置.ini");
  EXPECT_NE(deployment.find(u8"1=" + other.Url("/v1/chat/completions")), std::string::npos) << deployment;
  EXPECT_EQ(deployment.find(key), std::string::npos) << "the key is stored in the clear";
  // The stored value carries a `dpapi:` prefix, DPAPI being the Windows service that encrypts data
  // for a user or machine.
  EXPECT_NE(deployment.find("1=dpapi:"), std::string::npos) << deployment;
  EXPECT_NE(deployment.find(u8"[对话]\r\n"), std::string::npos) << deployment;
  EXPECT_NE(deployment.find(u8"重试次数=3\r\n"), std::string::npos) << deployment;
  EXPECT_NE(deployment.find(u8"备用接口=接口2\r\n"), std::string::npos) << deployment;
  EXPECT_NE(deployment.find(u8"显示失败原因=开\r\n"), std::string::npos) << deployment;
  EXPECT_NE(deployment.find(u8"流式请求=开\r\n"), std::string::npos) << deployment;
  EXPECT_NE(deployment.find(u8"逐段发送=开\r\n"), std::string::npos) << deployment;
  EXPECT_NE(deployment.find(u8"分段间隔毫秒=800\r\n"), std::string::npos) << deployment;
  EXPECT_NE(deployment.find(u8"[模型参数]\r\n"), std::string::npos) << deployment;
  // The search starts at the equals sign, so it checks the stored value whatever name stands
  // before it.
  EXPECT_NE(deployment.find(R"(={"enable_thinking":false})"), std::string::npos) << deployment;
  for (const std::string& row : ListBoxItems(keys)) EXPECT_EQ(row.find(key), std::string::npos);

  // The next group message goes to the new endpoint with the new key.
  session().SendGroupMessage(kAccount, kGroup, 66666, u8"换了接口吗");
  EXPECT_TRUE(RecordHas(u8"新接口的回答")) << "the answer did not come from the new endpoint";
  // Exactly one request: the refused address, the edits and the save must not have contacted this
  // server, and the message must not be sent twice. It is an ASSERT because the checks below read
  // the last request.
  ASSERT_EQ(other.RequestCount(), 1u);
  // The key was stored encrypted, so this also shows that it is recovered unchanged when a request
  // is made.
  EXPECT_EQ(other.LastRequest().Header("Authorization"), "Bearer " + key);
  // The member typed for the first model has to reach the request body without the panel being
  // reopened.
  EXPECT_NE(other.LastRequest().body.find(R"("enable_thinking":false)"), std::string::npos) << other.LastRequest().body;

  ui::Click(ui::Control(manager, ids::kEmClose));
  // 接口管理 is closed by its own button while the panel stays open, so the panel still needs closing
  // afterwards.
  EXPECT_TRUE(ui::WaitUntil([] { return TopWindows(L"ZevrinPanelHost", G(u8"接口管理")).empty(); }));
  CloseWithX(panel);
}

}  // namespace
