// Fakes for presenter tests: the outside services, the views of the settings window and its pages,
// and a page presenter that records the calls the panel makes. Views record what they were told and
// answer what a test sets.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/paths.h"
#include "formats/codec.h"

#include "panel/account_settings_page.h"
#include "panel/group_list_page.h"
#include "panel/panel_presenter.h"
#include "panel/panel_state.h"

namespace zevrin::testing {

class FakePanelServices : public PanelServices {
 public:
  std::string accounts_json;                                   // what 取框架QQ answers
  std::map<std::int64_t, std::vector<HostGroup>> groups;       // 取群列表 per account; absent: failure
  std::map<std::string, Bytes> avatars;                        // per account; absent: failure
  std::string note;                                            // FetchNotice
  std::string desktop;                                         // with a trailing separator
  std::vector<std::string> calls;                              // "accounts", "groups:<n>", "avatar:<a>", "notice"

  std::string FrameworkAccounts() override {
    calls.push_back("accounts");
    return accounts_json;
  }
  bool GroupList(std::int64_t account, std::vector<HostGroup>* out) override {
    calls.push_back("groups:" + std::to_string(account));
    auto it = groups.find(account);
    if (it == groups.end()) return false;
    *out = it->second;
    return true;
  }
  Bytes Avatar(std::string_view account) override {
    calls.push_back("avatar:" + std::string(account));
    auto it = avatars.find(std::string(account));
    return it == avatars.end() ? Bytes() : it->second;
  }
  std::string Notice() override {
    calls.push_back("notice");
    return note;
  }
  std::string DesktopFolder() override { return desktop; }
};

class FakePanelView : public PanelView {
 public:
  std::string notice, version, group_number, donors1, donors2;
  std::vector<std::string> account_items;
  int account_selected = -1;
  std::string nickname = "账号昵称";  // the label's caption until an account is current
  Bytes avatar;
  int page = 0;
  int height = 720;
  bool minimised = false, closed = false;
  bool answer_ok = false;
  std::vector<std::string> asked, opened;
  std::vector<std::string> events;  // order of the opening's visible steps

  void SetNotice(const std::string& t) override { notice = t; events.push_back("notice"); }
  void SetVersionText(const std::string& t) override { version = t; }
  void SetGroupNumber(const std::string& t) override { group_number = t; }
  void SetDonorLists(const std::string& a, const std::string& b) override {
    donors1 = a;
    donors2 = b;
    events.push_back("donors");
  }
  void SetAccountItems(const std::vector<std::string>& items) override {
    account_items = items;
    account_selected = -1;
    events.push_back("accounts");
  }
  void SelectAccountItem(int i) override { account_selected = i; }
  void SetNickname(const std::string& t) override { nickname = t; }
  void ShowAvatar(const Bytes& b) override { avatar = b; }
  void ShowPage(int p) override { page = p; }
  void SetHeight(int h) override { height = h; events.push_back("height"); }
  void Minimise() override { minimised = true; }
  void Close() override { closed = true; events.push_back("close"); }
  bool AskOkCancel(const std::string& t) override {
    asked.push_back(t);
    events.push_back("ask");
    return answer_ok;
  }
  void OpenInBrowser(const std::string& url) override { opened.push_back(url); }
  void ShowMessage(std::string_view text, std::string_view title) override {
    messages.push_back(std::string(title) + "|" + std::string(text));
  }
  std::vector<std::string> messages;  // title|text of each message box
};

class FakeAccountSettingsView : public AccountSettingsView {
 public:
  std::vector<std::string> items[3];
  int selected[3] = {-1, -1, -1};
  std::string persona;
  int debug_opened = 0, manager_opened = 0;

