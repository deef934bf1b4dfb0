// Runs with FRAMEWRIGHT_TRACE_LEVEL and FRAMEWRIGHT_TRACE_FILE removed by the CTest registration.
#include "core/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TraceOffTest, NothingIsEnabledWithoutTheVariables) {
  ASSERT_EQ(std::getenv("FRAMEWRIGHT_TRACE_FILE"), nullptr)
      << "run through CTest, which removes the trace environment";
  for (int level = 0; level <= 3; ++level) EXPECT_FALSE(TraceEnabled(level)) << level;
}

}  // namespace
