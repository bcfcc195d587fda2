// The settings window's presenter: opening order, account bar, navigation, note texts, version notice.
#include "panel/panel_presenter.h"

#include "announce/notice.h"
#include "customapi/command_names.h"
#include "formats/json.h"
#include "panel/account_settings_page.h"
#include "panel/group_list_page.h"
#include "panel/save_failure.h"
#include "system/system.h"
#include "system/process_state.h"

namespace zevrin {

int PageOfNavButton(NavButton button) {
  switch (button) {
    case NavButton::kFront: return kPageFront;
    case NavButton::kSettings: return kPageChatSettings;
    case NavButton::kPersona: return kPageAccountSettings;
    case NavButton::kCustomApi: return kPageCustomApi;
    case NavButton::kUsers: return kPageAuthorisedUsers;
    case NavButton::kAbout: return kPageAbout;
    case NavButton::kDonate: return kPageDonation;
    case NavButton::kUsage: return kPageUsage;
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return kPageFront;
}

// Each marker ends one line and starts the next, so the loop reads kMarkers[i + 1] and 12 lines
// need 13 markers. Changing the loop bound means changing the table with it.
std::string NoticeLines(const std::string& note) {
  static const char* const kMarkers[] = {
      "公告1行：",   "1结2开始：",  "2结3开始：",  "3结4开始：", "4结5开始：",
      "5结6开始：",  "6结7开始：",  "7结8开始：",  "8结9开始：", "9结10开始：",
      "10结11开始：", "11结12开始：", "12结13开始："};
  std::string text;
  for (int i = 0; i < 12; ++i) {
    if (i > 0) text += "\r\n";
    text += TextBetween(note, kMarkers[i], kMarkers[i + 1]);
  }
  return text;
}

PanelPresenter::PanelPresenter(PanelView& view, PanelState& state, PanelServices& services,
                               PanelPages pages)
    : view_(view), state_(state), services_(services), pages_(pages) {}

// LoadAccounts comes before the pages because they work on state_.current_account. It selects the
// first account with the opening flag set, which leaves the account settings to the step below,
// where FillSettingLists runs before LoadAccountSettings.
void PanelPresenter::Open() {
  ShowNote();
  view_.SetHeight(kPanelOpenHeight);
  LoadAccounts();
  if (pages_.account_settings) {
    pages_.account_settings->FillSettingLists();
    pages_.account_settings->LoadAccountSettings();
  }
  if (pages_.custom_api) {
    pages_.custom_api->OnPanelOpening();
  } else {
    // Without a custom API page the command names are still loaded here, so they do not depend on
    // that page being present.
    LoadCustomCommandNames();
  }
  if (pages_.authorised_users) pages_.authorised_users->OnPanelOpening();
  if (pages_.usage) pages_.usage->OnPanelOpening();
}

void PanelPresenter::ShowNote() {
  const std::string note = services_.Notice();
  view_.SetNotice(NoticeLines(note));
  view_.SetVersionText(kPluginVersion);
  // Kept as the note gives it; OnGroupLinkClicked checks it with IsWebLink on each click.
  group_link_ = TextBetween(note, "官方群聊链接：", "官方群聊链接尾");
  view_.SetGroupNumber(TextBetween(note, "官方交流群：", "官方交流群尾"));

  const std::string latest = TextBetween(note, "最新版本首：", "最新版本尾");
  if (CompareVersions(latest, kPluginVersion) > 0) {
    const std::string prompt = TextBetween(note, "更新提示首：", "提示更新尾");
    const std::string download = TextBetween(note, "当前最新版链接：", "当前最新版链接尾");
    // The question is asked whatever the download link holds, and the link opens only after OK and
    // only when it is a web address. Either answer leads to the close below.
    if (view_.AskOkCancel(prompt) && IsWebLink(download)) view_.OpenInBrowser(download);
    closed_ = true;
    view_.Close();
  }
  view_.SetDonorLists(TextBetween(note, "发电1首：", "发电1尾"), TextBetween(note, "发电2首：", "发电2尾"));
}

// The list, the nicknames and the current account are cleared first, so a failed load leaves no
// account from an earlier call selected.
void PanelPresenter::LoadAccounts() {
  accounts_.clear();
  state_.nicknames.clear();
  state_.current_account.clear();
  JsonDocument doc;
  if (doc.Load(services_.FrameworkAccounts())) {
    const int count = doc.CountAt("QQlist");
    for (int i = 0; i < count; ++i) {
      const std::string entry = "QQlist[" + std::to_string(i) + "]";
      std::string account = doc.NameAt(entry);
      if (account.empty()) continue;  // "QQlist" that is not an object names no accounts
      // Must come before the next line, which moves account away and leaves its text unspecified.
      state_.nicknames[account] = doc.TextAt(entry + ".昵称");
      // Inserting at the front reverses the order: entries A, B, C become C, B, A, so item 0,
      // selected below, is the last one listed.
      accounts_.insert(accounts_.begin(), std::move(account));
    }
  }
  view_.SetAccountItems(accounts_);
  // With no accounts the current account stays empty and no page gets its account step.
  if (accounts_.empty()) return;
  view_.SelectAccountItem(0);
  // Selecting the item calls nothing back, so the current account is set here by hand, before
  // SelectAccount reads it.
  state_.current_account = accounts_[0];
  SelectAccount(true);
}

void PanelPresenter::SelectAccount() { SelectAccount(false); }

// Callers set state_.current_account first: the nickname, the avatar and the pages all follow from
// it.
void PanelPresenter::SelectAccount(bool opening) {
  view_.SetNickname(state_.CurrentNickname());
  view_.ShowAvatar(services_.Avatar(state_.current_account));
  if (pages_.chat_settings) {
    pages_.chat_settings->LoadGroupList();
    pages_.chat_settings->LoadChatSwitches();
  }
  if (pages_.authorised_users) pages_.authorised_users->OnAccountChanged();
  if (pages_.usage) pages_.usage->OnAccountChanged();
  if (!opening && pages_.account_settings) pages_.account_settings->LoadAccountSettings();
}

void PanelPresenter::OnAccountPicked(int index) {
  // Also turns away -1, so the current account stays as it was when nothing is picked.
  if (index < 0 || index >= static_cast<int>(accounts_.size())) return;
  state_.current_account = accounts_[static_cast<std::size_t>(index)];
  SelectAccount(false);
}

void PanelPresenter::OnNavButton(NavButton button) { view_.ShowPage(PageOfNavButton(button)); }

void PanelPresenter::OnGroupLinkClicked() {
  if (IsWebLink(group_link_)) view_.OpenInBrowser(group_link_);
}

void PanelPresenter::OnExportClicked() {
  if (state_.current_account.empty()) return;
  const std::string folder = services_.DesktopFolder();
  std::string path;
  if (ExportAccountSettings(state_, folder, &path)) return;
  // An empty folder gets its own reason, as the system's last error would not explain it.
  // Otherwise the error text is taken before any further call can replace it.
  const std::string reason = folder.empty() ? std::string("找不到桌面文件夹") : sys::LastErrorText();
  view_.ShowMessage(SaveFailedText(path, reason), kSaveFailedTitle);
}

void PanelPresenter::OnMinimiseClicked() { view_.Minimise(); }

void PanelPresenter::OnCloseClicked() {
  // Set before the view is called, so Closed() is already true while Close runs.
  closed_ = true;
  view_.Close();
}

}  // namespace zevrin
