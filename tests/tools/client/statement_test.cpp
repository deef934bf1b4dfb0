// The statement grammar and the printing of values, without a module.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "statement.h"
#include "value_text.h"

namespace {

using fw::command::ParseOutcome;
using fw::command::ParseStatement;
using fw::command::Statement;
using fw::command::StatementKind;
using fw::command::Value;

// Expects a full statement. Any other outcome is recorded as a test failure with the parser's
// error, but the statement is still returned so the caller's later checks run.
Statement Parsed(const std::string& text) {
  Statement statement;
  std::string error;
  EXPECT_EQ(ParseStatement(text, statement, error), ParseOutcome::Statement)
      << text << ": " << error;
  return statement;
}

// A name alone is a read, a name followed by '=' is an assignment, and a name followed by a blank
// and values is a call. Blanks and tabs around '=' and commas are skipped, and a trailing ' starts
// a comment.
TEST(StatementTest, KindsAndNames) {
  Statement s = Parsed("Width");
  EXPECT_EQ(s.kind, StatementKind::Read);
  EXPECT_EQ(s.name, "Width");
  EXPECT_TRUE(s.values.empty());

  s = Parsed("  Font_Name2 =\t\"x\"  ' set it");
  EXPECT_EQ(s.kind, StatementKind::Assign);
  EXPECT_EQ(s.name, "Font_Name2");
  ASSERT_EQ(s.values.size(), 1u);
  EXPECT_EQ(s.values[0].text, u"x");

  s = Parsed("Crop 1,2 ,  3\t, 4");
  EXPECT_EQ(s.kind, StatementKind::Call);
  ASSERT_EQ(s.values.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.values[i].kind, Value::Kind::Integer);
    EXPECT_EQ(s.values[i].integer, i + 1);
  }

  s = Parsed("Quality=5");
  EXPECT_EQ(s.kind, StatementKind::Assign);
  EXPECT_EQ(s.values.at(0).integer, 5);
}

// Decimal literals inside the int32 range stay Integer; anything outside it becomes a Double
// instead of failing, so 2147483648 is a Double. A dot or an exponent always gives a Double. &H
// literals are read as 32 unsigned bits and then taken as two's complement, so &H80000000 is the
// int32 minimum and &HFFFFFFFF is -1.
TEST(StatementTest, ValuesGetTheirTypes) {
  struct Case {
    const char* literal;
    Value::Kind kind;
    int32_t integer;
    double number;
  } cases[] = {
      {"0", Value::Kind::Integer, 0, 0},
      {"-7", Value::Kind::Integer, -7, 0},
      {"+7", Value::Kind::Integer, 7, 0},
      {"2147483647", Value::Kind::Integer, 2147483647, 0},
      {"-2147483648", Value::Kind::Integer, std::numeric_limits<int32_t>::min(), 0},
      {"2147483648", Value::Kind::Double, 0, 2147483648.0},
      {"-2147483649", Value::Kind::Double, 0, -2147483649.0},
      {"99999999999999999999", Value::Kind::Double, 0, 1e20},
      {"1.5", Value::Kind::Double, 0, 1.5},
      {"5.", Value::Kind::Double, 0, 5.0},
      {".25", Value::Kind::Double, 0, 0.25},
      {"-1e3", Value::Kind::Double, 0, -1000.0},
      {"2.5E-1", Value::Kind::Double, 0, 0.25},
      {"&H0", Value::Kind::Integer, 0, 0},
      {"&hff", Value::Kind::Integer, 255, 0},
      {"&H00FF0000", Value::Kind::Integer, 0xFF0000, 0},
      {"&H7FFFFFFF", Value::Kind::Integer, 0x7FFFFFFF, 0},
      {"&H80000000", Value::Kind::Integer, std::numeric_limits<int32_t>::min(), 0},
      {"&HFFFFFFFF", Value::Kind::Integer, -1, 0},
      {"&H000000001", Value::Kind::Integer, 1, 0},  // leading zeros do not count
  };
  for (const Case& c : cases) {
    // Each literal stands as the right side of an assignment, so only the value part is under
    // test.
    const Statement s = Parsed(std::string("X = ") + c.literal);
    ASSERT_EQ(s.values.size(), 1u) << c.literal;
    EXPECT_EQ(s.values[0].kind, c.kind) << c.literal;
    if (c.kind == Value::Kind::Integer) {
      EXPECT_EQ(s.values[0].integer, c.integer) << c.literal;
    } else {
      EXPECT_EQ(s.values[0].number, c.number) << c.literal;
    }
  }

  // True is matched in any letter case.
  for (const char* truth : {"True", "true", "TRUE", "tRuE"}) {
    const Statement s = Parsed(std::string("X = ") + truth);
    EXPECT_EQ(s.values.at(0).kind, Value::Kind::Boolean);
    EXPECT_TRUE(s.values.at(0).boolean) << truth;
  }
  const Statement no = Parsed("X = False");
  EXPECT_EQ(no.values.at(0).kind, Value::Kind::Boolean);
  EXPECT_FALSE(no.values.at(0).boolean);
}

