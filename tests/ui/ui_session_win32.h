// One loaded plug-in DLL for UI tests: hostsim's host world (accounts, groups, record of operation
// calls), a local peer for the note, the avatar and the chat endpoint, and the panel opened through
// _ControlPanel on a thread of its own, as the host's calling thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "peers/local_peer.h"
#include "platform.h"
#include "plugin.h"

namespace ui {

class UiSession {
 public:
  // Loads the DLL beside the test, binds the world, writes the deployment file and starts the plug-in.
  // The data directory is `data_folder` under the working directory, emptied first.
  bool Start(const hostsim::World& world, std::string* error, const std::string& data_folder = "ui_test_data");
  ~UiSession();

  zevrin::peers::LocalPeer& Peer() { return peer_; }
  const std::string& DataDir() const { return data_dir_; }  // UTF-8, ends with a separator
  // Serves this note text (plain text inside a div) at the note endpoint.
  void ServeNote(const std::string& utf8_note);

  // Calls _ControlPanel on a new thread and waits for the settings window; null when it never shows.
  HWND OpenPanel();
  // Starts _ControlPanel on a new thread without waiting.
  void StartPanel();
  // Waits for _ControlPanel to return; true with its result in *result.
  bool WaitPanelReturned(int timeout_ms, std::int32_t* result);
  bool PanelRunning() const { return running_; }
  // _ControlPanel called on the calling thread itself.
  std::int32_t CallControlPanel() { return plugin_.control_panel(); }

  // A group message through _OnGroup on the calling thread; the export's result.
  std::int32_t SendGroupMessage(std::int64_t account, std::int64_t group, std::int64_t sender,
                                const std::string& utf8_text);

  // Every record line written so far (UTF-8 JSON lines).
  std::vector<std::string> RecordLines();
  // The INI file of the data directory as UTF-8 text (converted from GBK).
  std::string IniText(const std::string& utf8_name);
  void WriteIni(const std::string& utf8_name, const std::string& utf8_text);
  // Removes the settings files the panel writes, so that a test starts from the defaults.
  void ClearSettings();

 private:
  hostsim::World world_;
  hostsim::Recorder recorder_;
  hostsim::Library library_;
  hostsim::Plugin plugin_;
  zevrin::peers::LocalPeer peer_;
  std::string data_dir_;
  std::string record_path_;
  std::FILE* record_ = nullptr;
  std::thread panel_thread_;
  std::atomic<bool> running_{false};
  std::atomic<std::int32_t> panel_result_{-1};
};

}  // namespace ui
