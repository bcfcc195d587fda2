// Process-wide values set by the start export and read by the pipelines.
#pragma once

#include <cstdint>

#include "system/build_info.h"  // kPluginVersion

namespace zevrin {

inline constexpr char kAppName[] = "ZevrinGPT";

// Seconds since 1970 (UTC) of the last _AppStart; 0 before it ran.
void SetStartTime(std::int64_t unix_seconds);
std::int64_t StartTime();
std::int64_t NowUnixSeconds();

}  // namespace zevrin