// Inside double quotes a doubled quote is one quote character and nothing else is special. There
// are no backslash escapes, and neither an apostrophe nor a comma ends the text. The UTF-8 input
// comes back as UTF-16.
TEST(StatementTest, QuotedTextIsTakenLiterally) {
  struct Case {
    const char* statement;
    std::u16string text;
  } cases[] = {
      {"X = \"\"", u""},
      {"X = \"\"\"\"", u"\""},
      {"X = \"a \"\"quoted\"\" name\"", u"a \"quoted\" name"},
      {"X = \"it's ' not a comment\"", u"it's ' not a comment"},
      {"X = \"C:\\new\\table\"", u"C:\\new\\table"},  // no escapes
      {"X = \"tab\there\"", u"tab\there"},
      {"X = \"Grüße €𝄞\"", u"Grüße €𝄞"},
      {"X = \"a, b\"  ' c", u"a, b"},
  };
  for (const Case& c : cases) {
    const Statement s = Parsed(c.statement);
    ASSERT_EQ(s.values.size(), 1u) << c.statement;
    EXPECT_EQ(s.values[0].kind, Value::Kind::Text) << c.statement;
    EXPECT_TRUE(s.values[0].text == c.text) << c.statement;
  }
  // In a call, commas and doubled quotes inside the first argument stay part of its text, and the
  // list still splits into four values.
  const Statement call = Parsed("TextOut \"x, \"\"y\"\"\", 1, 2, True");
  ASSERT_EQ(call.values.size(), 4u);
  EXPECT_TRUE(call.values[0].text == u"x, \"y\"");
  EXPECT_EQ(call.values[3].kind, Value::Kind::Boolean);
}

// Blanks or a comment alone parse as Empty rather than as an error, even when the comment holds an
// unclosed quote.
TEST(StatementTest, BlankAndCommentOnlyStatementsAreEmpty) {
  for (const char* text : {"", "   ", "\t", "' comment", "   ' \"unclosed in a comment"}) {
    Statement s;
    std::string error;
    EXPECT_EQ(ParseStatement(text, s, error), ParseOutcome::Empty) << text;
  }
}

