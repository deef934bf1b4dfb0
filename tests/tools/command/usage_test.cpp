// Help and usage errors of the command and its subcommands.
#include "command_runner.h"

namespace {

using fwtest::CommandResult;
using fwtest::CommandTest;

class UsageTest : public CommandTest {};

// Help, whether asked by an option, by the help command or by -h after statements, exits 0 with
// empty standard error; only the first usage line is compared.
TEST_F(UsageTest, HelpOfEveryCommandGoesToStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  } cases[] = {
      {{"--help"}, "Usage: framewright [--object PROGID] COMMAND [ARGUMENTS]"},
      {{"-h"}, "Usage: framewright [--object PROGID] COMMAND [ARGUMENTS]"},
      {{"help"}, "Usage: framewright [--object PROGID] COMMAND [ARGUMENTS]"},
      {{"run", "--help"},
       "Usage: framewright run [--object PROGID] [-f FILE] [-o FILE] STATEMENT..."},
      {{"run", "Width", "-h"},
       "Usage: framewright run [--object PROGID] [-f FILE] [-o FILE] STATEMENT..."},
      {{"help", "run"},
       "Usage: framewright run [--object PROGID] [-f FILE] [-o FILE] STATEMENT..."},
      {{"describe", "--help"}, "Usage: framewright describe [PROGID]"},
      {{"register", "--help"}, "Usage: framewright register [MODULE]"},
      {{"unregister", "--help"}, "Usage: framewright unregister [MODULE]"},
      {{"serve", "--decode-lzw", "--help"},
       "Usage: framewright serve --root DIR [--listen HOST:PORT] [--workers N] [OPTION...]"},
  };
  // The "run Width -h" case shows help wins over statements, and "serve --decode-lzw --help" shows
  // it wins before the missing --root is reported.
  for (const Case& c : cases) {
    const CommandResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 0) << c.arguments[0];
    EXPECT_EQ(result.err, "") << c.arguments[0];
    EXPECT_EQ(fwtest::Lines(result.out).at(0), c.firstLine) << c.arguments[0];
  }
  // Asking for help creates nothing.
  EXPECT_FALSE(std::filesystem::exists(UserRegistry()));
  // Neither registry file may exist after any of these help calls.
  EXPECT_FALSE(std::filesystem::exists(PrivateRegistry()));
}

// Each usage error exits 2 and writes exactly two lines to standard error: the message, then a
// hint that begins "Try 'framewright".
TEST_F(UsageTest, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "framewright: no command given"},
      {{"frobnicate"}, "framewright: unknown command 'frobnicate'"},
      {{"--bogus", "run", "Width"}, "framewright: unknown option '--bogus'"},
      {{"info"}, "framewright info: no files given"},
      {{"info", "--xml", "a.mp3"}, "framewright info: unknown option '--xml'"},
      {{"run"}, "framewright run: no statements given"},
      {{"run", "--bogus", "Width"}, "framewright run: unknown option '--bogus'"},
      {{"run", "Width", "-f"}, "framewright run: -f needs a value"},
      {{"run", "-o", "a.jpg", "-o", "b.jpg", "Width"}, "framewright run: -o is given twice"},
      {{"run", "--object=", "Width"}, "framewright run: --object needs a ProgID"},
      {{"describe", "A.B", "C.D"}, "framewright describe: more than one ProgID given"},
      {{"describe", "-x"}, "framewright describe: unknown option '-x'"},
      {{"register", "a.so", "b.so"}, "framewright register: more than one module given"},
      {{"--object", "A.B", "register"},
       "framewright register: --object does not apply to register"},
      {{"serve", "--decode-lzw"}, "framewright serve: --root is required"},
      {{"serve", "--root", "pictures", "--decode-lzw=1"},
       "framewright serve: unknown argument '--decode-lzw=1'"},
      {{"serve", "--root", "pictures", "--max-memory", "1G"},
       "framewright serve: --max-memory takes a number of bytes from 1 to 281474976710656, not "
       "'1G'"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Run(c.arguments);
    // An empty argument vector has no first word, so its failures are labelled "(none)".
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_EQ(result.out, "") << what;
    const std::vector<std::string> lines = fwtest::Lines(result.err);
    // A wrong line count ends the whole test, since lines[0] and lines[1] are read right after.
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0], c.message);
    EXPECT_EQ(lines[1].rfind("Try 'framewright", 0), 0u) << lines[1];
  }
  // The repeated -o is refused before a.jpg is created.
  EXPECT_FALSE(std::filesystem::exists(Path("a.jpg")));
}

}  // namespace
