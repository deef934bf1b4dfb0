/*
 * CTextException must keep its code and text. Copying and assignment must give the target a text
 * buffer of its own that outlives the source. Caught as std::exception, what() must give the same
 * text.
 */
#include "core/text_exception.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>

namespace {

TEST(TextExceptionTest, KeepsCodeAndText) {
  const CTextException error(7, "Bad row.");
  EXPECT_EQ(error.GetCode(), 7);
  EXPECT_STREQ(error.GetText(), "Bad row.");
}

TEST(TextExceptionTest, CopyOwnsAnIndependentText) {
  const CTextException original(4, "File not there.");
  auto copy = std::make_unique<CTextException>(original);
  EXPECT_EQ(copy->GetCode(), 4);
  EXPECT_STREQ(copy->GetText(), "File not there.");
  // Different pointers show the copy holds its own buffer. Destroying the copy must then leave the
  // original's text intact.
  EXPECT_NE(copy->GetText(), original.GetText());
  copy.reset();
  EXPECT_STREQ(original.GetText(), "File not there.");
}

TEST(TextExceptionTest, AssignmentOwnsAnIndependentText) {
  CTextException target(1, "first");
  // The source lives on the heap so that reset() can destroy it while the target's text is still
  // checked afterwards.
  auto source = std::make_unique<CTextException>(2, "second, longer text");
  target = *source;
  EXPECT_EQ(target.GetCode(), 2);
  EXPECT_STREQ(target.GetText(), "second, longer text");
  EXPECT_NE(target.GetText(), source->GetText());
  source.reset();
  EXPECT_STREQ(target.GetText(), "second, longer text");

  // Self-assignment through a reference must leave the code and the text unchanged.
  const CTextException& same = target;
  target = same;
  EXPECT_EQ(target.GetCode(), 2);
  EXPECT_STREQ(target.GetText(), "second, longer text");
}

TEST(TextExceptionTest, ThrownCopyKeepsTheText) {
  try {
    const CTextException local(11, "Early end.");
    // Throwing copies local, which is destroyed as the try block is left, so the caught object
    // must own its text.
    throw local;
  } catch (const CTextException& caught) {
    EXPECT_EQ(caught.GetCode(), 11);
    EXPECT_STREQ(caught.GetText(), "Early end.");
  }
}

// Code that knows only the standard exceptions still reads the text (anything else escapes
// the handler and fails the test).
TEST(TextExceptionTest, CaughtAsStandardExceptionGivesTheText) {
  try {
    throw CTextException(9, "Maximum size for image was exceeded.");
  } catch (const std::exception& caught) {
    EXPECT_STREQ(caught.what(), "Maximum size for image was exceeded.");
  }
}

}  // namespace
