// A fresh data directory per test under the build tree, set as the process's DataDirectory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "config/paths.h"
#include "formats/codec.h"

namespace zevrin::testing {

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::string("config_test_data/") + info->test_suite_name() + "_" + info->name() + "/";
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::create_directories(dir_);
    SetDataDirectory(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    SetDataDirectory("");
  }
  // Writes a file of the data directory byte for byte (ASCII or GBK-free names on the test side).
  void WriteRaw(const std::string& gbk_name_as_path, std::string_view bytes) {
    std::ofstream f(std::filesystem::u8path(GbkToUtf8(dir_) + GbkToUtf8(gbk_name_as_path)), std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadRaw(const std::string& gbk_name) {
    std::ifstream f(std::filesystem::u8path(GbkToUtf8(dir_) + GbkToUtf8(gbk_name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::string dir_;
};

}  // namespace zevrin::testing
