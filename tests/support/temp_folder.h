#pragma once

// A test fixture that owns an empty folder of its own for each test case, removed afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fwtest {

class TempFolderTest : public ::testing::Test {
 protected:
  // The folder's name carries the process and the case, so that cases run at once by CTest
  // never share one.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::temp_directory_path() /
            ("fw-" + std::string(info->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" +
             info->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Writes a file of the folder, replacing it; returns its path.
  std::string Write(const std::string& name, const std::string& contents) {
    const std::string path = (m_dir / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
  }

  std::filesystem::path m_dir;
};

}  // namespace fwtest
