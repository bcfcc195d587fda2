// The refused-write message of the panel's pages, and the check of a one-line value.
#include "panel/save_failure.h"

#include "config/ini_store.h"
#include "config/paths.h"

namespace zevrin {

std::string SaveFailedText(std::string_view path, std::string_view reason) {
  std::string text = "无法写入文件：";
  text.append(path);
  text += "\r\n原因：";
  // An empty reason is replaced so that the line never ends blank.
  text.append(reason.empty() ? std::string_view("未知") : reason);
  text += "\r\n\r\n这次修改没有保存，界面上的内容保持不变。";
  return text;
}

// Call it right after the failed write: the reason is whatever LastIniFailure holds at that
// moment.
std::string SettingSaveFailedText(std::string_view file) {
  return SaveFailedText(SettingPath(file), LastIniFailure());
}

bool HasControlCharacter(std::string_view s) {
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

}  // namespace zevrin
