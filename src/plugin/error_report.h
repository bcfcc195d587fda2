// The report of internal faults: a message box naming the plug-in, then the end of the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zevrin {

// The plug-in name as registered (kept by 初始化).
void SetAppName(std::string_view name);
std::string AppName();

// The title and text of the fault box.
std::string ErrorReportTitle();
std::string ErrorReportText(std::int32_t code, std::string_view text);

// Shows the fault and ends the process with exit code -1; does not return.
[[noreturn]] void ErrorReport(std::int32_t code, std::string_view text);

}  // namespace zevrin