// Each message is compared word for word, so changing a message in the parser means changing it
// here too. Columns count from 1, so the quote right after "X = " is column 5. Invalid UTF-8
// anywhere rejects the whole statement.
TEST(StatementTest, MalformedStatementsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"1abc", "a statement starts with a member name, not '1'"},
      {"_x", "a statement starts with a member name, not '_'"},
      {"X =", "a value is missing after '='"},
      {"X = 1 2", "unexpected '2' after the value (a property takes one)"},
      {"X = 1, 2", "unexpected ',' after the value (a property takes one)"},
      {"X 1,", "a value is missing after ','"},
      {"X 1 2", "expected ',' between values, found '2'"},
      {"X ,1", "expected a value, found ','"},
      {"X = =", "expected a value, found '='"},
      {"X(1)",
       "unexpected '(' after the name X (arguments follow it after a blank, without "
       "parentheses)"},
      {"X = \"open", "the quoted text starting at column 5 is not closed"},
      {"X = \"a\"b", "unexpected 'b' right after the closing quote"},
      {"X = 12abc", "malformed number 12abc"},
      {"X = 1.2.3", "malformed number 1.2.3"},
      {"X = 1e", "malformed number 1e"},
      {"X = -", "malformed number -"},
      {"X = 1e999", "number 1e999 is out of range"},
      {"X = &H", "malformed hexadecimal number &H (write &H and the digits)"},
      {"X = &O17", "malformed hexadecimal number &O17 (write &H and the digits)"},
      {"X = &H1G", "malformed hexadecimal number &H1G"},
      {"X = &H100000000", "hexadecimal number &H100000000 does not fit in 32 bits"},
      {"X = Nothing", "unknown value Nothing (text is written in double quotes)"},
      {"X = \x01", "expected a value, found byte 0x01"},
      {"X = \"\xC3\x28\"", "the statement is not valid UTF-8"},
      {"X = \"\xED\xA0\x80\"", "the statement is not valid UTF-8"},  // a surrogate
      {"X = \"\xC0\xAF\"", "the statement is not valid UTF-8"},      // overlong
  };
  for (const Case& c : cases) {
    Statement s;
    std::string error;
    EXPECT_EQ(ParseStatement(c.text, s, error), ParseOutcome::Error) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// A line ends at each '\n', and one CR is dropped only when it sits right before it. A final
// newline adds no empty line, empty input gives no lines, and a last line without a newline still
// counts.
TEST(StatementTest, FileLinesEndAtNewlinesWithOrWithoutCarriageReturn) {
  const auto lines = fw::command::SplitLines("a\r\nb\n\nc\rd\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "b");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "c\rd");  // only a CR right before the line end is dropped
  EXPECT_TRUE(fw::command::SplitLines("").empty());
  EXPECT_EQ(fw::command::SplitLines("last").size(), 1u);
}

// Counts UTF-16 units up to the terminating zero. The test's BSTR points into a plain char16_t
// array, which has no stored length prefix.
uint32_t TerminatedLength(BSTR text) {
  return static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
}

// Booleans print as True or False, with any non-zero value true. Integers print in full, including
// the minimum of each width. A null dispatch prints as Nothing and VT_EMPTY as Empty.
TEST(ValueTextTest, ValuesArePrintedAsScriptsShowThem) {
  const auto text = [](VARIANT v) { return fw::command::ValueText(v, TerminatedLength); };
  VARIANT v{};
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  EXPECT_EQ(text(v), "True");
  v.boolVal = VARIANT_FALSE;
  EXPECT_EQ(text(v), "False");
  v.boolVal = 1;  // any non-zero value is true
  EXPECT_EQ(text(v), "True");

  // Zeroing the whole VARIANT clears the boolean's leftover bits before the integer cases reuse
  // it.
  v = VARIANT{};
  v.vt = VT_I2;
  v.iVal = -32768;
  EXPECT_EQ(text(v), "-32768");
  v.vt = VT_I4;
  v.lVal = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(text(v), "-2147483648");

  // Doubles print with just enough digits to read back the same value, so 1/3 gives sixteen
  // threes. They switch to exponent form below 1e-6 and from 1e21 on.
  struct Case {
    double value;
    const char* expected;
  } doubles[] = {
      {0.0, "0"},
      {-1.0, "-1"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {3e9, "3000000000"},
      {123456.5, "123456.5"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-07"},
      {-2.5e-3, "-0.0025"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  v.vt = VT_R8;
  for (const Case& c : doubles) {
    v.dblVal = c.value;
    EXPECT_EQ(text(v), c.expected) << c.value;
  }

  char16_t storage[] = u"Grüße";
  v.vt = VT_BSTR;
  v.bstrVal = storage;
  EXPECT_EQ(text(v), "Grüße");
  v.vt = VT_DISPATCH;
  v.pdispVal = nullptr;
  EXPECT_EQ(text(v), "Nothing");
  v.vt = VT_EMPTY;
  EXPECT_EQ(text(v), "Empty");
}

}  // namespace