  void SetListItems(SettingList l, const std::vector<std::string>& v) override {
    items[static_cast<int>(l)] = v;
    selected[static_cast<int>(l)] = -1;  // clearing a drop-down list clears its selection
  }
  void SelectListItem(SettingList l, int i) override { selected[static_cast<int>(l)] = i; }
  void SetPersona(const std::string& t) override { persona = t; }
  std::string Persona() const override { return persona; }
  void OpenDebugWindow() override { ++debug_opened; }
  void OpenEndpointManager() override { ++manager_opened; }
  void ShowMessage(std::string_view text, std::string_view title) override {
    messages.push_back(std::string(title) + "|" + std::string(text));
  }
  std::vector<std::string> messages;  // title|text of each message box
  std::string SelectedText(SettingList l) const {
    const int i = selected[static_cast<int>(l)];
    return i < 0 ? std::string() : items[static_cast<int>(l)][static_cast<std::size_t>(i)];
  }
};

class FakeGroupListView : public GroupListView {
 public:
  bool private_on = false, group_on = false;
  std::vector<GroupRow> rows;
  int selected = -1;
  int set_rows_calls = 0;
  bool reply_all = false, at_mode = false;
  std::string prefix;

  void SetSwitch(ChatSwitch w, bool on) override { (w == ChatSwitch::kPrivate ? private_on : group_on) = on; }
  void SetRows(const std::vector<GroupRow>& r) override {
    rows = r;
    selected = -1;
    ++set_rows_calls;
  }
  void SelectRow(int row) override { selected = row; }
  void SetRow(int row, const GroupRow& r) override { rows.at(static_cast<std::size_t>(row)) = r; }
  void SetRules(bool all, bool at, const std::string& p) override {
    reply_all = all;
    at_mode = at;
    prefix = p;
  }
  bool ReplyAllTicked() const override { return reply_all; }
  bool AtModeTicked() const override { return at_mode; }
  std::string PrefixText() const override { return prefix; }
  void ShowMessage(std::string_view text, std::string_view title) override {
    messages.push_back(std::string(title) + "|" + std::string(text));
  }
  std::vector<std::string> messages;  // title|text of each message box
  int ShowMenu(const std::vector<std::string>& items) override {
    menus.push_back(items);
    return menu_answer;
  }
  void OpenGroupPersona(const std::string& account, const GroupRow& group) override {
    opened_personas.push_back(account + ":" + group.number);
  }
  std::vector<std::vector<std::string>> menus;  // the items of each menu shown
  int menu_answer = -1;                          // what the user chooses in a menu
  std::vector<std::string> opened_personas;      // "account:group" of each 本群人设 window opened
};

// The message boxes and the close of a fake own window: what they were told (title|text) and answer.
struct FakeDialogParts {
  std::vector<std::string> messages, asked;
  bool answer_yes = false;  // what a yes/no question gets
  int closed = 0;

  void Told(std::string_view text, std::string_view title) { messages.push_back(std::string(title) + "|" + std::string(text)); }
  bool Asked(std::string_view text, std::string_view title) {
    asked.push_back(std::string(title) + "|" + std::string(text));
    return answer_yes;
  }
};

// A page presenter of another file, as the panel sees it.
class RecordingPage : public PanelPage {
 public:
  explicit RecordingPage(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnPanelOpening() override { log_->push_back(name_ + ":opening"); }
  void OnAccountChanged() override { log_->push_back(name_ + ":account"); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Makes the settings file `gbk_file` of the data directory unwritable: a folder of that name.
inline void BlockSettingFile(const std::string& gbk_file) {
  std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(SettingPath(gbk_file))));
}

// A message box "title|text" that tells of a refused write of `gbk_path`: the title, the path and a
// reason in the system's words.
inline ::testing::AssertionResult TellsRefusedWrite(const std::string& message, const std::string& gbk_path) {
  const std::string title = Utf8ToGbk(u8"保存失败|");
  const std::string reason = Utf8ToGbk(u8"原因：");
  const std::size_t at = message.find(reason);
  if (message.rfind(title, 0) != 0 || message.find(gbk_path) == std::string::npos || at == std::string::npos ||
      message.compare(at + reason.size(), 4, Utf8ToGbk(u8"未知")) == 0 || message.size() <= at + reason.size() + 2)
    return ::testing::AssertionFailure() << "not a refused write of " << GbkToUtf8(gbk_path) << ": "
                                         << GbkToUtf8(message);
  return ::testing::AssertionSuccess();
}

}  // namespace zevrin::testing
