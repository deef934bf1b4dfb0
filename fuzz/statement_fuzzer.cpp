// The statement grammar of `framewright run` on arbitrary text: the whole input as one statement
// (a command-line argument) and each of its lines (a statement file). A statement that parses is
// written back in the grammar and must parse to the same statement; a refusal must say why.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/utf.h"
#include "fuzz_base.h"
#include "statement.h"

namespace {

using fw::command::ParseOutcome;
using fw::command::ParseStatement;
using fw::command::Statement;
using fw::command::StatementKind;
using fw::command::Value;

// Statement files are short; a line beyond this is parsed as a whole only.
constexpr size_t kMaxLines = 64;

// Writes a parsed value back as the grammar's literal so CheckStatement can parse it again. For
// example, the integer 42 becomes 42, the double 2 becomes 2.0, true becomes True, and the text
// a"b becomes "a""b".
std::string ValueText(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Integer:
      return std::to_string(value.integer);
    case Value::Kind::Double: {
      // The shortest form that reads back to the same double; a point keeps a whole number
      // from reading back as an integer.
      char buffer[64];
      const auto [end, problem] = std::to_chars(buffer, buffer + sizeof buffer, value.number);
      fuzz::Require(problem == std::errc(), "a parsed double cannot be printed");
      std::string text(buffer, end);
      // to_chars gives 3 for the double 3, so ".0" makes it 3.0; 0.5 and 1e+20 already hold a
      // point or an exponent and stay as printed.
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return text;
    }
    case Value::Kind::Boolean:
      return value.boolean ? "True" : "False";
    case Value::Kind::Text: {
      std::string text = "\"";
      // The text is held as UTF-16 and written as UTF-8; each quote is doubled so that it cannot
      // close the literal early.
      for (const char c : fw::Utf8FromUtf16(value.text)) {
        text += c;
        if (c == '"') text += '"';
      }
      return text + "\"";
    }
  }
  // Reached only for a kind outside the four cases above, which is reported as a finding.
  fuzz::Fail("a value of no kind");
}

// Gives "Quality" for a read, "Quality = 80" for an assignment and "Resize 100, 50" for a call,
// with values separated by a comma and a space.
std::string StatementText(const Statement& statement) {
  std::string text = statement.name;
  if (statement.kind == StatementKind::Assign) text += " = ";
  if (statement.kind == StatementKind::Call) text += " ";
  for (size_t i = 0; i < statement.values.size(); ++i) {
    if (i > 0) text += ", ";
    text += ValueText(statement.values[i]);
  }
  return text;
}

// Doubles are compared by their bytes rather than with ==, so that 0.0 and -0.0 count as different
// and a NaN matches itself. A round trip must keep both the sign and the bits.
bool SameValue(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Integer:
      return a.integer == b.integer;
    case Value::Kind::Double:
      return std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
    case Value::Kind::Boolean:
      return a.boolean == b.boolean;
    case Value::Kind::Text:
      return a.text == b.text;
  }
  return false;
}

// ASCII ranges only, so the answer does not depend on the locale the way isalpha's would.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameCharacter(char c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

// Checks the shape of a statement that parsed: a name of a letter followed by letters, digits or
// underscores, and a value count that suits its kind. Then it writes the statement back with
// StatementText and requires the same name, kind and values from a second parse.
void CheckStatement(const Statement& statement) {
  const std::string& name = statement.name;
  fuzz::Require(!name.empty() && IsLetter(name[0]),
                "a statement's name does not start with a letter");
  for (const char c : name) {
    fuzz::Require(IsNameCharacter(c), "a statement's name holds a character names cannot");
  }
  switch (statement.kind) {
    case StatementKind::Read:
      fuzz::Require(statement.values.empty(), "a read has values");
      break;
    case StatementKind::Assign:
      fuzz::Require(statement.values.size() == 1, "an assignment has other than one value");
      break;
    case StatementKind::Call:
      // A call with no values would be written back as its name and a trailing space, with nothing
      // to tell it apart from a read.
      fuzz::Require(!statement.values.empty(), "a call parsed from text has no values");
      break;
  }

  const std::string written = StatementText(statement);
  Statement reread;
  std::string error;
  fuzz::Require(ParseStatement(written, reread, error) == ParseOutcome::Statement,
                "a parsed statement, written back, does not parse");
  // The value count is compared before the loop below, because the loop indexes reread.values with
  // the original's indices.
  fuzz::Require(reread.name == statement.name && reread.kind == statement.kind &&
                    reread.values.size() == statement.values.size(),
                "a parsed statement, written back, parses to another statement");
  for (size_t i = 0; i < statement.values.size(); ++i) {
    fuzz::Require(SameValue(reread.values[i], statement.values[i]),
                  "a parsed value, written back, parses to another value");
  }
}

// Only a refusal must carry a reason. An empty outcome has nothing to check.
void ParseOne(std::string_view text) {
  Statement statement;
  std::string error;
  switch (ParseStatement(text, statement, error)) {
    case ParseOutcome::Statement:
      CheckStatement(statement);
      break;
    case ParseOutcome::Error:
      fuzz::Require(!error.empty(), "a statement was refused without a reason");
      break;
    case ParseOutcome::Empty:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  return 0;
}

// Parses the whole input once as a single statement, then parses each line separately, so one
// input covers both the argument form and the file form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseOne(text);
  const auto lines = fw::command::SplitLines(text);
  // Lines beyond the first 64 are not parsed separately; they were already seen as part of the
  // whole input.
  for (size_t i = 0; i < lines.size() && i < kMaxLines; ++i) ParseOne(lines[i]);
  return 0;
}
