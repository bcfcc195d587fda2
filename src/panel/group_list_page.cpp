// The 聊天设置 page's presenter: switches, the group list from the host, search, group rules and the
// menu to a group's own persona.
#include "panel/group_list_page.h"

#include <charconv>

#include "config/ini_store.h"
#include "config/persona.h"
#include "config/settings.h"
#include "formats/gbk_text.h"
#include "panel/save_failure.h"

namespace zevrin {

namespace {

const char* SwitchKey(ChatSwitch which) {
  return which == ChatSwitch::kPrivate ? kKeyPrivateSwitch : kKeyGroupSwitch;
}

// The account text as a 64-bit number; false for anything but a whole decimal number.
bool AccountNumber(const std::string& text, std::int64_t* number) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *number);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

}  // namespace

GroupListPresenter::GroupListPresenter(GroupListView& view, PanelState& state, PanelServices& services)
    : view_(view), state_(state), services_(services) {}

void GroupListPresenter::LoadChatSwitches() {
  for (ChatSwitch which : {ChatSwitch::kPrivate, ChatSwitch::kGroup})
    view_.SetSwitch(which, ReadSwitch(kAccountConfigFile, state_.current_account, SwitchKey(which)));
}

void GroupListPresenter::LoadGroupList() {
  rows_.clear();
  selected_ = -1;
  std::int64_t account = 0;
  std::vector<HostGroup> groups;
  if (AccountNumber(state_.current_account, &account) && services_.GroupList(account, &groups)) {
    rows_.reserve(groups.size());
    // One look at 群聊配置.ini for every group's persona mark.
    IniReadScope one_read;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const std::string number = QqText(groups[i].group);
      const bool has_persona = !ReadGroupPersona(state_.current_account, number).empty();
      rows_.push_back({std::to_string(i + 1), groups[i].name, number, has_persona});
    }
  }
  view_.SetRows(rows_);
}

void GroupListPresenter::OnSwitchClicked(ChatSwitch which, bool ticked) {
  if (state_.current_account.empty()) return;
  // The tick stays as the user left it: it is what they asked for, and the message says it is not kept.
  if (!WriteSetting(kAccountConfigFile, state_.current_account, SwitchKey(which), ticked ? kSwitchOn : kSwitchOff))
    view_.ShowMessage(SettingSaveFailedText(kAccountConfigFile), kSaveFailedTitle);
}

void GroupListPresenter::OnSearchChanged(const std::string& text) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (gbk::StartsWith(rows_[i].number, text)) {
      view_.SelectRow(static_cast<int>(i));
      // The rules shown always belong to the selected row, so that "保存设置" writes what is shown.
      OnRowSelected(static_cast<int>(i));
      return;
    }
  }
}

void GroupListPresenter::OnRowSelected(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) {
    selected_ = -1;
    return;
  }
  selected_ = row;
  const std::string& group = rows_[static_cast<std::size_t>(row)].number;
  const std::string& section = state_.current_account;
  view_.SetRules(ReadSwitch(kGroupConfigFile, section, GroupRuleKey(group, kSuffixReplyAll)),
                 ReadSwitch(kGroupConfigFile, section, GroupRuleKey(group, kSuffixAtMode)),
                 ReadSetting(kGroupConfigFile, section, GroupRuleKey(group, kSuffixPrefix), ""));
}

void GroupListPresenter::OnSaveClicked() {
  if (state_.current_account.empty() || selected_ < 0) return;
  const std::string& group = rows_[static_cast<std::size_t>(selected_)].number;
  if (group.empty()) return;
  const std::string& section = state_.current_account;
  const std::pair<const char*, std::string> rules[] = {
      {kSuffixReplyAll, view_.ReplyAllTicked() ? kSwitchOn : kSwitchOff},
      {kSuffixAtMode, view_.AtModeTicked() ? kSwitchOn : kSwitchOff},
      {kSuffixPrefix, view_.PrefixText()},
  };
  for (const auto& [suffix, value] : rules) {
    // The first refusal ends the save; the ticks and the prefix stay shown for another try.
    if (!WriteSetting(kGroupConfigFile, section, GroupRuleKey(group, suffix), value)) {
      view_.ShowMessage(SettingSaveFailedText(kGroupConfigFile), kSaveFailedTitle);
      return;
    }
  }
}

void GroupListPresenter::OnContextMenu(int row) {
  if (state_.current_account.empty() || row < 0 || row >= static_cast<int>(rows_.size())) return;
  if (view_.ShowMenu({kMenuGroupPersona}) != 0) return;
  view_.OpenGroupPersona(state_.current_account, rows_[static_cast<std::size_t>(row)]);
}

void GroupListPresenter::OnGroupPersonaSaved(const std::string& group) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].number != group) continue;
    rows_[i].has_persona = !ReadGroupPersona(state_.current_account, group).empty();
    view_.SetRow(static_cast<int>(i), rows_[i]);
  }
}

}  // namespace zevrin
