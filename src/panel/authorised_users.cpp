// 授权用户: reading the section's keys, the menu, and the add and remove writes.
#include "panel/authorised_users.h"

#include <utility>

#include "config/paths.h"
#include "config/settings.h"
#include "hostapi/host_api.h"
#include "panel/save_failure.h"
#include "system/system.h"

namespace zevrin {
namespace {

constexpr char kMenuAdd[] = "添加授权";
constexpr char kMenuRemove[] = "删除授权";
constexpr char kTitle[] = "提示";
constexpr char kMsgNotQq[] = "请输入要授权的QQ号（5到11位数字）";

}  // namespace

std::vector<std::string> ListSectionKeys(std::string_view path, std::string_view section) {
  std::vector<std::string> keys;
  Bytes bytes;
  if (!sys::ReadFile(path, &bytes)) return keys;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string header = "[" + std::string(section) + "]";
  bool inside = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // LF, CR and "=" are below 0x40, so none of them is ever the trail byte of a GBK character;
    // a line's first byte is never a trail byte either.
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (!inside) {
      inside = line == header;
      continue;
    }
    if (!line.empty() && line.front() == '[') break;
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) keys.emplace_back(line.substr(0, eq));
  }
  return keys;
}

bool IsQqNumberText(std::string_view text) {
  if (text.size() < 5 || text.size() > 11) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

AuthorisedUsersPresenter::AuthorisedUsersPresenter(AuthorisedUsersView& view,
                                                   std::function<std::string()> current_account)
    : view_(view), current_account_(std::move(current_account)) {}

void AuthorisedUsersPresenter::LoadAuthorisedUsers() {
  const std::string account = current_account_();
  keys_ = account.empty() ? std::vector<std::string>() : ListSectionKeys(SettingPath(kUserAuthFile), account);
  std::vector<AuthorisedUsersView::Row> rows;
  rows.reserve(keys_.size());
  for (std::size_t i = 0; i < keys_.size(); ++i)
    rows.push_back({std::to_string(i + 1), keys_[i], Host().取昵称_从缓存(keys_[i])});
  view_.SetRows(rows);
}

void AuthorisedUsersPresenter::RightClicked() {
  switch (view_.ShowMenu({kMenuAdd, kMenuRemove})) {
    case 0: view_.ShowOverlay(true); break;  // the edit keeps what it held before
    case 1: Remove(); break;
    default: break;
  }
}

void AuthorisedUsersPresenter::Confirm() {
  const std::string account = current_account_();
  const std::string user = view_.InputText();
  // Any other text could never match a sender; the overlay stays for a correction.
  if (!IsQqNumberText(user)) {
    view_.ShowMessage(kMsgNotQq, kTitle);
    return;
  }
  if (account.empty()) {
    view_.ShowOverlay(false);
    return;
  }
  // A refused write keeps the overlay with the number typed, for another try.
  if (!WriteSetting(kUserAuthFile, account, user, kAuthorised)) {
    view_.ShowMessage(SettingSaveFailedText(kUserAuthFile), kSaveFailedTitle);
    return;
  }
  view_.ShowOverlay(false);
  LoadAuthorisedUsers();
}

void AuthorisedUsersPresenter::Back() { view_.ShowOverlay(false); }

void AuthorisedUsersPresenter::Remove() {
  const int row = view_.SelectedRow();
  const std::string account = current_account_();
  if (row < 0 || row >= static_cast<int>(keys_.size()) || account.empty()) return;
  if (!DeleteSettingKey(kUserAuthFile, account, keys_[row])) {
    view_.ShowMessage(SettingSaveFailedText(kUserAuthFile), kSaveFailedTitle);
    return;
  }
  LoadAuthorisedUsers();
}

}  // namespace zevrin
