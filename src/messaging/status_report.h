// The run-status report answered to "运行状态" in groups and in private chats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zevrin {

// The report text; reads its settings anew at every call and changes nothing.
std::string StatusReport();

// Days, hours, minutes and seconds, each only when not zero ("1时2分5秒"); 0 gives the empty text.
std::string FormatUptime(std::int64_t seconds);

// Every character but the last four becomes "*"; four characters or fewer stay as they are.
std::string MaskForReport(std::string_view gbk);

}  // namespace zevrin
