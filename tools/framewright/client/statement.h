#pragma once

// The statements of `framewright run`, one per command-line argument or per line of a
// statement file:
//
//   Name                      read a property, or call a method without arguments
//   Name = Value              set a property
//   Name Value {, Value}      call a method
//   Value := number | "text" | True | False | &Hhex
//
// - Name: an ASCII letter, then letters, digits and '_'. Member names are matched by the object,
//   without regard to case.
// - number: [+-] digits [. digits] [e [+-] digits], or with the digits only after the point.
//   Without point or exponent it is a 32-bit integer when it fits and a double otherwise;
//   with either it is a double.
// - "text": everything up to the closing quote, with "" standing for one quote. No escapes.
// - True, False: in any case, the automation booleans.
// - &Hhex: one to eight hexadecimal digits, a 32-bit integer (&HFFFFFFFF is -1).
// - Blanks (spaces, tabs) separate the parts; one is needed between the name and the first
//   value of a call. Outside quoted text a ' starts a comment that runs to the end; a
//   statement that is blank or only a comment is skipped.
// - Anything else is an error, reported with what is wrong; nothing is guessed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw::command {

struct Value {
  enum class Kind { Integer, Double, Boolean, Text };
  Kind kind = Kind::Integer;
  int32_t integer = 0;
  double number = 0;
  bool boolean = false;
  std::u16string text;
};

enum class StatementKind { Read, Assign, Call };

struct Statement {
  std::string origin;  // where it was written, for messages: "statement 2", "edit.txt:7"
  std::string text;    // as written
  std::string name;
  StatementKind kind = StatementKind::Read;
  std::vector<Value> values;
};

// Statements the command makes itself, not parsed from text: a call with these values.
Value TextValue(std::u16string text);
Value IntegerValue(int32_t number);
Value BooleanValue(bool flag);
Statement CallStatement(std::string member, std::vector<Value> values = {});
Statement AssignStatement(std::string member, Value value);

enum class ParseOutcome { Statement, Empty, Error };

// Fills the name, kind and values of `statement`, or `error` with what is wrong.
ParseOutcome ParseStatement(std::string_view text, Statement& statement, std::string& error);

// The lines of a statement file: split at '\n', with a '\r' before it dropped, so files written
// on Windows read the same.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace fw::command
