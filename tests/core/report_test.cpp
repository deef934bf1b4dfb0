/*
 * ReportFailure and ReportFailureF must throw a CTextException whose text is the message wrapped
 * as "Decoder error: " plus the message plus a newline. They must also write the bare message, its
 * code and its detail to the last-error record. Each test seeds the record with stale values
 * first, so a match shows the report overwrote them.
 */
#include "core/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/last_error.h"
#include "core/text_exception.h"

namespace {

// Runs a failing report and returns what it threw.
CTextException Thrown(const std::function<void()>& report) {
  try {
    report();
  } catch (const CTextException& error) {
    return error;
  }
  ADD_FAILURE() << "nothing was thrown";
  // Gives the helper a value to return after recording the failure, so the caller's checks still
  // run.
  return CTextException(0, "");
}

TEST(ReportTest, ThrowsFormattedTextAndRecordsBareText) {
  struct Case {
    int32_t code;
    const char* text;
    intptr_t detail;
  };
  const Case cases[] = {
      {4, "Bad header.", 17},
      {1, "100% of %s is damaged", 0},  // the text is not a format
      {13, "", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Code and detail of 99 match no case, so the stale text and numbers cannot pass by chance.
    SetLastError(99, 99, "stale");
    const CTextException error = Thrown([&] { ReportFailure(c.code, c.text, c.detail); });
    EXPECT_EQ(error.GetCode(), c.code);
    EXPECT_EQ(std::string(error.GetText()), std::string("Decoder error: ") + c.text + "\n");
    EXPECT_EQ(LastError().code, c.code);
    EXPECT_EQ(LastError().detail, c.detail);
    EXPECT_STREQ(LastError().text, c.text);
  }
}

TEST(ReportTest, DetailDefaultsToZero) {
  SetLastError(99, 99, "stale");
  // Detail left out, so the record must show 0 in place of the stale 99.
  Thrown([] { ReportFailure(2, "Unknown."); });
  EXPECT_EQ(LastError().detail, 0);
}

TEST(ReportTest, FormattedReport) {
  SetLastError(99, 99, "stale");
  const CTextException error =
      Thrown([] { ReportFailureF(11, "Row %d of %s is missing (%.1f%%).", 3, "image", 12.5); });
  EXPECT_EQ(error.GetCode(), 11);
  EXPECT_STREQ(error.GetText(), "Decoder error: Row 3 of image is missing (12.5%).\n");
  EXPECT_EQ(LastError().code, 11);
  EXPECT_EQ(LastError().detail, 0);
  // The record holds the formatted message without the prefix or the trailing newline.
  EXPECT_STREQ(LastError().text, "Row 3 of image is missing (12.5%).");
}

}  // namespace
