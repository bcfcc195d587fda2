// The 授权用户 page: the current account's section of 用户授权.ini as a list, with adding and
// removing through a pop-up menu.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/authorised_users_view.h"

namespace zevrin {

// The key names of one section in file order ("[" + section + "]" matched exactly; a line with "="
// gives its text before the first "="). No file or no section: none.
std::vector<std::string> ListSectionKeys(std::string_view path, std::string_view section);

// A key that could ever match a sender: a QQ number of 5 to 11 digits.
bool IsQqNumberText(std::string_view text);

class AuthorisedUsersPresenter {
 public:
  // `current_account` gives the account selected in the account bar (empty: none).
  AuthorisedUsersPresenter(AuthorisedUsersView& view, std::function<std::string()> current_account);

  void LoadAuthorisedUsers();
  void RightClicked();  // anywhere on the list, with or without a selected row
  void Confirm();       // "确定"
  void Back();          // "返回"

 private:
  void Remove();

  AuthorisedUsersView& view_;
  std::function<std::string()> current_account_;
  std::vector<std::string> keys_;  // column 1 of the rows shown
};

}  // namespace zevrin
