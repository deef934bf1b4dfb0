#pragma once

// Names for the cases of the corpus tests, which check every file of a fixture folder.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace fwtest {

// A test name from a file name: every character other than a letter or digit becomes '_'.
inline std::string TestNameOf(std::string name) {
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// Names each case of a parameterised test after its `path`, for INSTANTIATE_TEST_SUITE_P.
template <typename Case>
std::string NameByPath(const ::testing::TestParamInfo<Case>& info) {
  return TestNameOf(info.param.path);
}

}  // namespace fwtest
