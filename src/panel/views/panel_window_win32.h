// The settings window (caption-less, with its own "-" and "X") and the loading window.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "panel/panel_presenter.h"
#include "panel/views/controls_win32.h"
#include "panel/views/page_view_win32.h"
#include "panel/views/panel_pages_win32.h"

namespace zevrin::views {

class PanelWindowView : public PanelView, public PanelFrame {
 public:
  explicit PanelWindowView(PanelServices& services);
  ~PanelWindowView() override;

  // Creates the window and its pages hidden. False when the window cannot be made.
  bool Build();
  // Runs the opening steps, then shows the window and runs its loop until it closes (at once when the
  // opening closed it).
  void Run();

  // PanelView
  void SetNotice(const std::string& text) override { front_.SetNotice(text); }
  void SetVersionText(const std::string& text) override { front_.SetVersionText(text); }
  void SetGroupNumber(const std::string& text) override { front_.SetGroupNumber(text); }
  void SetDonorLists(const std::string& first, const std::string& second) override {
    donation_.SetDonorLists(first, second);
  }
  void SetAccountItems(const std::vector<std::string>& accounts) override { accounts_.SetItems(accounts); }
  void SelectAccountItem(int index) override { accounts_.Select(index); }
  void SetNickname(const std::string& text) override { nickname_.SetText(text); }
  void ShowAvatar(const Bytes& image) override { avatar_.SetImage(image); }
  void ShowPage(int page) override;
  void SetHeight(int height) override;
  void Minimise() override;
  void Close() override;
  bool AskOkCancel(const std::string& text) override;
  void OpenInBrowser(const std::string& url) override;
  void ShowMessage(std::string_view text, std::string_view title) override {
    AskUser(window_.hwnd(), std::string(text), std::string(title), MB_OK | MB_ICONWARNING);
  }

  // PanelFrame
  HWND Window() const override { return window_.hwnd(); }
  int Dpi() const override { return window_.Dpi(); }
  PanelState& State() override { return state_; }
  PanelServices& Services() override { return services_; }
  void OpenOwnedWindow(OwnedWindowKind kind) override;
  void RefreshSettingLists() override;

 private:
  void ShowPageWindow(int page);

  PanelServices& services_;
  PanelState state_;
  HostWindow window_;
  GroupBox nav_box_, account_box_;
  Picture logo_, avatar_;
  Button nav_[8];
  Label nickname_;
  DropDown accounts_;
  Button export_, minimise_, close_;
  TabStrip tabs_;
  HostWindow pages_[kPageCount];
  FrontPageView front_;
  AccountSettingsPageView account_settings_;
  GroupListPageView chat_settings_;
  std::unique_ptr<PageView> custom_api_, authorised_users_, usage_;
  AboutPageView about_;
  DonationPageView donation_;
  std::optional<PanelPresenter> presenter_;
  std::map<OwnedWindowKind, std::unique_ptr<OwnedWindow>> owned_;
  bool closed_ = false;
};

// The modeless window shown before the panel; it has no behaviour of its own.
class LoadingWindowView {
 public:
  bool Create();
  void Close() { window_.Destroy(); }

 private:
  HostWindow window_;
  Picture picture_;
  Label text_, notice_, contact_;
};

inline constexpr char kPanelTitle[] = "ZevrinGPT 控制面板";
inline constexpr char kLoadingTitle[] = "ZevrinGPT 载入中";

}  // namespace zevrin::views
