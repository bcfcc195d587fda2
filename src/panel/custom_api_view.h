// What the 自定义API page shows and asks for, as its presenter sees it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

class CustomApiView {
 public:
  enum class Field { kCommand, kUrl, kParams, kDebugReply, kContent };
  virtual ~CustomApiView() = default;
  virtual void SetCommandNames(const std::vector<std::string>& names) = 0;  // 列表框_自定义API列表
  virtual int SelectedCommand() = 0;                                         // -1: none
  virtual std::string Text(Field field) = 0;
  virtual void SetText(Field field, std::string_view text) = 0;
  // 组合框_自定义API_提交方式 ("GET", "POST") and 组合框_自定义PAI_发送类型 ("文本", "图片", "视频").
  virtual void SelectMethod(int index) = 0;
  virtual std::string MethodText() = 0;  // the selected item's text; empty when none
  virtual void SelectSendType(int index) = 0;
  virtual std::string SendTypeText() = 0;
  // The pop-up menu at the mouse position; the chosen item's index, -1 when dismissed.
  virtual int ShowMenu(const std::vector<std::string>& items) = 0;
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
  // Runs `work` to its end; the window keeps painting meanwhile and takes no input.
  virtual void RunBlocking(const std::function<void()>& work) = 0;
};

}  // namespace zevrin
