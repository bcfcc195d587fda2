// The loaded plug-in, its host world and its peer for UI tests.
#include "ui/ui_session_win32.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/codec.h"
#include "host_layout.h"
#include "ui/ui_driver_win32.h"

namespace ui {

namespace {

// Runs the plug-in DLL against a simulated host and a peer server, with its control panel on a
// separate thread. Start builds the surroundings first, then loads, initialises and starts the
// plug-in; the destructor takes it all down. The panel thread reports to the test thread through
// panel_result_ and running_, which StartPanel resets and WaitPanelReturned reads. Settings and
// the host's record are exchanged as files in data_dir_, with INI text in GBK on disk and UTF-8
// for callers.
std::string ReadAll(const std::string& utf8_path) {
  std::ifstream f(std::filesystem::u8path(utf8_path), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Binary mode keeps "\r\n" as given; text mode would add a second "\r". Existing content is
// replaced.
void WriteAll(const std::string& utf8_path, const std::string& bytes) {
  std::ofstream f(std::filesystem::u8path(utf8_path), std::ios::binary | std::ios::trunc);
  f << bytes;
}

}  // namespace


bool UiSession::Start(const hostsim::World& world, std::string* error, const std::string& data_folder) {
  world_ = world;
  data_dir_ = hostsim::CurrentDirectory() + "\\" + data_folder + "\\";
  std::error_code ec;
  // Settings and records of an earlier run must not reach this one; a folder that does not exist
  // is no error.
  std::filesystem::remove_all(std::filesystem::u8path(data_dir_), ec);
  hostsim::MakeDirectories(data_dir_);
  world_.data_directory = data_dir_;
  record_path_ = data_dir_ + "record.jsonl";
  record_ = hostsim::OpenFile(record_path_, "wb");
  if (!record_) {
    *error = "cannot open the record file";
    return false;
  }
  recorder_.Open(record_);
  // The world, with its own data directory, and the recorder are in place before the plug-in gets
  // the API table.
  hostsim::InstallWorld(world_, &recorder_);

  if (!peer_.Start()) {
    *error = "peer did not start";
    return false;
  }
  peer_.ServeChat();
  // The avatar: one of our own pictures, so that the screenshots show a face.
  const char* source = std::getenv("ZEVRIN_SOURCE_DIR");
  std::string avatar = ReadAll(std::string(source ? source : "..") + "/src/panel/art/card1.png");
  // ReadAll gives an empty string for a file it cannot open, so a generated picture stands in.
  if (avatar.empty()) avatar = zevrin::peers::SamplePng(7, 64, 64);
  peer_.On("GET", "/headimg_dl", zevrin::peers::PeerReply::Png(avatar));
  ServeNote("");
  // Needs the started peer, whose addresses go into the file.
  WriteIni(u8"部署配置.ini", u8"[接口]\r\n1=" + peer_.Url("/v1/chat/completions") + "\r\n2=" +
                                  peer_.Url("/v1/chat/completions") + u8"\r\n[密钥]\r\n1=ui-key\r\n2=ui-key-2\r\n"
                                  u8"[对话模型]\r\n1=model-a\r\n2=model-b\r\n[公告]\r\n链接=" +
                                  peer_.Url("/s/UITEST01") + u8"\r\n[头像]\r\n服务=" + peer_.Url() + "\r\n");

  const std::string plugin_path = hostsim::CurrentDirectory() + "\\ZevrinGPT.dll";
  if (!library_.Open(plugin_path, error) || !plugin_.Bind(library_, error)) return false;
  const std::string table = hostsim::BuildApiTable();
  plugin_.initialize(table.c_str(), world_.plugin_key.c_str());
  plugin_.app_start();
  return true;
}

UiSession::~UiSession() {
  // Destroying a joinable std::thread ends the process, so the thread is joined first.
  if (panel_thread_.joinable()) {
    // A panel left open by a failed test: close it so the thread can end.
    if (HWND panel = FindPanelWindow(PanelTitle())) PostMessageW(panel, WM_CLOSE, 0, 0);
    panel_thread_.join();
  }
  // Null if Start failed before binding. The call must come before the library is closed, since
  // its code lives there.
  if (plugin_.app_unload) plugin_.app_unload();
  library_.Close();
  peer_.Stop();
  if (record_) std::fclose(record_);
}

void UiSession::ServeNote(const std::string& utf8_note) {
  peer_.ServeNote("<div>" + utf8_note + "</div>");
}

void UiSession::StartPanel() {
  // Assigning to a joinable std::thread would end the process. This waits for an earlier panel to
  // return.
  if (panel_thread_.joinable()) panel_thread_.join();
  // Set before the thread exists, so that a wait begun at once cannot take the panel for finished.
  running_ = true;
  panel_result_ = -1;
  panel_thread_ = std::thread([this] {
    // The result is stored before running_ is cleared, so whoever sees false finds the result
    // ready.
    panel_result_ = plugin_.control_panel();
    running_ = false;
  });
}

HWND UiSession::OpenPanel() {
  StartPanel();
  HWND panel = WaitForPanelWindow(PanelTitle());
  // Painted once the loop runs: a sent message returns only then.
  if (panel) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(panel, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &r);
  }
  return panel;
}

// On a time-out *result is left untouched and the thread goes on running.
bool UiSession::WaitPanelReturned(int timeout_ms, std::int32_t* result) {
  if (!WaitUntil([this] { return !running_; }, timeout_ms)) return false;
  if (panel_thread_.joinable()) panel_thread_.join();
  *result = panel_result_;
  return true;
}

// Calls the plug-in on the caller's thread; gbk and head are locals that last only for this call.
std::int32_t UiSession::SendGroupMessage(std::int64_t account, std::int64_t group, std::int64_t sender,
                                         const std::string& utf8_text) {
  hostsim::GroupRecord r{};
  const std::string gbk = zevrin::Utf8ToGbk(utf8_text);
  r.sender = sender;
  r.account = account;
  r.group = group;
  r.type = 1;
  r.content = gbk.c_str();
  std::int32_t head[2] = {1, 0};
  r.b100 = reinterpret_cast<const hostsim::Block*>(head);
  r.t32 = "";
  return plugin_.on_group(&r);
}

std::vector<std::string> UiSession::RecordLines() {
  // The file is read back through a second stream, which would miss lines still in record_'s
  // buffer.
  std::fflush(record_);
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(record_path_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A missing file reads as empty text, so a check that a key is absent also passes without the
// file.
std::string UiSession::IniText(const std::string& utf8_name) {
  return zevrin::GbkToUtf8(ReadAll(data_dir_ + utf8_name));
}

// The file with the peer's addresses, written by Start, is not in the list and stays.
void UiSession::ClearSettings() {
  for (const char* name : {u8"机器人配置.ini", u8"账号配置.ini", u8"群聊配置.ini"}) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(data_dir_ + name), ec);
  }
}

// Replaces the whole file, so the text must hold every section wanted.
void UiSession::WriteIni(const std::string& utf8_name, const std::string& utf8_text) {
  WriteAll(data_dir_ + utf8_name, zevrin::Utf8ToGbk(utf8_text));
}

}  // namespace ui
