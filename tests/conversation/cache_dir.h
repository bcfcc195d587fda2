// A fresh data directory with its cache folder for each test, removed afterwards.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "config/paths.h"
#include "formats/codec.h"

namespace zevrin::testing {

class CacheDirFixture {
 public:
  CacheDirFixture() {
    static std::atomic<int> counter{0};
    namespace fs = std::filesystem;
    root_ = fs::temp_directory_path() /
            fs::u8path("zevrin_talk_" + std::to_string(counter++) + "_" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root_ / fs::u8path(u8"缓存"));
    std::string dir = Utf8ToGbk(root_.u8string());
    dir.push_back('/');
    SetDataDirectory(dir);
  }
  ~CacheDirFixture() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // A GBK path as the file system sees it.
  static std::filesystem::path Native(const std::string& gbk) { return std::filesystem::u8path(GbkToUtf8(gbk)); }
  // Names of the files in the cache folder (UTF-8).
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ / std::filesystem::u8path(u8"缓存")))
      names.push_back(e.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace zevrin::testing
