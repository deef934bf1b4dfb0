// framewright sign: prints signed targets, refuses what it cannot sign, and leaves libcrypto out
// of the command itself.
#include <spawn.h>
#include <sys/wait.h>

#include "command_runner.h"

namespace {

using fwtest::CommandResult;

// The MACs as OpenSSL's command computes them for the key "k3y-for-tests":
//   printf %s "$message" | openssl dgst -sha256 -hmac k3y-for-tests -binary |
//       basenc --base64url | tr -d '=\n'
// "/photos/cat.png"
const std::string kCat = "wQKQIbL-4E6xBcnfbU26gs9zronVl-33C3BwD6Gv6J8";
// "/photos/cat.png?Resize=320,240&Quality=80"
const std::string kCatResized = "LAyPjt9CpYXgftoEmyMcj14b7j6gHmM8EmWq7_LLqCw";

// Clears the key variable so that each test decides where the key comes from, and writes the key
// with a trailing newline; the expected MACs are for the key without it.
class SignCommandTest : public fwtest::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // An empty value must count as no key file, as the first usage-error case expects.
    m_environment["FRAMEWRIGHT_SIGNING_KEY_FILE"] = "";
    fwtest::WriteFile(Path("key"), "k3y-for-tests\n");
  }
};

TEST_F(SignCommandTest, PrintsEachTargetSigned) {
  const std::vector<std::string> targets = {"/photos/cat.png?Resize=320,240&Quality=80",
                                            "/photos/cat.png?sig=stale"};
  // One line per target, in the order given; the stale sig is replaced.
  const std::string expected = "/photos/cat.png?Resize=320,240&Quality=80&sig=" + kCatResized +
                               "\n/photos/cat.png?sig=" + kCat + "\n";
  std::vector<std::string> withOption = {"sign", "--key-file", Path("key")};
  withOption.insert(withOption.end(), targets.begin(), targets.end());
  std::vector<std::string> withEquals = {"sign", "--key-file=" + Path("key")};
  withEquals.insert(withEquals.end(), targets.begin(), targets.end());
  // Both option spellings must give identical output.
  for (const std::vector<std::string>& arguments : {withOption, withEquals}) {
    const CommandResult result = Run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected);
  }

  // The key file from the environment; --key-file, when given, wins over it.
  fwtest::WriteFile(Path("other-key"), "another key\n");
  // The variable alone supplies the key here.
  m_environment["FRAMEWRIGHT_SIGNING_KEY_FILE"] = Path("key");
  std::vector<std::string> fromEnvironment = {"sign"};
  fromEnvironment.insert(fromEnvironment.end(), targets.begin(), targets.end());
  const CommandResult environment = Run(fromEnvironment);
  EXPECT_EQ(environment.status, 0) << environment.err;
  EXPECT_EQ(environment.out, expected);
  // The variable now names a different key, so unchanged output shows that --key-file took
  // precedence.
  m_environment["FRAMEWRIGHT_SIGNING_KEY_FILE"] = Path("other-key");
  const CommandResult overridden = Run(withOption);
  EXPECT_EQ(overridden.status, 0) << overridden.err;
  EXPECT_EQ(overridden.out, expected);
}

TEST_F(SignCommandTest, HelpGoesToStandardOutput) {
  // --help, -h after a target, and "help sign" all print usage to stdout and exit 0.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"sign", "--help"}, {"sign", "/a.png", "-h"}, {"help", "sign"}}) {
    const CommandResult result = Run(arguments);
    EXPECT_EQ(result.status, 0) << arguments[0];
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fwtest::Lines(result.out).at(0),
              "Usage: framewright sign [--key-file FILE] TARGET...");
  }
}

// Usage errors exit 2 with nothing on stdout and exactly two stderr lines: the message, then the
// hint.
TEST_F(SignCommandTest, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"sign", "/photos/cat.png"},
       "framewright sign: no key file given (--key-file FILE or FRAMEWRIGHT_SIGNING_KEY_FILE)"},
      {{"sign", "--key-file", Path("key")}, "framewright sign: no targets given"},
      {{"sign", "--key-file"}, "framewright sign: --key-file needs a value"},
      {{"sign", "--key-file=", "/a.png"}, "framewright sign: --key-file needs a value"},
      {{"sign", "--key-file", Path("key"), "--key-file", Path("key"), "/a.png"},
       "framewright sign: --key-file is given twice"},
      {{"sign", "--key-file", Path("key"), "--bogus", "/a.png"},
       "framewright sign: unknown option '--bogus'"},
      {{"sign", "--key-file", Path("key"), "/a.png", "photos/cat.png"},
       "framewright sign: a target starts with '/', not 'photos/cat.png'"},
      {{"sign", "--key-file", Path("key"), "/my trips/cat.png"},
       "framewright sign: write the target '/my trips/cat.png' as it is sent: spaces, '#' and "
       "non-ASCII characters %-encoded"},
      {{"sign", "--key-file", Path("key"), "/café.png"},
       "framewright sign: write the target '/café.png' as it is sent: spaces, '#' and "
       "non-ASCII characters %-encoded"},
      {{"--object", "A.B", "sign", "--key-file", Path("key"), "/a.png"},
       "framewright sign: --object does not apply to sign"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    const std::vector<std::string> lines = fwtest::Lines(result.err);
    // ASSERT returns from the test, so lines[1] is never read from short output.
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0], c.message);
    EXPECT_EQ(lines[1], "Try 'framewright sign --help'.");
  }
}

// A key that cannot be used exits 1, with a "framewright: sign:" prefix and no hint line, unlike
// usage errors.
TEST_F(SignCommandTest, AKeyThatCannotBeReadFailsWithOne) {
  // A lone newline is stripped and leaves no key.
  fwtest::WriteFile(Path("empty"), "\n");
  struct Case {
    std::string keyFile;
    std::string message;
  } cases[] = {
      {Path("missing"), "framewright: sign: cannot read the signing key file " + Path("missing") +
                            ": No such file or directory"},
      {Path("empty"), "framewright: sign: the signing key file " + Path("empty") + " holds no key"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Run({"sign", "--key-file", c.keyFile, "/photos/cat.png"});
    EXPECT_EQ(result.status, 1) << c.keyFile;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message + "\n");
  }
}

// Every run of the command would load and initialise libcrypto if the command linked it; only
// the server program may.
TEST(SignLinkageTest, CommandDoesNotLinkLibcrypto) {
  // Lists the command binary's dynamic section; an empty result means the tool could not be run.
  const auto listing = fwtest::RunTool({"readelf", "--dynamic", FRAMEWRIGHT_COMMAND});
  if (!listing) GTEST_SKIP() << "readelf is not available";
  const std::string& dynamic = listing->out;
  ASSERT_EQ(listing->status, 0) << dynamic;
  // Requires NEEDED entries to be present, so an absent libcrypto is not merely an empty listing.
  ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libcrypto"), std::string::npos) << dynamic;
}

}  // namespace
