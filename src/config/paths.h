// The data directory the host names, the cache directory below it, and setting paths (all GBK).
#pragma once

#include <string>
#include <string_view>

namespace zevrin {

void SetDataDirectory(std::string_view dir);  // _AppStart; also sets the cache directory text
std::string DataDirectory();
std::string CacheDirectory();                  // DataDirectory + "缓存/"
std::string SettingPath(std::string_view file_name);  // DataDirectory + file name

}  // namespace zevrin
