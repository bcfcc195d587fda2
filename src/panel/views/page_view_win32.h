// How pages and the panel's own windows plug into the settings window: what the panel offers them
// (PanelFrame), what a page view implements (PageView), and the slots that name their factories.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "panel/panel_state.h"
#include "panel/views/controls_win32.h"

namespace zevrin::views {

// The panel's own modeless windows, owned by the panel window and closed with it.
enum class OwnedWindowKind { kDebugChat, kEndpointManager, kContentFilter };

class OwnedWindow {
 public:
  virtual ~OwnedWindow() = default;
  virtual HWND hwnd() const = 0;
};

// What the settings window offers a page or one of its own windows.
class PanelFrame {
 public:
  virtual ~PanelFrame() = default;
  virtual HWND Window() const = 0;  // the panel: owner of message boxes and own windows
  virtual int Dpi() const = 0;
  virtual PanelState& State() = 0;
  virtual PanelServices& Services() = 0;
  // Opens (or brings forward) one of the panel's own windows.
  virtual void OpenOwnedWindow(OwnedWindowKind kind) = 0;
  // The entry lists changed: the 账号配置 page fills its lists again and shows the account's choices.
  virtual void RefreshSettingLists() = 0;
};

// One page of the page area. The panel creates `page` (a host window at the page rectangle, with
// WS_EX_CONTROLPARENT so that Tab walks into it) and then calls Create.
class PageView {
 public:
  virtual ~PageView() = default;
  // Creates the page's controls in `page`; positions are 96-DPI pixels relative to the page.
  virtual void Create(HostWindow& page, PanelFrame& frame) = 0;
  // The page's presenter as the panel drives it; null for a page without one.
  virtual PanelPage* Presenter() { return nullptr; }
};

// The frame of one of the panel's own windows: owned by the panel (above it, closed with it),
// centred, with a caption, a close and a minimise box.
inline HostWindowArgs OwnedWindowArgs(const PanelFrame& frame, const std::string& title, Rect96 size) {
  HostWindowArgs args;
  args.parent = frame.Window();
  args.rect = size;
  args.title = title;
  args.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  args.ex_style = WS_EX_CONTROLPARENT;
  args.background = GetSysColor(COLOR_BTNFACE);
  args.dpi = frame.Dpi();
  return args;
}

// An own window's factory: a window type with a (PanelFrame&, args...) constructor and `bool Create()`.
template <class Window, class... Args>
std::unique_ptr<OwnedWindow> MakeOwnedWindow(PanelFrame& frame, Args&&... args) {
  auto window = std::make_unique<Window>(frame, std::forward<Args>(args)...);
  if (!window->Create()) return nullptr;
  return window;
}

using PageViewFactory = std::unique_ptr<PageView> (*)();
using OwnedWindowFactory = std::unique_ptr<OwnedWindow> (*)(PanelFrame& frame);

// The slots other files fill (page_slots_win32.cpp names their factories). An empty page slot shows an
// empty page; an empty window slot opens nothing.
PageViewFactory CustomApiPageFactory();
PageViewFactory AuthorisedUsersPageFactory();
PageViewFactory UsagePageFactory();
OwnedWindowFactory OwnedWindowFactoryFor(OwnedWindowKind kind);

}  // namespace zevrin::views
