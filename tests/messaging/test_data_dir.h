// A fresh data directory per test, made the process's DataDirectory and removed afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/paths.h"
#include "formats/codec.h"

namespace zevrin::testing {

class TestDataDir {
 public:
  TestDataDir() {
    static std::atomic<int> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("zevrin-msg-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
    // ASCII only, so the text is the same in GBK and in the file system's encoding.
    text_ = path_.generic_string() + "/";
    SetDataDirectory(text_);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(CacheDirectory())), ignored);
  }
  ~TestDataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestDataDir(const TestDataDir&) = delete;
  TestDataDir& operator=(const TestDataDir&) = delete;

  const std::string& text() const { return text_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string text_;
};

}  // namespace zevrin::testing
