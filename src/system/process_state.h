// Process-wide values set by the start export and read by the pipelines.
#pragma once

#include <cstdint>

namespace zevrin {

inline constexpr char kAppName[] = "ZevrinGPT";
inline constexpr char kPluginVersion[] = "1.1.6";

// Seconds since 1970 (UTC) of the last _AppStart; 0 before it ran.
void SetStartTime(std::int64_t unix_seconds);
std::int64_t StartTime();
std::int64_t NowUnixSeconds();

}  // namespace zevrin
