// The settings window's presenter: the opening steps, the account bar, navigation, the front page and
// donation texts from the note, the version notice and the export of the current account.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/codec.h"
#include "panel/panel_state.h"

namespace zevrin {

class AccountSettingsPresenter;
class GroupListPresenter;

// Pages: the tab order of the page area.
enum PanelPageIndex : int {
  kPageFront = 0,
  kPageAccountSettings = 1,  // 账号配置
  kPageChatSettings = 2,     // 聊天设置
  kPageCustomApi = 3,
  kPageAuthorisedUsers = 4,
  kPageAbout = 5,
  kPageDonation = 6,
  kPageUsage = 7,            // 使用统计
  kPageCount = 8,
};

// The side buttons from top to bottom.
enum class NavButton { kFront, kSettings, kPersona, kCustomApi, kUsers, kAbout, kDonate, kUsage };
// The page each side button opens ("插件设置" opens 聊天设置 and "人设设置" 账号配置).
int PageOfNavButton(NavButton button);

inline constexpr int kPanelOpenHeight = 670;

class PanelView {
 public:
  virtual ~PanelView() = default;
  // Front page and donation page.
  virtual void SetNotice(const std::string& text) = 0;
  virtual void SetVersionText(const std::string& text) = 0;
  virtual void SetGroupNumber(const std::string& text) = 0;
  virtual void SetDonorLists(const std::string& first, const std::string& second) = 0;
  // Account bar. Setting the list or its selection calls nothing back.
  virtual void SetAccountItems(const std::vector<std::string>& accounts) = 0;
  virtual void SelectAccountItem(int index) = 0;
  virtual void SetNickname(const std::string& text) = 0;
  virtual void ShowAvatar(const Bytes& image) = 0;  // empty: the box shows nothing
  // Window.
  virtual void ShowPage(int page) = 0;
  virtual void SetHeight(int height) = 0;  // 96-DPI pixels
  virtual void Minimise() = 0;
  virtual void Close() = 0;
  // A message box with OK and Cancel and no title of its own; true for OK.
  virtual bool AskOkCancel(const std::string& text) = 0;
  virtual void OpenInBrowser(const std::string& url) = 0;
  // A message box with OK (a refused write).
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
};

// The page presenters the panel drives, by their place in the page area; a null slot is skipped.
struct PanelPages {
  AccountSettingsPresenter* account_settings = nullptr;
  GroupListPresenter* chat_settings = nullptr;
  PanelPage* custom_api = nullptr;
  PanelPage* authorised_users = nullptr;
  PanelPage* usage = nullptr;
};

class PanelPresenter {
 public:
  PanelPresenter(PanelView& view, PanelState& state, PanelServices& services, PanelPages pages);

  // The opening steps, in order. The version notice may close the window; the later steps still run.
  void Open();
  void LoadAccounts();
  void SelectAccount();

  // User actions.
  void OnAccountPicked(int index);
  void OnNavButton(NavButton button);
  void OnGroupLinkClicked();
  void OnExportClicked();
  void OnMinimiseClicked();
  void OnCloseClicked();

  bool Closed() const { return closed_; }
  const std::string& GroupLink() const { return group_link_; }

 private:
  void ShowNote();
  // SelectAccount; during the opening its account-settings step is left to the opening itself.
  void SelectAccount(bool opening);

  PanelView& view_;
  PanelState& state_;
  PanelServices& services_;
  PanelPages pages_;
  std::vector<std::string> accounts_;  // the items of 组合框_账号列表, top first
  std::string group_link_;
  bool closed_ = false;
};

// The front page's notice: lines 1 to 12 of the note joined with CR LF.
std::string NoticeLines(const std::string& note);

}  // namespace zevrin
