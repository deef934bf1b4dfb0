/*
 * Parses one line of the statement language into a Statement. A line is a member name followed by
 * nothing (read), by '=' and one value (assign), or by a blank and comma-separated values (call).
 * ParseStatement first refuses text that is not valid UTF-8, then a fresh Parser walks the line
 * once with a single position that each helper advances past what it consumed. Values are
 * double-quoted text with doubled quotes, &H hexadecimal, decimal numbers, and True or False; a
 * single quote outside text starts a comment that runs to the end. SplitLines cuts a script into
 * such lines, and the builder functions make statements without parsing.
 */
#include "statement.h"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include "core/ascii_case.h"
#include "core/utf.h"

namespace fw::command {
namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Only space and tab separate; other whitespace, such as a form feed, is reported as an unexpected
// character.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A character for a message: printable ASCII as it is, anything else by its code.
std::string Shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Only 0x20 to 0x7E are shown quoted; a tab, for example, becomes "byte 0x09".
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// Digits with at most one point, then an optional exponent; at least one digit before the
// exponent. The sign, if any, has been taken off already.
bool IsDecimalNumber(std::string_view token, bool& integral) {
  size_t i = 0;
  size_t digits = 0;
  while (i < token.size() && IsDigit(token[i])) ++i, ++digits;
  integral = true;
  if (i < token.size() && token[i] == '.') {
    integral = false;
    ++i;
    while (i < token.size() && IsDigit(token[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  // An exponent makes the token non-integral even when its value is whole, so "1e3" becomes the
  // Double 1000, not an Integer.
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    integral = false;
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < token.size() && IsDigit(token[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  // Anything left over, such as the 'x' of "1x", refuses the whole token.
  return i == token.size();
}

// Holds a view of the line, not a copy, so the text must outlive the Parser; ParseStatement makes
// one per line.
class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  ParseOutcome Parse(Statement& statement, std::string& error) {
    SkipBlanks();
    // A blank line, or one holding only a comment, is Empty rather than an error, so callers can
    // skip it.
    if (AtEnd()) return ParseOutcome::Empty;
    if (!IsLetter(m_text[m_pos])) {
      error = "a statement starts with a member name, not " + Shown(m_text[m_pos]);
      return ParseOutcome::Error;
    }
    const size_t start = m_pos;
    while (m_pos < m_text.size() &&
           (IsLetter(m_text[m_pos]) || IsDigit(m_text[m_pos]) || m_text[m_pos] == '_')) {
      ++m_pos;
    }
    statement.name = std::string(m_text.substr(start, m_pos - start));
    // Values are cleared so that a Statement reused from an earlier line carries no old arguments;
    // kind is set on every successful path.
    statement.values.clear();
    // Remembering where the name ended tells "Foo 1" from "Foo(1)": call values need at least one
    // blank first, while '=' may follow directly, as in "Width=3".
    const size_t afterName = m_pos;
    SkipBlanks();
    if (AtEnd()) {
      statement.kind = StatementKind::Read;
      return ParseOutcome::Statement;
    }
    if (m_text[m_pos] == '=') {
      ++m_pos;
      SkipBlanks();
      if (AtEnd()) {
        error = "a value is missing after '='";
        return ParseOutcome::Error;
      }
      Value value;
      if (!ParseValue(value, error)) return ParseOutcome::Error;
      statement.values.push_back(std::move(value));
      SkipBlanks();
      if (!AtEnd()) {
        // An assignment takes exactly one value, so "Width = 3, 4" stops at the comma.
        error = "unexpected " + Shown(m_text[m_pos]) + " after the value (a property takes one)";
        return ParseOutcome::Error;
      }
      statement.kind = StatementKind::Assign;
      return ParseOutcome::Statement;
    }
    if (m_pos == afterName) {
      error = "unexpected " + Shown(m_text[m_pos]) + " after the name " + statement.name +
              " (arguments follow it after a blank, without parentheses)";
      return ParseOutcome::Error;
    }
    // Each pass reads one value and then requires a ',' or the end; a trailing comma, as in "Add
    // 1,", is refused instead of passing an empty argument.
    for (;;) {
      Value value;
      if (!ParseValue(value, error)) return ParseOutcome::Error;
      statement.values.push_back(std::move(value));
      SkipBlanks();
      if (AtEnd()) break;
      if (m_text[m_pos] != ',') {
        error = "expected ',' between values, found " + Shown(m_text[m_pos]);
        return ParseOutcome::Error;
      }
      ++m_pos;
      SkipBlanks();
      if (AtEnd()) {
        error = "a value is missing after ','";
        return ParseOutcome::Error;
      }
    }
    statement.kind = StatementKind::Call;
    return ParseOutcome::Statement;
  }

 private:
  void SkipBlanks() {
    while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
  }

  // The end of the statement, or a comment, which runs to the end.
  bool AtEnd() const { return m_pos >= m_text.size() || m_text[m_pos] == '\''; }

  // Unquoted values end at a blank, a comma, a comment or the end; the whole run is the token,
  // so "12abc" is refused as one malformed number instead of being read as 12 and "abc".
  std::string_view Token() {
    const size_t start = m_pos;
    while (m_pos < m_text.size() && !IsBlank(m_text[m_pos]) && m_text[m_pos] != ',' &&
           m_text[m_pos] != '\'') {
      ++m_pos;
    }
    return m_text.substr(start, m_pos - start);
  }

  bool ParseValue(Value& value, std::string& error) {
    // Every caller has checked AtEnd first, so m_pos indexes a real character here.
    const char first = m_text[m_pos];
    if (first == '"') return ParseText(value, error);
    // Without this check ',' would make an empty token, as in "Add ,1".
    if (first == '=' || first == ',') {
      error = "expected a value, found " + Shown(first);
      return false;
    }
    const std::string_view token = Token();
    // The token keeps its '&', so ParseHex sees "&H1F" whole.
    if (first == '&') return ParseHex(token, value, error);
    // A point or a sign starts a number too: ".5", "-3", "+2.5e1".
    if (IsDigit(first) || first == '.' || first == '+' || first == '-') {
      return ParseNumber(token, value, error);
    }
    // True and False are matched in any letter case, e.g. "TRUE" or "false".
    if (EqualsIgnoringAsciiCase(token, "True") || EqualsIgnoringAsciiCase(token, "False")) {
      value.kind = Value::Kind::Boolean;
      value.boolean = EqualsIgnoringAsciiCase(token, "True");
      return true;
    }
    if (IsLetter(first)) {
      error = "unknown value " + std::string(token) + " (text is written in double quotes)";
    } else {
      error = "expected a value, found " + Shown(first);
    }
    return false;
  }

  bool ParseText(Value& value, std::string& error) {
    // The opening position is kept only for the message; columns count bytes from 1.
    const size_t opening = m_pos++;
    std::string text;
    for (;;) {
      if (m_pos >= m_text.size()) {
        error =
            "the quoted text starting at column " + std::to_string(opening + 1) + " is not closed";
        return false;
      }
      const char c = m_text[m_pos++];
      if (c != '"') {
        text.push_back(c);
        continue;
      }
      // A doubled quote inside the text stands for one quote, so "say ""hi""" gives: say "hi".
      if (m_pos < m_text.size() && m_text[m_pos] == '"') {
        text.push_back('"');
        ++m_pos;
        continue;
      }
      break;
    }
    // Closing quote: what follows must end the value, so that "a"b is not taken for two.
    if (m_pos < m_text.size() && !IsBlank(m_text[m_pos]) && m_text[m_pos] != ',' &&
        m_text[m_pos] != '\'') {
      error = "unexpected " + Shown(m_text[m_pos]) + " right after the closing quote";
      return false;
    }
    // The text becomes the UTF-16 that Value holds; a null result is reported as invalid UTF-8.
    std::optional<std::u16string> wide = Utf16FromUtf8Strict(text);
    if (!wide) {
      error = "the quoted text is not valid UTF-8";
      return false;
    }
    value.kind = Value::Kind::Text;
    value.text = std::move(*wide);
    return true;
  }

  static bool ParseHex(std::string_view token, Value& value, std::string& error) {
    // At least one digit must follow "&H" or "&h", so "&H" alone and "&X1" are refused.
    if (token.size() < 3 || (token[1] != 'H' && token[1] != 'h')) {
      error = "malformed hexadecimal number " + std::string(token) + " (write &H and the digits)";
      return false;
    }
    const std::string_view digits = token.substr(2);
    for (const char c : digits) {
      if (!IsHexDigit(c)) {
        error = "malformed hexadecimal number " + std::string(token);
        return false;
      }
    }
    // Leading zeros are skipped before counting, so "&H000000FF" fits while nine significant
    // digits do not. All zeros leave an empty range, and bits stays 0.
    size_t significant = digits.find_first_not_of('0');
    if (significant == std::string_view::npos) significant = digits.size();
    if (digits.size() - significant > 8) {
      error = "hexadecimal number " + std::string(token) + " does not fit in 32 bits";
      return false;
    }
    uint32_t bits = 0;
    std::from_chars(digits.data() + significant, digits.data() + digits.size(), bits, 16);
    value.kind = Value::Kind::Integer;
    // The 32 bits are reinterpreted as signed: "&HFFFFFFFF" gives -1, and "&H80000000" gives the
    // int32 minimum.
    value.integer = static_cast<int32_t>(bits);
    return true;
  }

  static bool ParseNumber(std::string_view token, Value& value, std::string& error) {
    std::string_view body = token;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
      negative = body.front() == '-';
      body.remove_prefix(1);
    }
    bool integral = true;
    if (!IsDecimalNumber(body, integral)) {
      error = "malformed number " + std::string(token);
      return false;
    }
    // from_chars reads no '+', and a '-' only right before the digits.
    std::string text = negative ? "-" + std::string(body) : std::string(body);
    // A whole token that fits in 32 bits becomes an Integer; "3000000000" falls through and
    // becomes a Double, as does anything with a point or an exponent.
    if (integral) {
      int64_t whole = 0;
      // A digit run too long even for int64_t fails here too and also falls through to the double
      // reading.
      const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), whole);
      if (problem == std::errc() && end == text.data() + text.size() &&
          whole >= std::numeric_limits<int32_t>::min() &&
          whole <= std::numeric_limits<int32_t>::max()) {
        value.kind = Value::Kind::Integer;
        value.integer = static_cast<int32_t>(whole);
        return true;
      }
    }
    double number = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The form was already checked, so only a range error reaches here: "1e400" is refused rather
    // than becoming infinity.
    if (problem != std::errc() || end != text.data() + text.size()) {
      error = "number " + std::string(token) + " is out of range";
      return false;
    }
    value.kind = Value::Kind::Double;
    value.number = number;
    return true;
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

}  // namespace

ParseOutcome ParseStatement(std::string_view text, Statement& statement, std::string& error) {
  // Checking the whole line up front refuses bytes that are not UTF-8 anywhere, the comment
  // included, before parsing starts.
  if (!Utf16FromUtf8Strict(text)) {
    error = "the statement is not valid UTF-8";
    return ParseOutcome::Error;
  }
  return Parser(text).Parse(statement, error);
}

// Splits at '\n' and drops one '\r' before it, so CRLF scripts read like LF ones; the views point
// into `text`, which must outlive them. A final newline adds no empty line: "a\nb\n" gives two
// lines, while "a\n\nb" keeps the empty middle one, and empty text gives none.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// These builders make values and statements in code rather than by parsing, setting the same
// fields that Parse sets.
Value TextValue(std::u16string text) {
  Value value;
  value.kind = Value::Kind::Text;
  value.text = std::move(text);
  return value;
}

Value IntegerValue(int32_t number) {
  Value value;
  value.kind = Value::Kind::Integer;
  value.integer = number;
  return value;
}

Value BooleanValue(bool flag) {
  Value value;
  value.kind = Value::Kind::Boolean;
  value.boolean = flag;
  return value;
}

Statement CallStatement(std::string member, std::vector<Value> values) {
  Statement call;
  call.name = std::move(member);
  call.kind = StatementKind::Call;
  call.values = std::move(values);
  return call;
}

// An assignment holds exactly one value, as Parse produces for '='.
Statement AssignStatement(std::string member, Value value) {
  Statement assignment;
  assignment.name = std::move(member);
  assignment.kind = StatementKind::Assign;
  assignment.values.push_back(std::move(value));
  return assignment;
}

}  // namespace fw::command
