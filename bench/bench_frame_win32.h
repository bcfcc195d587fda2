// What the Wine benches give a page or one of the panel's own windows: an owner and a DPI, no panel.
#pragma once

#include <windows.h>

#include "panel/panel_state.h"
#include "panel/views/page_view_win32.h"

namespace zevrin {

class BenchFrame : public views::PanelFrame {
 public:
  explicit BenchFrame(HWND owner) : owner_(owner) {}
  HWND Window() const override { return owner_; }
  int Dpi() const override { return 96; }
  PanelState& State() override { return state_; }
  PanelServices& Services() override { return ProductPanelServices(); }
  void OpenOwnedWindow(views::OwnedWindowKind) override {}
  void RefreshSettingLists() override {}

 private:
  HWND owner_;
  PanelState state_;
};

}  // namespace zevrin
