// The data and cache directories: set by the start export, read from any thread without a lock
// (every settings read forms its path here).
#include "config/paths.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "formats/gbk_text.h"

namespace zevrin {
namespace {

struct Directories {
  std::string data;
  std::string cache;
};

// Readers load the pointer; a replaced pair stays alive until unload, since a reader may still be
// copying it (one pair per start of the plug-in).
std::mutex g_set_mutex;
std::vector<std::unique_ptr<const Directories>> g_all;
std::atomic<const Directories*> g_current{nullptr};

const Directories& Current() {
  static const Directories empty;
  const Directories* d = g_current.load(std::memory_order_acquire);
  return d ? *d : empty;
}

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
  std::lock_guard<std::mutex> lock(g_set_mutex);
  g_all.push_back(std::make_unique<const Directories>(Directories{std::move(d), std::move(cache)}));
  g_current.store(g_all.back().get(), std::memory_order_release);
}

std::string DataDirectory() { return Current().data; }

std::string CacheDirectory() { return Current().cache; }

std::string SettingPath(std::string_view file_name) {
  const std::string& dir = Current().data;
  std::string path;
  path.reserve(dir.size() + file_name.size());
  path.append(dir);
  path.append(file_name);
  return path;
}

}  // namespace zevrin
