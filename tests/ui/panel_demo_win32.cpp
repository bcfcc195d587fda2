// The real control panel for a developer without Windows: hostsim's accounts and groups and the local
// peer behind the DLL, the panel opened through _ControlPanel. Without arguments it waits until the user
// closes the panel; with --shots DIR it visits every page and window, asks the debug window a question
// and saves a picture of each to DIR (run by scripts/demo.sh --panel).
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/codec.h"
#include "panel/control_ids.h"
#include "panel/views/custom_api_win32.h"
#include "panel/views/debug_chat_win32.h"
#include "panel/views/endpoint_manager_win32.h"
#include "ui/ui_driver_win32.h"
#include "ui/ui_session_win32.h"

namespace ids = zevrin::panel_ids;

namespace {

// Both groups belong to kBot, so one account's list can show two different reply modes.
constexpr std::int64_t kBot = 10001, kOtherBot = 10002, kGroup = 20001, kAtGroup = 20002;

// Window titles and typed text are GBK, while the INI and note texts handed to the session stay
// UTF-8.
std::string G(const char* utf8) { return zevrin::Utf8ToGbk(utf8); }

hostsim::World DemoWorld() {
  hostsim::World world;
  // The panel lists the host's accounts last first and starts on that one.
  world.accounts = {{kOtherBot, u8"阿B"}, {kBot, u8"小栗"}};
  world.groups = {{kBot, kGroup, u8"演示群"}, {kBot, kAtGroup, u8"艾特群"}, {kOtherBot, 30001, u8"阿B的群"}};
  // 30001 is a person here and in the authorised users, although kOtherBot also has a group of
  // that number.
  world.nicknames = {{"30001", u8"小明"}, {"30002", u8"小红"}};
  return world;
}

// Settings a running deployment would have: every page shows something.
void WriteDemoSettings(ui::UiSession& s) {
  const std::string bot = std::to_string(kBot);
  s.WriteIni(u8"账号配置.ini", "[" + bot + u8"]\r\n群聊开关=开\r\n");
  // A group's rules are keyed by its number followed by the setting's name, as in 20001全部回复 and
  // 20002AT模式.
  s.WriteIni(u8"群聊配置.ini", "[" + bot + "]\r\n" + std::to_string(kGroup) + u8"全部回复=开\r\n" +
                                 std::to_string(kAtGroup) + u8"AT模式=开\r\n");
  s.WriteIni(u8"用户授权.ini", "[" + bot + u8"]\r\n30001=已授权\r\n30002=已授权\r\n");
  // The path data.content names the field in the JSON served below, so trying this command should
  // give 上海：晴，18度. Change the path and the reply together.
  s.WriteIni(u8"自定义API.ini", u8"[天气]\r\nAPI地址=" + s.Peer().Url("/api/weather") +
                                   u8"\r\n提交方式=GET\r\n提交参数=city=shanghai\r\n发送内容=[json=data.content]\r\n"
                                   u8"发送类型=文本\r\n");
  s.Peer().On("GET", "/api/weather",
              zevrin::peers::PeerReply::Json(u8"{\"code\":200,\"data\":{\"content\":\"上海：晴，18度\"}}"));
  // Each text sits between a start and an end marker: 发电1首：甲、乙发电1尾 puts 甲、乙 in the first donor
  // box.
  s.ServeNote(u8"公告1行：欢迎使用 ZevrinGPT 演示1结2开始：本地服务一切正常2结3开始：官方交流群：123456官方交流群尾"
              u8"发电1首：甲、乙发电1尾发电2首：丙发电2尾");
}

// Failures are remembered rather than ending the tour, so one run reports as many problems as it
// can; a single one makes the exit status 1.
class Tour {
 public:
  explicit Tour(std::string dir) : dir_(std::move(dir)) {}

  void Shot(HWND window, const char* name) {
    ui::Send(window, WM_NULL);
    Sleep(300);
    const std::string path = dir_ + "/" + name + ".png";
    if (window && ui::SaveScreenshot(window, path)) {
      std::printf("panel demo: %s\n", path.c_str());
      ++saved_;
    } else {
      std::printf("panel demo: no picture of %s\n", name);
      failed_ = true;
    }
  }
  void Fail(const char* what) {
    std::printf("panel demo: %s\n", what);
    failed_ = true;
  }
  int Result() const { return failed_ ? 1 : 0; }
  int Saved() const { return saved_; }

