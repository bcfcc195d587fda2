// What the 授权用户 page shows and asks for, as its presenter sees it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

class AuthorisedUsersView {
 public:
  using Row = std::array<std::string, 3>;  // 序号, 授权用户, 用户名
  virtual ~AuthorisedUsersView() = default;
  virtual void SetRows(const std::vector<Row>& rows) = 0;
  virtual int SelectedRow() = 0;  // -1: none
  // The pop-up menu at the mouse position; the index of the chosen item, -1 when dismissed.
  virtual int ShowMenu(const std::vector<std::string>& items) = 0;
  virtual void ShowOverlay(bool shown) = 0;  // 外形框1
  virtual std::string InputText() = 0;       // 编辑框1
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
};

}  // namespace zevrin
