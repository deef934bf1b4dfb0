// framewright run: statements, values, failures, the page host and statement files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "command_runner.h"
#include "picture_checks.h"

namespace {

using fwtest::CommandResult;
using fwtest::CommandTest;
using fwtest::ReadFile;

// These sizes are what Width and Height must print and what the saved files must hold.
const std::string kBmp = FIXTURES_DIR "/bmp/g/pal8.bmp";    // 127 x 64
const std::string kPng = FIXTURES_DIR "/png/basn2c08.png";  // 32 x 32

// The path is placed between quotes without doubling, so it must not contain a quote itself; the
// statement-file test shows the doubled form.
std::string Load(const std::string& path) {
  return "LoadFromFile \"" + path + "\"";
}

class RunCommandTest : public CommandTest {};

// Width and Height print as "Name = value" lines, while the load and save statements add no output
// lines.
TEST_F(RunCommandTest, LoadsPrintsAndSavesPictures) {
  const CommandResult result = Run({
      "run",
      Load(kBmp),
      "Width",
      "Height",
      "SaveToFileAsJpeg \"" + Path("pal8.jpg") + "\"",
      "SaveToFileAsBmp \"" + Path("pal8.bmp") + "\"",
      Load(kPng),
      "Width",
      "Height",
      "SaveToFileAsJpeg \"" + Path("basn2c08.jpg") + "\"",
      "SaveToFileAsBmp \"" + Path("basn2c08.bmp") + "\"",
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "Width = 127\nHeight = 64\nWidth = 32\nHeight = 32\n");
  // Saved files are checked by format and size, not byte for byte.
  fwtest::ExpectJpeg(ReadFile(Path("pal8.jpg")), 127, 64);
  fwtest::ExpectBmp(ReadFile(Path("pal8.bmp")), 127, 64);
  fwtest::ExpectJpeg(ReadFile(Path("basn2c08.jpg")), 32, 32);
  fwtest::ExpectBmp(ReadFile(Path("basn2c08.bmp")), 32, 32);
}

// The run stops at the first failing statement: Width prints nothing and the save after it never
// creates its file.
TEST_F(RunCommandTest, FailingStatementPrintsTheObjectsErrorAndStopsTheRun) {
  const std::string missing = Path("missing.bmp");
  const std::string never = Path("never.bmp");
  const CommandResult result =
      Run({"run", Load(kBmp), Load(missing), "Width", "SaveToFileAsBmp \"" + never + "\""});
  EXPECT_EQ(result.status, 1);
  // The object's own description is printed after the ProgID, followed by its code in parentheses.
  EXPECT_EQ(result.err, "framewright: Tessarine.Framewright.1: Can't load picture from file: " +
                            missing + ". File not found. (0xE0000201)\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(std::filesystem::exists(never));
}

// When the call gives no description of its own, the message names the member, adds the argument
// position where one is reported, and ends with a generic text and the code.
TEST_F(RunCommandTest, FailuresWithoutADescriptionNameTheMemberAndTheCode) {
  struct Case {
    std::string statement;
    std::string message;
  } cases[] = {
      {"Quality = \"eighty\"", "framewright: Quality: Type mismatch. (0x80020005)"},
      {"Quality = 40000", "framewright: Quality: Out of present range. (0x8002000A)"},
      {"Frobnicate", "framewright: Frobnicate: Unknown name. (0x80020006)"},
      {"Width = 5", "framewright: Width: Member not found. (0x80020003)"},
      {"Resize 10", "framewright: Resize: Invalid number of parameters. (0x8002000E)"},
      {"Resize 10, \"wide\"", "framewright: Resize, argument 2: Type mismatch. (0x80020005)"},
      {"Flip True, \"x\"", "framewright: Flip, argument 2: Type mismatch. (0x80020005)"},
      {"SaveToFileAsBmp \"" + Path("x.bmp") + "\"",
       "framewright: Tessarine.Framewright.1: You are trying to save to file, but picture didn't "
       "loaded (0xE0000205)"},
  };
  // An empty standard output shows that the trailing Quality never ran.
  for (const Case& c : cases) {
    // The statement after the failing one would print if it ran.
    const CommandResult result = Run({"run", c.statement, "Quality"});
    EXPECT_EQ(result.status, 1) << c.statement;
    EXPECT_EQ(result.err, c.message + "\n") << c.statement;
    EXPECT_EQ(result.out, "") << c.statement;
  }
}

// Hex literals are read as 32 bits, so &H32 reads back as 50 and &HFFFFFFFF as -1; True and False
// match in any case, and a doubled quote inside a string stands for one quote.
TEST_F(RunCommandTest, ValuesReachTheObjectWithTheirTypes) {
  const CommandResult result = Run({
      "run",
      "Quality = &H32",
      "Quality",
      "BackGroundColor = &HFFFFFFFF",
      "BackGroundColor",
      // Too large for 32 bits: a double, which the property keeps exactly.
      "StartTime = 3000000000",
      "StartTime",
      "StartTime = -2.5e-3",
      "StartTime",
      "StartTime = .5",
      "StartTime",
      "FontItalicOn = True",
      "FontItalicOn",
      "fontitalicon = false",
      "FontItalicOn",
      "FontName = \"Grüße \"\"x\"\"\"",
      "FontName",
      "QuickTimeInstalled",
      // Degrees are stored in whole tenths: 45.7 is kept as 457 tenths and reads back as 45.
      "AngleUnit = 1",
      "FontEscapement = 45.7",
      "FontEscapement",
  });
  EXPECT_EQ(result.status, 0) << result.err;
  // FontItalicOn prints the numbers -1 and 0, not words, and the non-ASCII font name comes back
  // unchanged with its inner quotes undoubled.
  EXPECT_EQ(result.out,
            "Quality = 50\n"
            "BackGroundColor = -1\n"
            "StartTime = 3000000000\n"
            "StartTime = -0.0025\n"
            "StartTime = 0.5\n"
            "FontItalicOn = -1\n"
            "FontItalicOn = 0\n"
            "FontName = Grüße \"x\"\n"
            "QuickTimeInstalled = False\n"
            "FontEscapement = 45\n");
}

// The printed text, parsed back with strtod, must equal the stored double exactly and must contain
// no exponent.
TEST_F(RunCommandTest, DoublesArePrintedSoThatTheyReadBackExactly) {
  // 457 tenths of a degree read in radians.
  const CommandResult result =
      Run({"run", "AngleUnit = 1", "FontEscapement = 45.7", "AngleUnit = 0", "FontEscapement"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string prefix = "FontEscapement = ";
  // rfind(prefix, 0) returns 0 only when the output starts with the prefix.
  ASSERT_EQ(result.out.rfind(prefix, 0), 0u) << result.out;
  // The number is whatever lies between the prefix and the final newline.
  const std::string number =
      result.out.substr(prefix.size(), result.out.size() - prefix.size() - 1);
  // A tenth of a degree is pi/1800 radians, so 457 tenths read as 457 * pi / 1800, about 0.798.
  EXPECT_EQ(std::strtod(number.c_str(), nullptr), 457 * std::numbers::pi / 1800) << number;
  EXPECT_EQ(number.find('e'), std::string::npos) << number;
}

// A method that returns an object prints a placeholder instead of a value.
TEST_F(RunCommandTest, MethodResultsArePrinted) {
  const CommandResult result = Run({"run", Load(kBmp), "SavePicture"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "SavePicture = <object>\n");
}

// The page response lands where its statement stands among the printed values; the same statements
// first save a JPEG so the response can be compared byte for byte.
TEST_F(RunCommandTest, PageResponseEqualsTheSavedJpegInItsPlaceInTheOutput) {
  const std::string saved = Path("saved.jpg");
  const std::vector<std::string> prepare = {Load(kBmp), "Quality = 60", "SmoothFactor = 10",
                                            "SaveToFileAsJpeg \"" + saved + "\""};

  std::vector<std::string> toStandardOutput = {"run"};
  toStandardOutput.insert(toStandardOutput.end(), prepare.begin(), prepare.end());
  toStandardOutput.insert(toStandardOutput.end(), {"Width", "SaveToASPDocumentAsJpeg", "Height"});
  CommandResult result = Run(toStandardOutput);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string jpeg = ReadFile(saved);
  fwtest::ExpectJpeg(jpeg, 127, 64);
  // EXPECT_TRUE on == keeps the binary JPEG out of the failure message; only the size is reported.
  EXPECT_TRUE(result.out == "Width = 127\n" + jpeg + "Height = 64\n")
      << "standard output differs (" << result.out.size() << " bytes)";

  const std::string response = Path("response.jpg");
  // With -o the response goes to the file, and standard output keeps only the printed values.
  std::vector<std::string> toFile = {"run", "-o", response};
  toFile.insert(toFile.end(), prepare.begin(), prepare.end());
  toFile.insert(toFile.end(), {"Width", "SaveToASPDocumentAsJpeg", "Height"});
  result = Run(toFile);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Width = 127\nHeight = 64\n");
  EXPECT_TRUE(ReadFile(response) == jpeg) << "the response file differs from the saved file";

  // A run that succeeds replaces the response file with what the page wrote, nothing included.
  fwtest::WriteFile(response, "old contents");
  // Quality writes no response, so the old file is truncated to zero bytes instead of being kept.
  result = Run({"run", "-o", response, "Quality"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::exists(response));
  EXPECT_EQ(std::filesystem::file_size(response), 0u);
}

// A run that fails leaves the file it would have replaced as it was, mode included, and makes
// no file where there was none; nothing is left beside either.
TEST_F(RunCommandTest, AFailingRunLeavesTheResponseFileAsItWas) {
  // The file starts with mode 0604, which must survive a failed run and a successful one alike.
  const std::string keep = Path("keep.jpg");
  fwtest::WriteFile(keep, "the thumbnail of yesterday");
  std::filesystem::permissions(keep, std::filesystem::perms(0604));
  const std::string missing = "LoadFromFile \"" + Path("missing.tif") + "\"";
  CommandResult result = Run({"run", "-o", keep, missing, "SaveToASPDocumentAsJpeg"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(keep), "the thumbnail of yesterday");
  EXPECT_EQ(std::filesystem::status(keep).permissions(), std::filesystem::perms(0604));

  // A failed run aimed at a new path must not create it.
  result = Run({"run", "-o", Path("new.jpg"), missing, "SaveToASPDocumentAsJpeg"});
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("new.jpg")));

  // A successful run replaces the contents with a JPEG and keeps the original mode.
  result = Run({"run", "-o", keep, Load(kBmp), "SaveToASPDocumentAsJpeg"});
  ASSERT_EQ(result.status, 0) << result.err;
  fwtest::ExpectJpeg(ReadFile(keep), 127, 64);
  EXPECT_EQ(std::filesystem::status(keep).permissions(), std::filesystem::perms(0604));
  // Counts entries whose names begin with ".keep.jpg."; the assertion below treats any such entry
  // as a leftover temporary.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Path(""))) {
    files += entry.path().filename().string().rfind(".keep.jpg.", 0) == 0;
  }
  EXPECT_EQ(files, 0u) << "a temporary file is left";
}

TEST_F(RunCommandTest, ResponseThatCannotBeWrittenFailsTheRun) {
  // Every write to /dev/full fails for lack of space, which forces a write error; the test is
  // skipped where the device does not exist.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const CommandResult result =
      Run({"run", "-o", "/dev/full", Load(kBmp), "SaveToASPDocumentAsJpeg", "Width"});
  EXPECT_EQ(result.status, 1);
  // Standard output stays empty even though Width follows the page statement.
  EXPECT_EQ(result.err,
            "framewright: cannot write the response to /dev/full: No space left on device\n");
  EXPECT_EQ(result.out, "");

  // An -o path inside a missing folder fails when it is opened, even though Quality writes no
  // response.
  const CommandResult missingFolder = Run({"run", "-o", Path("no/such/folder.jpg"), "Quality"});
  EXPECT_EQ(missingFolder.status, 1);
  EXPECT_EQ(missingFolder.err, "framewright: cannot open " + Path("no/such/folder.jpg") +
                                   ": No such file or directory\n");
  EXPECT_EQ(missingFolder.out, "");
}

// A setting of the wrong form stops every command before it starts, naming the setting and the
// form it takes; help is still given.
TEST_F(RunCommandTest, ASettingOfTheWrongFormStopsTheCommandBeforeItStarts) {
  // Run merges m_environment into the child's environment, so this value reaches every command
  // below.
  m_environment["FRAMEWRIGHT_MAX_PIXELS"] = "abc";
  // Status 2 is the same exit code the usage errors use, and the message states the accepted
  // range.
  const std::string message =
      "framewright: FRAMEWRIGHT_MAX_PIXELS=abc is not a whole number from 1 to 2147483648\n";
  const std::vector<std::vector<std::string>> commands = {
      {"run", "-o", Path("never.jpg"), Load(kBmp), "SaveToASPDocumentAsJpeg"},
      {"batch", "--", kBmp},
      {"serve", "--root", Path("")},
      {"info", kBmp},
  };
  for (const auto& command : commands) {
    const CommandResult result = Run(command);
    EXPECT_EQ(result.status, 2) << command[0];
    EXPECT_EQ(result.err, message) << command[0];
    EXPECT_EQ(result.out, "") << command[0];
  }
  // The run stopped before anything was written, yet help still exits 0 under the same setting.
  EXPECT_FALSE(std::filesystem::exists(Path("never.jpg")));
  EXPECT_EQ(Run({"help", "run"}).status, 0);
}

// Statements given as arguments run first and -f files follow in order, which is why both runs
// below print Quality before the file's lines.
TEST_F(RunCommandTest, StatementFilesWithCommentsAndQuotingFollowTheArguments) {
  // The name holds quotes; inside a statement each one is written doubled, as in quoted.
  const std::string picture = Path("a \"quoted\" name.bmp");
  std::filesystem::copy_file(kBmp, picture);
  const std::string quoted = Path("a \"\"quoted\"\" name.bmp");
  // Apostrophes outside strings start comments, blank and whitespace-only lines are skipped, a
  // CRLF line end is accepted, the last line needs no newline, and an apostrophe inside a string
  // is kept.
  const std::string statements =
      "' Statements for a picture whose name holds quotes\n"
      "LoadFromFile \"" +
      quoted +
      "\"   ' the picture\n"
      "\n"
      "   \t\n"
      "Width\r\n"
      "FontName = \"it's ' not a comment, \"\"really\"\"\"\n"
      "FontName";
  const std::string expected =
      "Quality = 100\nWidth = 127\nFontName = it's ' not a comment, \"really\"\n";
  const std::string file = Path("statements.txt");
  fwtest::WriteFile(file, statements);

  CommandResult result = Run({"run", "Quality", "-f", file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);

  // Run's second argument becomes the child's standard input, which "-f -" reads.
  result = Run({"run", "-f", "-", "Quality"}, statements);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);

  // Two files run one after the other.
  const std::string more = Path("more.txt");
  fwtest::WriteFile(more, "Height\n");
  result = Run({"run", "-f", file, "-f", more});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Width = 127\nFontName = it's ' not a comment, \"really\"\nHeight = 64\n");

  // A file that cannot be read stops the command before anything runs.
  result = Run({"run", "Quality", "-f", Path("missing.txt")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "framewright: cannot read " + Path("missing.txt") + ": No such file or directory\n");
  EXPECT_EQ(result.out, "");
}

// Every statement is checked before any runs, so none of these lets the earlier Quality print; for
// example "&HFFFFFFFFF" has nine hex digits, more than 32 bits, and "1e999" overflows a double.
TEST_F(RunCommandTest, MalformedStatementsRunNothing) {
  const char* malformed[] = {
      "Quality =",      "Quality = 1 2",
      "Quality = 1, 2", "Resize 1,",
      "Resize 1 2",     "Resize ,1",
      "Width(1)",       "LoadFromFile\"a.bmp\"",
      "x = 12abc",      "x = 1.2.3",
      "x = 1e",         "x = +",
      "x = &H",         "x = &HFFFFFFFFF",
      "x = &HG1",       "x = \"open",
      "x = \"a\"b",     "x = maybe",
      "x = 1e999",      "1",
      "\"text\"",       "= 5",
      "Name.Member",    "x = 'comment only",
  };
  const std::string file = Path("file.txt");
  for (const char* statement : malformed) {
    // The first statement would print if anything ran.
    const CommandResult result = Run({"run", "Quality", statement});
    EXPECT_EQ(result.status, 1) << statement;
    EXPECT_EQ(result.out, "") << statement;
    // Statements are numbered from 1 in argument order, so the malformed one after Quality is
    // statement 2, and the message quotes its text.
    EXPECT_EQ(result.err.rfind("framewright: statement 2 (" + std::string(statement) + "): ", 0),
              0u)
        << statement << ": " << result.err;
    // Exactly one newline means the error is a single line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // In a file the message names the file and line; a CR line end is not part of the text.
  fwtest::WriteFile(file, "Width\r\nQuality = \r\n");
  const CommandResult result = Run({"run", "-f", file});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "framewright: " + file + ":2 (Quality = ): a value is missing after '='\n");
  // Invalid UTF-8 is refused, not altered.
  const CommandResult invalid = Run({"run", "Quality", "FontName = \"\xC3\x28\""});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.out, "");
}

TEST_F(RunCommandTest, BlankAndCommentStatementsAreSkipped) {
  // Empty, whitespace-only and comment-only arguments are skipped, and a trailing comment after a
  // statement is dropped.
  const CommandResult result = Run({"run", "", "  ", "' nothing", "Quality ' trailing"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Quality = 100\n");
}

// This object has no page hooks, so the run goes on without a page; with no picture loaded Width
// reads 0.
TEST_F(RunCommandTest, ObjectWithoutPageHooksRunsWithoutAPage) {
  const CommandResult result = Run({"run", "--object", "Tessarine.InfoRetriever", "Width"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Width = 0\n");
  // The ProgID may also come before the subcommand.
  const CommandResult before = Run({"--object", "Tessarine.InfoRetriever", "run", "Height"});
  EXPECT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.out, "Height = 0\n");
}

TEST_F(RunCommandTest, UnknownClassIsReported) {
  // Only the first error line is fixed.
  const CommandResult result = Run({"run", "--object", "No.Such.Class", "Width"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(fwtest::Lines(result.err).at(0),
            "framewright: No.Such.Class: Invalid class string. (0x800401F3)");
  EXPECT_EQ(result.out, "");
}

}  // namespace
