// The 自定义API page: lists, edits, tries and deletes the custom commands of 自定义API.ini and keeps
// CustomCommandNames, which the group pipeline matches messages against.
#pragma once

#include <string>
#include <vector>

#include "panel/custom_api_view.h"

namespace zevrin {

// What 编辑框_自定义API_发送内容 holds at opening; "保存" stores an empty 发送内容 while it is unchanged.
extern const char kCustomApiHelpText[];

class CustomApiPresenter {
 public:
  explicit CustomApiPresenter(CustomApiView& view);

  // The panel's opening: the help text, the names, then the first items of the two lists.
  void Open();
  // Replaces CustomCommandNames with the file's sections and shows them.
  void LoadCustomCommandNames();
  void CommandSelected();
  void Save();         // "保存"
  void SendRequest();  // "发送请求"
  void RightClicked();

 private:
  CustomApiView& view_;
  std::vector<std::string> names_;  // as shown in the list box
};

}  // namespace zevrin
