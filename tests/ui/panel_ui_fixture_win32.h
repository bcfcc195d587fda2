// The fixture the panel's UI test programs share: one loaded DLL for the whole suite, leftovers of a
// failed test closed, "X" checked to end _ControlPanel, and reads of the INI files and the host record.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host.h"
#include "ui/ui_driver_win32.h"
#include "ui/ui_session_win32.h"

namespace ui {

class PanelUiTest : public ::testing::Test {
 protected:
  static constexpr int kReturnTimeoutMs = 15000;

  static void StartSession(const hostsim::World& world) {
    session_ = new UiSession;
    std::string error;
    ASSERT_TRUE(session_->Start(world, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  static UiSession& session() { return *session_; }

  void SetUp() override {
    if (!session_) GTEST_SKIP() << "no session";
  }
  // A test that stopped half-way leaves no panel open for the next one.
  void TearDown() override {
    if (!session_ || !session_->PanelRunning()) return;
    if (HWND box = FindMessageBox()) AnswerMessageBox(box, IDCANCEL);
    if (HWND panel = FindPanelWindow(PanelTitle())) PostMessageW(panel, WM_CLOSE, 0, 0);
    std::int32_t result = -1;
    session_->WaitPanelReturned(kReturnTimeoutMs, &result);
  }

  // "X" ends _ControlPanel with 0 and the panel is gone.
  static void CloseWithX(HWND panel) {
    Click(Control(panel, zevrin::panel_ids::kClose));
    std::int32_t result = -1;
    ASSERT_TRUE(session_->WaitPanelReturned(kReturnTimeoutMs, &result)) << "_ControlPanel did not return";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FindPanelWindow(PanelTitle()), nullptr);
  }

  // The text of an INI file contains this line (both UTF-8).
  static bool IniHas(const std::string& file, const std::string& line) {
    return session_->IniText(file).find(line + "\r\n") != std::string::npos;
  }
  // A line of the host's record contains this text (UTF-8).
  static bool RecordHas(const std::string& utf8_part) {
    for (const std::string& line : session_->RecordLines())
      if (line.find(utf8_part) != std::string::npos) return true;
    return false;
  }

 private:
  static inline UiSession* session_ = nullptr;
};

}  // namespace ui
