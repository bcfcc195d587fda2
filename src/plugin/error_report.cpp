// Internal fault report.
#include "plugin/error_report.h"

#include <mutex>

#include "system/system.h"

namespace zevrin {
namespace {

// Guards the stored name: SetAppName writes and AppName copies under this lock, so a caller gets a
// string of its own and never a reference that another thread could change.
std::mutex g_name_mutex;
std::string& NameStore() {
  static std::string name;
  return name;
}

}  // namespace

void SetAppName(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_name_mutex);
  NameStore().assign(name.data(), name.size());
}

std::string AppName() {
  std::lock_guard<std::mutex> lock(g_name_mutex);
  return NameStore();
}

std::string ErrorReportTitle() { return "插件运行出错：" + AppName(); }

std::string ErrorReportText(std::int32_t code, std::string_view text) {
  std::string out = "插件[" + AppName() + "]运行时发生易类型错误\r\n\r\n错误代码：";
  out += std::to_string(code);
  out += "\r\n错误信息：\r\n";
  out.append(text.data(), text.size());
  return out;
}

// Title and text each take the name lock through AppName, so a caller must not hold it: std::mutex
// is not recursive.
void ErrorReport(std::int32_t code, std::string_view text) {
  constexpr int kExclamationOk = 48;
  sys::ShowMessageBox(ErrorReportTitle(), ErrorReportText(code, text), kExclamationOk);
  sys::ExitProcess(-1);
}

}  // namespace zevrin
