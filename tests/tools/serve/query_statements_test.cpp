// A picture request's query on its way to statements, without a module: the object's members
// come from a table here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "query_statements.h"
#include "request_target.h"

namespace {

using fw::command::MemberKind;
using fw::command::ParameterStatement;
using fw::command::PictureQuery;
using fw::command::QueryRefusal;
using fw::command::ReadPictureQuery;
using fw::command::Statement;
using fw::command::StatementKind;
using fw::command::Value;

// LookUp answers the kind of member each name is: three methods, three properties, and Missing for
// every other name. Names are compared exactly, so any other case spelling is Missing.
// ParameterStatement uses this answer to decide between a call, an assignment and a read.
MemberKind LookUp(const std::string& name) {
  if (name == "Resize" || name == "TextOut" || name == "LoadFromFile") return MemberKind::Method;
  if (name == "Quality" || name == "Width" || name == "TimeLimit") return MemberKind::Property;
  return MemberKind::Missing;
}

// A method's value becomes the arguments of a call ("Resize 320, 240"), a property's value becomes
// an assignment ("Quality = 75"), and a property with an empty value becomes a read with no
// values. values holds the parsed arguments, so index 1 of "320, 240" is 240.
TEST(QueryStatementsTest, ParametersBecomeCallsAssignmentsAndReads) {
  Statement statement;
  QueryRefusal refusal;
  ASSERT_TRUE(ParameterStatement("Resize", "320, 240", LookUp, statement, refusal)) << refusal.text;
  EXPECT_EQ(statement.kind, StatementKind::Call);
  EXPECT_EQ(statement.text, "Resize 320, 240");
  ASSERT_EQ(statement.values.size(), 2u);
  EXPECT_EQ(statement.values[1].integer, 240);

  ASSERT_TRUE(ParameterStatement("Quality", "75", LookUp, statement, refusal)) << refusal.text;
  EXPECT_EQ(statement.kind, StatementKind::Assign);
  EXPECT_EQ(statement.text, "Quality = 75");

  ASSERT_TRUE(ParameterStatement("Width", "", LookUp, statement, refusal)) << refusal.text;
  EXPECT_EQ(statement.kind, StatementKind::Read);
  EXPECT_TRUE(statement.values.empty());

  // A comment after the arguments is the grammar's, as in a statement file.
  ASSERT_TRUE(ParameterStatement("Resize", "1,2 ' half", LookUp, statement, refusal));
  EXPECT_EQ(statement.kind, StatementKind::Call);
  EXPECT_EQ(statement.values.size(), 2u);
}

// Each refusal with the words that say why. The fixtures are requests the fuzzer found answered
// with a statement of another kind than the parameter asked for: a method's value that starts
// with '=' made an assignment to the method, and one that was only a comment dropped the
// arguments and called the method without them.
TEST(QueryStatementsTest, ParametersThatAreNoStatementOfTheirMemberAreRefused) {
  // reason is matched as a substring of refusal.text, so the message may carry the member name or
  // more words around it.
  struct Case {
    const char* name;
    const char* value;
    const char* reason;
  } cases[] = {
      {"Resize", "=320,240", "expected a value, found '='"},
      {"TextOut", "'Hello\"", "the value holds no arguments"},
      {"Resize", "  ", "the value holds no arguments"},
      {"Quality", "=5", "expected a value, found '='"},
      {"Quality", "'5", "a value is missing after '='"},
      {"Resize", "1;2", "malformed number"},
      {"Re size", "1", "is not a member name"},
      {"Resize 1", "", "is not a member name"},
      {"LoadFromFile", "\"/etc/passwd\"", "cannot be used in a request"},
      {"timelimit", "1", "cannot be used in a request"},
      {"Nothing", "1", "The object has no member Nothing"},
  };
  // A fresh Statement and QueryRefusal per case, so no earlier case's output can satisfy the
  // checks.
  for (const Case& c : cases) {
    Statement statement;
    QueryRefusal refusal;
    EXPECT_FALSE(ParameterStatement(c.name, c.value, LookUp, statement, refusal))
        << c.name << "=" << c.value;
    EXPECT_EQ(refusal.status, 400) << c.name << "=" << c.value;
    EXPECT_NE(refusal.text.find(c.reason), std::string::npos)
        << c.name << "=" << c.value << ": " << refusal.text;
  }
}

// Reads a file under FIXTURES_DIR's fuzz/serve_query folder in binary mode, so its bytes arrive as
// stored. A missing file fails the test through EXPECT_TRUE but still returns an empty string.
std::string Fixture(const std::string& name) {
  std::ifstream file(std::string(FIXTURES_DIR) + "/fuzz/serve_query/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Each fixture is a raw request target and takes the path a request takes: ParseRequestTarget,
// then ReadPictureQuery, which must accept it and yield exactly one parameter. Only
// ParameterStatement is expected to refuse it.
TEST(QueryStatementsTest, FuzzerFindingsAreRefused) {
  struct Case {
    const char* fixture;
    const char* reason;
  } cases[] = {
      {"method_value_with_equals", "expected a value, found '='"},
      {"method_value_only_a_comment", "the value holds no arguments"},
  };
  for (const Case& c : cases) {
    fw::command::RequestTarget target;
    ASSERT_EQ(ParseRequestTarget(Fixture(c.fixture), target), fw::command::TargetProblem::None);
    PictureQuery query;
    QueryRefusal refusal;
    ASSERT_TRUE(ReadPictureQuery(target.query, 32, query, refusal)) << refusal.text;
    ASSERT_EQ(query.parameters.size(), 1u) << c.fixture;
    Statement statement;
    EXPECT_FALSE(ParameterStatement(query.parameters[0].first, query.parameters[0].second, LookUp,
                                    statement, refusal))
        << c.fixture;
    EXPECT_NE(refusal.text.find(c.reason), std::string::npos) << c.fixture << ": " << refusal.text;
  }
}

// fit must open the query and appear once; a repeat is refused as not first. Its value must be
// WIDTHxHEIGHT with nonzero numbers, no leading zeros and no width as large as 16385.
TEST(QueryStatementsTest, FitIsTakenOnlyFirstAndWellFormed) {
  PictureQuery query;
  QueryRefusal refusal;
  ASSERT_TRUE(ReadPictureQuery("fit=160x120&Quality=75&Resize=3,4", 32, query, refusal));
  ASSERT_TRUE(query.fit.has_value());
  EXPECT_EQ(query.fit->width, 160);
  EXPECT_EQ(query.fit->height, 120);
  ASSERT_EQ(query.parameters.size(), 2u);
  EXPECT_EQ(query.parameters[1].second, "3,4");

  ASSERT_TRUE(ReadPictureQuery("Quality=75", 32, query, refusal));
  EXPECT_FALSE(query.fit.has_value());

  struct Case {
    const char* query;
    const char* reason;
  } cases[] = {
      {"Quality=75&fit=10x10", "fit must be the first parameter"},
      {"fit=0x10", "fit takes WIDTHxHEIGHT"},
      {"fit=010x10", "fit takes WIDTHxHEIGHT"},
      {"fit=16385x1", "fit takes WIDTHxHEIGHT"},
      {"fit=10", "fit takes WIDTHxHEIGHT"},
      {"fit=10x10&fit=10x10", "fit must be the first parameter"},
      {"Quality=%7", "malformed %-escape"},
      {"a&b&c", "at most 2 statements"},
  };
  for (const Case& c : cases) {
    // The limit here is 2, so the three parameters of "a&b&c" exceed it.
    EXPECT_FALSE(ReadPictureQuery(c.query, 2, query, refusal)) << c.query;
    EXPECT_NE(refusal.text.find(c.reason), std::string::npos) << c.query << ": " << refusal.text;
  }
}

}  // namespace
