// The data and cache directories: set by the start export, read from any thread.
#include "config/paths.h"

#include <mutex>

#include "formats/gbk_text.h"

namespace zevrin {
namespace {

std::mutex g_mutex;
std::string g_data_directory;
std::string g_cache_directory;

// True when the text's last character (not a trail byte) is a path separator.
bool EndsWithSeparator(std::string_view dir) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < dir.size();) {
    last = i;
    i += (gbk::IsLeadByte(static_cast<unsigned char>(dir[i])) && i + 1 < dir.size()) ? 2 : 1;
  }
  if (last == std::string_view::npos || last + 1 != dir.size()) return false;
  return dir[last] == '\\' || dir[last] == '/';
}

}  // namespace

void SetDataDirectory(std::string_view dir) {
  std::string d(dir.substr(0, dir.find('\0')));
  // File names are appended directly, so a host text without its separator gets one.
  if (!d.empty() && !EndsWithSeparator(d)) d += gbk::Find(d, "\\") != std::string::npos ? "\\" : "/";
  std::string cache = d + "缓存/";
  std::lock_guard<std::mutex> lock(g_mutex);
  g_data_directory = std::move(d);
  g_cache_directory = std::move(cache);
}

std::string DataDirectory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_data_directory;
}

std::string CacheDirectory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_cache_directory;
}

std::string SettingPath(std::string_view file_name) { return DataDirectory() + std::string(file_name); }

}  // namespace zevrin
