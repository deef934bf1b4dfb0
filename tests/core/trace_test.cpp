// Runs with FRAMEWRIGHT_TRACE_LEVEL=2 and FRAMEWRIGHT_TRACE_FILE set by the CTest registration.
#include "core/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/report.h"
#include "core/text_exception.h"

namespace {

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(TraceTest, LevelsUpToTheSettingAreEnabled) {
  EXPECT_TRUE(TraceEnabled(0));
  EXPECT_TRUE(TraceEnabled(1));
  EXPECT_TRUE(TraceEnabled(2));
  EXPECT_FALSE(TraceEnabled(3));
}

// The only case that writes the log, so that cases running in parallel do not share it.
TEST(TraceTest, AppendsMessagesUpToTheLevelUnchanged) {
  const char* path = std::getenv("FRAMEWRIGHT_TRACE_FILE");
  ASSERT_NE(path, nullptr) << "run through CTest, which sets the trace environment";
  std::filesystem::remove(path);

  Trace(0, "error %d\n", 1);
  Trace(3, "details are not written\n");
  Trace(1, "file %s\n", "a.bmp");
  Trace(2, "format: 100%%, no line break");
  Trace(2, "%s", "\tnext\r\n");
  EXPECT_THROW(ReportFailure(4, "Gone."), CTextException);

  EXPECT_EQ(ReadWholeFile(path),
            "error 1\nfile a.bmp\nformat: 100%, no line break\tnext\r\nDecoder error: Gone.\n");
}

}  // namespace