 private:
  std::string dir_;
  int saved_ = 0;
  bool failed_ = false;
};

// The first custom command selected and its API tried, as a user would before saving.
void ShowCommandTried(HWND panel) {
  HWND list = ui::Control(panel, ids::kApiList);
  ui::Send(list, LB_SETCURSEL, 0);
  // LB_SETCURSEL does not make a list box notify its parent, so the notification a mouse click
  // would cause is sent by hand; without it the page would not learn of the selection.
  ui::Send(GetParent(list), WM_COMMAND, MAKEWPARAM(ids::kApiList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  ui::Click(ui::Control(panel, ids::kApiSend));
  // A reply that does not come within 5 s is not counted as a failure; the picture is then taken
  // as the page stands.
  ui::WaitUntil([&] { return !ui::TextOf(ui::Control(panel, ids::kApiReply)).empty(); }, 5000);
}

int RunTour(ui::UiSession& session, const std::string& dir) {
  std::error_code ec;
  // With an error code this does not throw; a directory that cannot be made shows up later as
  // pictures that fail to save.
  std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
  Tour tour(dir);
  session.StartPanel();
  // The loading window is there only while the panel opens, so it is looked for first.
  if (HWND loading = ui::WaitForPanelWindow(ui::LoadingTitle(), 20000)) {
    Sleep(300);
    tour.Shot(loading, "loading");
  } else {
    tour.Fail("no loading window");
  }
  HWND panel = ui::WaitForPanelWindow(ui::PanelTitle(), 20000);
  // The remaining steps all work on this window, so its absence is the one failure that ends the
  // tour early.
  if (!panel) {
    tour.Fail("the settings window did not show");
    return tour.Result();
  }
  struct Page {
    int nav, page;
    const char* name;
  };
  const Page pages[] = {{ids::kNavFront, 0, "page0_front"},          {ids::kNavPersona, 1, "page1_account_settings"},
                        {ids::kNavSettings, 2, "page2_chat_settings"}, {ids::kNavCustomApi, 3, "page3_custom_api"},
                        {ids::kNavUsers, 4, "page4_authorised_users"}, {ids::kNavAbout, 5, "page5_about"},
                        {ids::kNavDonate, 6, "page6_donation"},        {ids::kNavUsage, 7, "page7_usage"}};
  for (const Page& p : pages) {
    ui::Click(ui::Control(panel, p.nav));
    // A page that does not appear is recorded under its picture's name and still photographed,
    // which shows what was there instead.
    if (!ui::WaitUntil([&] { return ui::IsShown(ui::Control(panel, ids::kPageBase + p.page)); }, 5000))
      tour.Fail(p.name);
    if (p.page == 2) ui::SelectListRow(ui::Control(panel, ids::kGroupTable), 0);  // its reply rules shown
    if (p.page == 3) ShowCommandTried(panel);
    tour.Shot(panel, p.name);
  }

  // The loop ended on the usage page; the buttons for the next two windows are reached from the
  // account settings page.
  ui::Click(ui::Control(panel, ids::kNavPersona));
  ui::WaitUntil([&] { return ui::IsShown(ui::Control(panel, ids::kPageBase + 1)); }, 5000);
  ui::Click(ui::Control(panel, ids::kEndpointManager));
  if (HWND manager = ui::WaitForPanelWindow(G(u8"接口管理"), 5000)) {
    tour.Shot(manager, "endpoint_manager");
    ui::Click(ui::Control(manager, ids::kEmClose));
    if (!ui::WaitUntil([] { return !ui::FindPanelWindow(G(u8"接口管理")); }, 5000)) tour.Fail("接口管理 stays open");
  } else {
    tour.Fail("no 接口管理 window");
  }

  ui::Click(ui::Control(panel, ids::kDebug));
  if (HWND debug = ui::WaitForPanelWindow(G(u8"GPT-调试窗口"), 5000)) {
    HWND question = ui::Control(debug, ids::kDebugQuestion);
    HWND transcript = ui::Control(debug, ids::kDebugTranscript);
    ui::TypeText(question, G(u8"你好，请介绍一下你自己"));
    // Posted rather than sent, so that Return passes through the panel's message loop as a real
    // key press does.
    PostMessageW(question, WM_KEYDOWN, VK_RETURN, 0);
    // The heading shows that an answer has begun, not that it is complete: a streamed one may
    // still be growing in the picture.
    if (!ui::WaitUntil([&] { return ui::TextOf(transcript).find(G(u8"GPT：\r\n")) != std::string::npos &&
                                    ui::TextOf(question).empty(); }, 15000))
      tour.Fail("the debug window got no answer");
    tour.Shot(debug, "debug_window");
  } else {
    tour.Fail("no debug window");
  }

  ui::Click(ui::Control(panel, ids::kClose));
  // Starts at -1 so that a result never filled in cannot pass for the expected 0.
  std::int32_t result = -1;
  if (!session.WaitPanelReturned(15000, &result) || result != 0) tour.Fail("_ControlPanel did not return 0");
  std::printf("panel demo: %d pictures in %s\n", tour.Saved(), dir.c_str());
  return tour.Result();
}

}  // namespace

int main(int argc, char** argv) {
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A trailing --shots without a directory falls through to the usage text and exit status 2.
    if (a == "--shots" && i + 1 < argc) {
      shots = zevrin::GbkToUtf8(argv[++i]);  // argv arrives in the ANSI code page
    } else {
      std::printf("usage: panel_demo [--shots DIR]\n");
      return 2;
    }
  }
  ui::UiSession session;
  std::string error;
  if (!session.Start(DemoWorld(), &error, "demo_panel_data")) {
    std::printf("panel demo: %s\n", error.c_str());
    return 1;
  }
  WriteDemoSettings(session);
  if (!shots.empty()) return RunTour(session, shots);

  // Literals are GBK; the terminal reads UTF-8.
  std::printf("%s", zevrin::GbkToUtf8("panel demo: the control panel is opening. The debug window (人设设置, then 调试) "
                                      "asks the local\npeer, which answers every question. Close the panel (X) to "
                                      "end.\npanel demo: settings and histories in ").c_str());
  std::printf("%s\n", session.DataDir().c_str());
  // The wait below can last as long as the user likes, and buffered text might otherwise stay
  // unseen until the end.
  std::fflush(stdout);
  session.StartPanel();
  while (session.PanelRunning()) Sleep(100);
  std::int32_t result = -1;
  // The panel has already ended here, so this only collects its return; the value does not affect
  // the exit status.
  session.WaitPanelReturned(1000, &result);
  return 0;
}
