/*
 * Checks ComposeErrorText, which turns an error code, a detail number and a reporter's text into
 * the message a user sees. Codes 1 to 11 give fixed sentences and ignore the detail and text. Code
 * 12 quotes the text and adds small details. The other tested codes start with a contact sentence;
 * some also get the text, a " (code.detail)" suffix or a system error description. Every result is
 * cut to 999 bytes.
 */
#include "core/compose_error_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The contact sentence that starts every result for codes outside 1 to 12.
const std::string kContact =
    "If you see this message, please contact us support@tessarine.example. ";

// strerrordesc_np is glibc's untranslated errno description. With the newline the composed text
// carries, the expected errno text does not depend on the locale.
std::string ErrnoMessage(int errnum) {
  return std::string(strerrordesc_np(errnum)) + "\n";
}

struct ComposeCase {
  int32_t code;
  int32_t detail;
  const char* text;
  std::string expected;
};

// The trace names the inputs, so a failure in a loop shows which case it was.
void ExpectComposed(const ComposeCase& c) {
  SCOPED_TRACE(testing::Message() << "code " << c.code << ", detail " << c.detail << ", text '"
                                  << c.text << "'");
  EXPECT_EQ(ComposeErrorText(c.code, c.detail, c.text), c.expected);
}

TEST(ComposeErrorTextTest, CodesOneToElevenGiveFixedTexts) {
  const char* const texts[] = {
      "Format is known but probably the file is damaged.",
      "Unknown file format.",
      "Path not found.",
      "File not found.",
      "Access denied.",
      "Format is known but not supported.",
      "Unexpected internal error. Probably the file is damaged.",
      "Couldn't recognize the file type.",
      "Maximum size for image was exceeded.",
      "Out of memory.",
      "End of file reached before end of image.",
  };
  // Each code runs twice, once with detail 0 and empty text and once with both set, to show that
  // neither changes the fixed sentence.
  for (int32_t code = 1; code <= 11; ++code) {
    const std::string expected = texts[code - 1];
    ExpectComposed({code, 0, "", expected});
    ExpectComposed({code, 42, "some reporter text", expected});
  }
}

TEST(ComposeErrorTextTest, CodeTwelveQuotesTheTextAndSmallDetails) {
  // A detail from 1 to 9999 is added inside the quotes as " (Code:n)". Details of 0, 10000 and
  // negatives are left out. An empty text still gets the suffix.
  const ComposeCase cases[] = {
      {12, 0, "abc", "Internal error message:'abc'"},
      {12, 5, "abc", "Internal error message:'abc (Code:5)'"},
      {12, 1, "abc", "Internal error message:'abc (Code:1)'"},
      {12, 9999, "abc", "Internal error message:'abc (Code:9999)'"},
      {12, 10000, "abc", "Internal error message:'abc'"},
      {12, -1, "abc", "Internal error message:'abc'"},
      {12, 3, "", "Internal error message:' (Code:3)'"},
  };
  for (const ComposeCase& c : cases) ExpectComposed(c);
}

TEST(ComposeErrorTextTest, OtherCodesAskToContactUs) {
  // In these cases "Error message(s): " appears only when the text is not empty. The "
  // (code.detail)" suffix appears for codes 13 to 9999 but not for 0, -5 or 10000. Code 13 appends
  // "The data is invalid.\n" right after the text with no space. A code of 1000 plus an errno
  // value adds that errno's description before the suffix.
  const ComposeCase cases[] = {
      {0, 0, "", kContact},
      {0, 4, "x", kContact + "Error message(s): x"},
      {-5, 3, "x", kContact + "Error message(s): x"},
      {10000, 0, "x", kContact + "Error message(s): x"},
      {13, 0, "Decoder error.",
       kContact + "Error message(s): Decoder error.The data is invalid.\n (13.0)"},
      {13, 4, "", kContact + "The data is invalid.\n (13.4)"},
      {500, 0, "t", kContact + "Error message(s): t (500.0)"},
      {14, 2, "", kContact + " (14.2)"},
      {9999, 1, "t", kContact + "Error message(s): t (9999.1)"},
      {1000 + ENOENT, 7, "t",
       kContact + "Error message(s): t" + ErrnoMessage(ENOENT) + " (" +
           std::to_string(1000 + ENOENT) + ".7)"},
      {1000 + EACCES, 0, "",
       kContact + ErrnoMessage(EACCES) + " (" + std::to_string(1000 + EACCES) + ".0)"},
  };
  for (const ComposeCase& c : cases) ExpectComposed(c);
}

// Lengths of 999 and 1000 sit on each side of the cut. The cut result is just the first 999 bytes
// of the full text, so the closing quote or the suffix can be lost.
TEST(ComposeErrorTextTest, LongResultsAreCutTo999Bytes) {
  const std::string detailed = "Internal error message:'";
  const std::string generic = kContact + "Error message(s): ";
  struct LongCase {
    int32_t code;
    std::string before;  // composition up to the text
    std::string after;   // composition after the text
    size_t fullLength;   // of the uncut composition
  };
  const LongCase cases[] = {
      {12, detailed, "'", 3000},
      {12, detailed, "'", 999},
      {12, detailed, "'", 1000},
      {13, generic, "The data is invalid.\n (13.0)", 3000},
      {13, generic, "The data is invalid.\n (13.0)", 1000},
      {0, generic, "", 3000},
  };
  for (const LongCase& c : cases) {
    std::string text;
    // Letters are added until the full length is reached. For example, code 12 with length 1000
    // has a 24-byte opening and a 1-byte closing quote, so the text grows to 975 letters.
    while (c.before.size() + text.size() + c.after.size() < c.fullLength)
      text += static_cast<char>('a' + text.size() % 26);
    const std::string full = c.before + text + c.after;
    SCOPED_TRACE(testing::Message() << "code " << c.code << ", uncut length " << full.size());
    const std::string composed = ComposeErrorText(c.code, 0, text.c_str());
    EXPECT_EQ(composed.size(), std::min<size_t>(full.size(), 999));
    EXPECT_EQ(composed, full.substr(0, 999));
  }
}

}  // namespace
