// The settings window's own page views: 首页, 账号配置, 聊天设置, 关于我们 and 为爱发电.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/account_settings_page.h"
#include "panel/group_list_page.h"
#include "panel/views/controls_win32.h"
#include "panel/views/page_view_win32.h"

namespace zevrin::views {

// Declares the page views that the settings window holds as members. Each builds its controls
// inside the host window passed to Create. The account and group pages are also the view side of a
// presenter, which they own and which calls them back through the view interface; the front and
// donation pages are filled by the panel through plain setters. No view here overrides
// PageView::Presenter, so through that method the panel gets null for them.
class FrontPageView : public PageView {
 public:
  void Create(HostWindow& page, PanelFrame& frame) override;
  void SetNotice(const std::string& text) { notice_.SetText(text); }
  void SetVersionText(const std::string& text) { version_.SetText(text); }
  void SetGroupNumber(const std::string& text) { group_number_.SetText(text); }
  std::function<void()> on_group_link;

 private:
  HostWindow version_box_, group_box_, notice_box_;
  Label version_title_, version_, group_title_, group_number_, notice_title_, notice_;
  Link group_link_;
};

class AccountSettingsPageView : public PageView, public AccountSettingsView {
 public:
  void Create(HostWindow& page, PanelFrame& frame) override;
  // Needs a filled presenter_: dereferencing the empty optional is undefined behaviour.
  AccountSettingsPresenter& presenter() { return *presenter_; }

  void SetListItems(SettingList list, const std::vector<std::string>& items) override;
  void SelectListItem(SettingList list, int index) override;
  // The edit box is the only place this view keeps the persona, so Persona() also returns typing
  // that has not been saved.
  void SetPersona(const std::string& text) override { persona_.SetText(text); }
  std::string Persona() const override { return persona_.Text(); }
  void OpenDebugWindow() override;
  void OpenEndpointManager() override;
  void ShowMessage(std::string_view text, std::string_view title) override;

 private:
  DropDown& List(SettingList list);

  PanelFrame* frame_ = nullptr;
  std::optional<AccountSettingsPresenter> presenter_;
  Label advert_, key_label_, model_label_, endpoint_label_, persona_label_, hint_;
  DropDown keys_, models_, endpoints_;
  Edit persona_;
  Button restore_, save_, debug_, endpoint_manager_;
};

class GroupListPageView : public PageView, public GroupListView {
 public:
  void Create(HostWindow& page, PanelFrame& frame) override;
  // Valid only after Create, which fills the optional.
  GroupListPresenter& presenter() { return *presenter_; }

  void SetSwitch(ChatSwitch which, bool on) override;
  void SetRows(const std::vector<GroupRow>& rows) override;
  void SelectRow(int row) override { table_.Select(row); }
  void SetRules(bool reply_all, bool at_mode, const std::string& prefix) override;
  bool ReplyAllTicked() const override { return reply_all_.Checked(); }
  bool AtModeTicked() const override { return at_mode_.Checked(); }
  std::string PrefixText() const override { return prefix_.Text(); }
  void ShowMessage(std::string_view text, std::string_view title) override;
  void SetRow(int row, const GroupRow& r) override;
  int ShowMenu(const std::vector<std::string>& items) override;
  void OpenGroupPersona(const std::string& account, const GroupRow& group) override;

 private:
  PanelFrame* frame_ = nullptr;
  // Empty until Create because it needs the frame's state and services. Declared before the
  // controls, so it is destroyed after them and their handlers never outlive it.
  std::optional<GroupListPresenter> presenter_;
  // The table's cell callback reads this by index; SetRow replaces one entry and leaves the count
  // alone.
  std::vector<GroupRow> rows_;  // what the table shows
  POINT menu_at_{};             // where the click or the keyboard asked for the menu
  // Closing destroys only the window handle; the object stays until the next open or the end of
  // this view. It is destroyed before presenter_, which its save callback uses.
  std::unique_ptr<OwnedWindow> persona_window_;  // the last 本群人设 window (closed or open)
  Label global_label_, search_label_, group_label_, prefix_label_, prefix_hint_;
  CheckBox private_switch_, group_switch_, reply_all_, at_mode_;
  Edit search_, prefix_;
  GroupBox list_box_, rules_box_;
  ReportList table_;
  Button save_;
};

// Has no setters or callbacks: Create is its whole interface.
class AboutPageView : public PageView {
 public:
  void Create(HostWindow& page, PanelFrame& frame) override;

 private:
  struct Card {
    GroupBox box;
    Picture picture;
    Label name, contact;
    Link link;
  };
  Card cards_[4];
};

class DonationPageView : public PageView {
 public:
  void Create(HostWindow& page, PanelFrame& frame) override;
  void SetDonorLists(const std::string& first, const std::string& second);

 private:
  GroupBox pictures_box_, lists_box_;
  Picture pictures_[3];
  Label captions_[3];
  Edit donors1_, donors2_;
  Label thanks_;
};

// The fixed pictures embedded in the DLL (RCDATA resources).
enum ArtResource : int {
  kArtLogo = 101,
  kArtLoading = 102,
  // Three consecutive ids, as many as pictures_ has entries: index 2 gives 103 + 2 = 105, and one
  // more would reach kArtCard1.
  kArtDonation1 = 103,  // 103-105
  // Four consecutive ids, matching the size of cards_: index 3 gives 106 + 3 = 109.
  kArtCard1 = 106,      // 106-109
};

}  // namespace zevrin::views
