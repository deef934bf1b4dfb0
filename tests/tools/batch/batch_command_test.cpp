// framewright batch: many files through the same statements, the report it gives with and
// without a terminal, and the options that choose the files and what is written.
#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "command_runner.h"
#include "picture_checks.h"

namespace {

using fwtest::CommandResult;
using fwtest::CommandTest;
using fwtest::Lines;
using fwtest::ReadFile;

// The sizes noted beside each fixture are the ones the expected thumbnail sizes below come from;
// the two damaged files are the ones every test expects to fail to load.
const std::string kBmp = FIXTURES_DIR "/bmp/g/pal8.bmp";             // 127 x 64
const std::string kPng = FIXTURES_DIR "/png/basn2c08.png";           // 32 x 32
const std::string kJpeg = FIXTURES_DIR "/jpeg/hopper.jpg";           // 128 x 128
const std::string kTga = FIXTURES_DIR "/tga/200x32_rgb_tl_rle.tga";  // 200 x 32
const std::string kBadWidth = FIXTURES_DIR "/bmp/b/badwidth.bmp";    // damaged
const std::string kShortFile = FIXTURES_DIR "/bmp/b/shortfile.bmp";  // damaged

// "12.3": digits, a point and one digit, as the rates and times are printed.
bool IsTenths(const std::string& text) {
  // Only a single digit may follow the point: "12.3" passes (point 2, 2 + 2 == 4 == size), while
  // "12.", "1.23", ".5" and "" fail here, and a second point fails the digit check below.
  const size_t point = text.find('.');
  if (point == std::string::npos || point == 0 || point + 2 != text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast to unsigned char keeps isdigit defined for bytes above 127, which a plain char
    // would pass as negative values.
    if (i != point && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Whether `line` is `fixed` followed by a figure in tenths and then `after`.
bool FixedThenTenths(const std::string& line, const std::string& fixed, const std::string& after,
                     std::string& rest) {
  // rfind from position 0 is a prefix test; with an empty `fixed` it always matches, which
  // IsSummary uses for its second figure.
  if (line.rfind(fixed, 0) != 0) return false;
  // The first `after` past the prefix ends the figure, so for "(1.2 s, 5.0 files/s)" the figure is
  // "1.2" and `rest` becomes "5.0 files/s)".
  const size_t end = line.find(after, fixed.size());
  if (end == std::string::npos || !IsTenths(line.substr(fixed.size(), end - fixed.size()))) {
    return false;
  }
  rest = line.substr(end + after.size());
  return true;
}

// The summary line, with the time and rate that cannot be known beforehand left open.
bool IsSummary(const std::string& line, size_t files, size_t done, size_t failed, size_t skipped,
               size_t notStarted) {
  // Every count is spelled out exactly and in this order; only the elapsed seconds and the rate,
  // which vary from run to run, are left to the tenths checks.
  const std::string counts = "framewright batch: " + std::to_string(files) +
                             " files: " + std::to_string(done) + " done, " +
                             std::to_string(failed) + " failed, " + std::to_string(skipped) +
                             " skipped, " + std::to_string(notStarted) + " not started (";
  std::string rest;
  std::string last;
  // The second call takes the rate from what the first left, and the final empty `last` insists
  // that nothing follows the closing bracket.
  return FixedThenTenths(line, counts, " s, ", rest) &&
         FixedThenTenths(rest, "", " files/s)", last) && last.empty();
}

std::string LoadFailure(const std::string& file) {
  // Failure lines carry more text after this message, so the tests compare it only as a prefix.
  return "Tessarine.Framewright.1: Can't load picture from file: " + file + ".";
}

// rfind with position 0 looks only at the start, so a long text is not searched through.
bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// Adds file helpers to CommandTest, whose Path, Run and m_environment the tests below use to place
// files, run the command and pass its environment.
class BatchCommandTest : public CommandTest {
 protected:
  // Copies a fixture into the test's folder under `name` (folders made as needed).
  std::string Copy(const std::string& fixture, const std::string& name) {
    const std::filesystem::path to = m_dir / name;
    // Copies into nested names such as "in/sub/deeper/c.jpg" need their folders first.
    std::filesystem::create_directories(to.parent_path());
    // Overwriting lets a test copy to the same name again; copy_file throws if the fixture is
    // missing, which fails the test.
    std::filesystem::copy_file(fixture, to, std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }

  // Sets the modification time of `path` to that of `reference` plus `seconds`.
  static void Touch(const std::string& path, const std::string& reference, long seconds) {
    // An ASSERT inside this helper returns only from the helper, not from the calling test, so
    // callers keep running after a failed stat or utimensat.
    struct stat status {};
    ASSERT_EQ(stat(reference.c_str(), &status), 0);
    // Starting from the reference's full timespec keeps its nanoseconds, so an offset of 0 gives
    // exactly the same modification time rather than one that differs by a fraction of a second.
    timespec times[2] = {status.st_mtim, status.st_mtim};
    times[0].tv_sec += seconds;
    times[1].tv_sec += seconds;
    // The first timespec is the access time and the second the modification time; flag 0 follows a
    // link at `path` rather than changing the link itself.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_F(BatchCommandTest, WritesEveryGoodFileAndListsTheDamagedOnesInPlainLines) {
  const std::vector<std::string> inputs = {
      Copy(kBmp, "in/pal8.bmp"), Copy(kBadWidth, "in/badwidth.bmp"),
      Copy(kPng, "in/png.png"),  Copy(kJpeg, "in/hopper.jpg"),
      Copy(kTga, "in/wide.tga"), Copy(kShortFile, "in/short.bmp"),
  };
  // Everything after "--" is a file; the pattern's "sub" folder does not exist yet, which checks
  // that outputs' folders are made.
  std::vector<std::string> arguments = {
      "batch", "--out", Path("out/sub/{stem}.jpg"), "--thumbnail", "64x64", "--jobs", "2", "--"};
  arguments.insert(arguments.end(), inputs.begin(), inputs.end());
  // Status 1 means some files failed; stdout stays empty since no statement prints anything.
  const CommandResult result = Run(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");

  // Fitted inside 64 x 64 with the aspect kept: each side times min(64 / width, 64 / height),
  // rounded; the missing folders were made.
  fwtest::ExpectJpeg(ReadFile(Path("out/sub/pal8.jpg")), 64, 32);
  // A 32 x 32 picture gets the factor min(2, 2) = 2 and becomes 64 x 64, so smaller pictures are
  // enlarged to fill the box too; 200 x 32 below gets 0.32, giving 64 x 10.24 rounded to 10.
  fwtest::ExpectJpeg(ReadFile(Path("out/sub/png.jpg")), 64, 64);
  fwtest::ExpectJpeg(ReadFile(Path("out/sub/hopper.jpg")), 64, 64);
  fwtest::ExpectJpeg(ReadFile(Path("out/sub/wide.jpg")), 64, 10);
  // The damaged files leave no output at all, not even an empty or partial one.
  EXPECT_FALSE(std::filesystem::exists(Path("out/sub/badwidth.jpg")));
  EXPECT_FALSE(std::filesystem::exists(Path("out/sub/short.jpg")));

  // Without a terminal: one line per failure as it happens (in any order, two workers ran),
  // then the summary and the failed files in the order they were given. Nothing draws a bar.
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
  // No escape sequences either: the bar's redraw sequence is only sent to a terminal, as the
  // terminal test at the end checks.
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
  const std::vector<std::string> lines = Lines(result.err);
  // Six lines: two failure lines, the summary, the "Failed files:" heading and one entry for each
  // failure.
  ASSERT_EQ(lines.size(), 6u) << result.err;
  const std::string badWidth = Path("in/badwidth.bmp");
  const std::string shortFile = Path("in/short.bmp");
  // The part before ": Tessarine" is the prefix and path; a set ignores which of the two workers
  // reported first.
  const std::set<std::string> firstTwo = {lines[0].substr(0, lines[0].find(": Tessarine")),
                                          lines[1].substr(0, lines[1].find(": Tessarine"))};
  EXPECT_EQ(firstTwo, (std::set<std::string>{"framewright batch: " + badWidth,
                                             "framewright batch: " + shortFile}));
  for (size_t i = 0; i < 2; ++i) {
    // The last 12 characters are exactly the bracketed code, so this checks that each failure line
    // ends with it.
    EXPECT_EQ(lines[i].substr(lines[i].size() - 12), "(0xE0000201)") << lines[i];
  }
  // Six files given, four written, the two damaged ones failed, none skipped and none left
  // unstarted.
  EXPECT_TRUE(IsSummary(lines[2], 6, 4, 2, 0, 0)) << lines[2];
  EXPECT_EQ(lines[3], "Failed files:");
  // The entries follow the order of the arguments, badwidth.bmp before short.bmp, unlike the lines
  // above; each is indented by two spaces.
  EXPECT_TRUE(StartsWith(lines[4], "  " + badWidth + ": " + LoadFailure(badWidth))) << lines[4];
  EXPECT_TRUE(StartsWith(lines[5], "  " + shortFile + ": " + LoadFailure(shortFile))) << lines[5];
}

TEST_F(BatchCommandTest, StatementsRunBetweenLoadAndSaveAndTheExtensionPicksTheFormat) {
  const std::string input = Copy(kBmp, "pal8.bmp");
  struct Case {
    std::string pattern;
    std::string output;
    bool bmp;
  } cases[] = {
      {Path("{name}.BMP"), Path("pal8.bmp.BMP"), true},
      {"{dir}/small/{stem}-{ext}.jpeg", Path("small/pal8-bmp.jpeg"), false},
  };
  for (const Case& c : cases) {
    const CommandResult result =
        Run({"batch", "--quiet", "--out", c.pattern, "Resize 20,10", "Width", "--", input});
    EXPECT_EQ(result.status, 0) << c.pattern << "\n" << result.err;
    EXPECT_EQ(result.err, "") << c.pattern;
    // A statement's output goes to stdout, prefixed with the input's path.
    EXPECT_EQ(result.out, input + ": Width = 20\n") << c.pattern;
    if (c.bmp) {
      fwtest::ExpectBmp(ReadFile(c.output), 20, 10);
    } else {
      fwtest::ExpectJpeg(ReadFile(c.output), 20, 10);
    }
  }
}

TEST_F(BatchCommandTest, PngWebpAndAvifOutputsAreWrittenInTheirFormats) {
  const std::string input = Copy(kJpeg, "in/hopper.jpg");
  enum class Kind { Png, Webp, Avif };
  const struct {
    const char* extension;
    Kind kind;
  } cases[] = {
      {"png", Kind::Png}, {"webp", Kind::Webp}, {"avif", Kind::Avif}, {"AVIF", Kind::Avif}};
  for (const auto& c : cases) {
    const std::string pattern = Path(std::string("out/{stem}.") + c.extension);
    const CommandResult result =
        Run({"batch", "--quiet", "--out", pattern, "Resize 30,20", "--", input});
    EXPECT_EQ(result.status, 0) << c.extension << "\n" << result.err;
    const std::string output = Path(std::string("out/hopper.") + c.extension);
    switch (c.kind) {
      case Kind::Png:
        fwtest::ExpectPng(ReadFile(output), 30, 20);
        break;
      case Kind::Webp:
        fwtest::ExpectWebpFile(output, 30, 20);
        break;
      case Kind::Avif:
        fwtest::ExpectAvifFile(output, 30, 20);
        break;
    }
  }
}

// Every object starts with the web defaults: Quality 80 (cjpeg -quality 80's tables) and no
// smoothing; --quality changes the default and a statement overrides either.
TEST_F(BatchCommandTest, ObjectsStartWithTheWebDefaultsWhichStatementsOverride) {
  const std::string input = Copy(kJpeg, "in/hopper.jpg");
  // Each call starts by removing the previous output, so a run that writes nothing cannot pass
  // with a file left by an earlier call.
  const auto made = [&](std::vector<std::string> arguments) {
    const std::string output = Path("out/hopper.jpg");
    std::filesystem::remove(output);
    std::vector<std::string> command = {"batch",       "--quiet", "--out", Path("out/{stem}.jpg"),
                                        "--thumbnail", "64x64"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Options and statements go before the separator, the input after it.
    command.insert(command.end(), {"--", input});
    const CommandResult result = Run(command);
    EXPECT_EQ(result.status, 0) << result.err;
    return ReadFile(output);
  };
  const std::string plain = made({});
  // With nothing given, the luminance quantization table matches the one CjpegLumaTable gives for
  // quality 80.
  EXPECT_EQ(fwtest::JpegLumaTable(plain), fwtest::CjpegLumaTable(80, m_dir));
  // Byte-for-byte equality with an explicit 0 shows that no smoothing is the default and that two
  // runs give identical files, which the inequality on the next line depends on.
  EXPECT_EQ(made({"SmoothFactor = 0"}), plain);
  EXPECT_NE(made({"SmoothFactor = 50"}), plain);
  EXPECT_EQ(fwtest::JpegLumaTable(made({"--quality", "70"})), fwtest::CjpegLumaTable(70, m_dir));
  // The "--quality=70" form is accepted as well, and a Quality statement wins over the option's
  // default.
  EXPECT_EQ(fwtest::JpegLumaTable(made({"--quality=70", "Quality = 90"})),
            fwtest::CjpegLumaTable(90, m_dir));
}

// A file whose statements or save fail leaves the output it would have replaced as it was.
TEST_F(BatchCommandTest, AFailedFileLeavesItsOutputAsItWas) {
  const std::string input = Copy(kJpeg, "in/hopper.jpg");
  const std::string output = Path("out/hopper.webp");
  std::filesystem::create_directories(Path("out"));
  fwtest::WriteFile(output, "last week's thumbnail");
  // The first value fails while the statements run and the second only when saving, so both points
  // of failure are covered.
  for (const char* failing : {"Resize 0,10", "Resize 17000,2"}) {  // a statement, the save
    const CommandResult result =
        Run({"batch", "--quiet", "--out", Path("out/{stem}.webp"), failing, "--", input});
    EXPECT_EQ(result.status, 1) << failing;
    // The earlier content survives both failures.
    EXPECT_EQ(ReadFile(output), "last week's thumbnail") << failing;
  }
  // Exactly one entry in "out" shows that no half-written or temporary file is left next to the
  // kept output.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("out")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(BatchCommandTest, WithoutOutTheFilesAreOnlyChecked) {
  const std::string good = Copy(kPng, "in/good.png");
  const std::string bad = Copy(kBadWidth, "in/bad.bmp");
  // Without --out each file is loaded and its statements run, but nothing is written.
  const CommandResult result = Run({"batch", "Height", "--", good, bad});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, good + ": Height = 32\n");
  size_t files = 0;
  // Only the two copied inputs are in the folder: no output was written beside them.
  for (const auto& entry : std::filesystem::directory_iterator(Path("in"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u);
  const std::vector<std::string> lines = Lines(result.err);
  // Four lines: the failure, the summary, the "Failed files:" heading and the one entry; the
  // summary is the second.
  ASSERT_EQ(lines.size(), 4u) << result.err;
  EXPECT_TRUE(IsSummary(lines[1], 2, 1, 1, 0, 0)) << lines[1];
}

TEST_F(BatchCommandTest, SkipExistingLeavesOnlyOutputsNewerThanTheirSource) {
  struct Case {
    long outputAge;  // seconds after the source's time
    bool skipExisting;
    bool kept;
  } cases[] = {
      {100, true, true},    // newer: left
      {0, true, false},     // the same time: made again
      {-100, true, false},  // older: made again
      {100, false, false},  // without the option every output is made
  };
  // Every case reuses the same input and output; each rewrites the output and sets its time before
  // running.
  const std::string input = Copy(kPng, "in/a.png");
  const std::string output = Path("out/a.jpg");
  std::filesystem::create_directories(Path("out"));
  for (const Case& c : cases) {
    fwtest::WriteFile(output, "kept");
    // The age is measured from the input's own modification time, so 0 means exactly equal.
    Touch(output, input, c.outputAge);
    std::vector<std::string> arguments = {"batch", "--out", Path("out/{stem}.jpg")};
    if (c.skipExisting) arguments.push_back("--skip-existing");
    arguments.insert(arguments.end(), {"--", input});
    const CommandResult result = Run(arguments);
    const std::string what = std::to_string(c.outputAge) + (c.skipExisting ? " skip" : "");
    EXPECT_EQ(result.status, 0) << what << "\n" << result.err;
    const std::vector<std::string> lines = Lines(result.err);
    // Without --quiet and with no failures, the summary is the only line on stderr.
    ASSERT_EQ(lines.size(), 1u) << result.err;
    // A kept output counts as skipped, not done.
    EXPECT_TRUE(IsSummary(lines[0], 1, c.kept ? 0 : 1, 0, c.kept ? 1 : 0, 0))
        << what << ": " << lines[0];
    if (c.kept) {
      EXPECT_EQ(ReadFile(output), "kept") << what;
    } else {
      // Without --thumbnail the remade JPEG keeps the PNG's 32 x 32 size.
      fwtest::ExpectJpeg(ReadFile(output), 32, 32);
    }
  }
}

TEST_F(BatchCommandTest, NamesComeFromStandardInputOneALineOrNulSeparated) {
  const std::string blank = Copy(kPng, "in/a b.png");
  const std::string plain = Copy(kBmp, "in/c.bmp");
  const std::string lineBreak = Copy(kPng, "in/line\nbreak.png");
  struct Case {
    std::vector<std::string> options;
    std::string list;
    std::vector<std::string> outputs;
  } cases[] = {
      {{"--from-stdin"}, blank + "\n\n" + plain + "\n", {"in/a b.jpg", "in/c.jpg"}},
      {{"--from-stdin", "-0"},
       blank + '\0' + lineBreak + '\0' + plain,
       {"in/a b.jpg", "in/line\nbreak.jpg", "in/c.jpg"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("in/a b.jpg"));
    std::filesystem::remove(Path("in/c.jpg"));
    std::filesystem::remove(Path("in/line\nbreak.jpg"));
    // The pattern is not built with Path: {dir} is taken from each input's own path, so outputs
    // land next to their inputs.
    std::vector<std::string> arguments = {"batch", "--out", "{dir}/{stem}.jpg"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandResult result = Run(arguments, c.list);
    EXPECT_EQ(result.status, 0) << c.options.size() << "\n" << result.err;
    const std::vector<std::string> lines = Lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    // Every name read counts as a file and each one was written.
    EXPECT_TRUE(IsSummary(lines[0], c.outputs.size(), c.outputs.size(), 0, 0, 0)) << lines[0];
    for (const std::string& output : c.outputs) {
      EXPECT_TRUE(std::filesystem::exists(Path(output))) << output;
    }
  }
  // Line mode takes the line break as the end of a name: neither half exists.
  const CommandResult split = Run({"batch", "--from-stdin", "--quiet"}, lineBreak);
  // Read as lines, the name splits into two names, neither of which exists, so the run fails.
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(Lines(split.err).size(), 2u) << split.err;
}

TEST_F(BatchCommandTest, FailFastStartsNoFileAfterTheFirstFailure) {
  const std::vector<std::string> inputs = {Copy(kPng, "in/1.png"), Copy(kBadWidth, "in/2.bmp"),
                                           Copy(kPng, "in/3.png"), Copy(kBmp, "in/4.bmp")};
  // One worker keeps the order fixed: 1.png is written, 2.bmp fails, then 3 and 4 either run or
  // are never started.
  for (const bool failFast : {true, false}) {
    // Clearing "out" makes the existence checks below reflect only this run.
    std::filesystem::remove_all(Path("out"));
    std::vector<std::string> arguments = {"batch", "--jobs", "1", "--out", Path("out/{stem}.jpg")};
    if (failFast) arguments.push_back("--fail-fast");
    arguments.push_back("--");
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const CommandResult result = Run(arguments);
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = Lines(result.err);
    // Four lines: the failure, the summary, the heading and one entry.
    ASSERT_EQ(lines.size(), 4u) << result.err;
    EXPECT_TRUE(StartsWith(lines[0], "framewright batch: " + inputs[1] + ": ")) << lines[0];
    // With --fail-fast: four files, one done, one failed, two not started; without it the other
    // three are all done.
    EXPECT_TRUE(failFast ? IsSummary(lines[1], 4, 1, 1, 0, 2) : IsSummary(lines[1], 4, 3, 1, 0, 0))
        << lines[1];
    EXPECT_TRUE(std::filesystem::exists(Path("out/1.jpg")));
    EXPECT_EQ(std::filesystem::exists(Path("out/3.jpg")), !failFast);
    EXPECT_EQ(std::filesystem::exists(Path("out/4.jpg")), !failFast);
  }
}

TEST_F(BatchCommandTest, FoldersAreWalkedOnlyWithRecursive) {
  Copy(kPng, "in/a.png");
  Copy(kBmp, "in/sub/b.bmp");
  Copy(kJpeg, "in/sub/deeper/c.jpg");
  // A link to a folder is not followed: here it would lead in a circle.
  std::filesystem::create_directory_symlink(Path("in"), Path("in/sub/loop"));
  const std::string folder = Path("in");

  // Without --recursive a folder given as a file is itself one failed file.
  const CommandResult flat = Run({"batch", "--out", "{dir}/{stem}.bmp", "--", folder});
  EXPECT_EQ(flat.status, 1);
  const std::vector<std::string> flatLines = Lines(flat.err);
  ASSERT_EQ(flatLines.size(), 4u) << flat.err;
  EXPECT_EQ(flatLines[0], "framewright batch: " + folder + ": is a folder; use --recursive");
  // One file given, none done, one failed.
  EXPECT_TRUE(IsSummary(flatLines[1], 1, 0, 1, 0, 0)) << flatLines[1];
  // Nothing inside the folder is touched.
  EXPECT_FALSE(std::filesystem::exists(Path("in/a.bmp")));

  const CommandResult walked =
      Run({"batch", "--recursive", "--out", "{dir}/{stem}.bmp", "--", folder});
  EXPECT_EQ(walked.status, 0) << walked.err;
  const std::vector<std::string> lines = Lines(walked.err);
  ASSERT_EQ(lines.size(), 1u) << walked.err;
  EXPECT_TRUE(IsSummary(lines[0], 3, 3, 0, 0, 0)) << lines[0];
  fwtest::ExpectBmp(ReadFile(Path("in/a.bmp")), 32, 32);
  // b.bmp's output path is its own input path; it is rewritten with the same size as the original.
  fwtest::ExpectBmp(ReadFile(Path("in/sub/b.bmp")), 127, 64);
  fwtest::ExpectBmp(ReadFile(Path("in/sub/deeper/c.bmp")), 128, 128);
}

// Every case must be rejected before any file is read or written.
TEST_F(BatchCommandTest, UsageErrorsExitWithTwoAndTouchNothing) {
  const std::string a = Copy(kPng, "in/a.png");
  const std::string b = Copy(kBmp, "other/a.bmp");
  const std::string out = Path("out/{stem}.jpg");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"batch"}, "no files given (name them after --, or use --from-stdin)"},
      {{"batch", "--out", out, "--"}, "no files given after --"},
      {{"batch", "--bogus", "--", a}, "unknown option '--bogus'"},
      {{"batch", "--from-stdin", "--", a}, "files are given both after -- and with --from-stdin"},
      {{"batch", "-0", "--", a}, "-0 applies only with --from-stdin"},
      {{"batch", "--skip-existing", "--", a}, "--skip-existing needs --out"},
      {{"batch", "--out"}, "--out needs a value"},
      {{"batch", "--out=", "--", a}, "--out needs a pattern"},
      {{"batch", "--out", out, "--out", out, "--", a}, "--out is given twice"},
      {{"batch", "--out", Path("{base}.jpg"), "--", a},
       "unknown placeholder '{base}' in --out (use {dir}, {name}, {stem} or {ext})"},
      {{"batch", "--out", Path("x}.jpg"), "--", a},
       "'}' without '{' in --out '" + Path("x}.jpg") + "'"},
      {{"batch", "--out", Path("{stem}.gif"), "--", a},
       "the output " + Path("a.gif") +
           " does not end in .jpg, .jpeg, .bmp, .png, .webp or .avif, which choose how it is "
           "saved"},
      {{"batch", "--out", "{dir}/{ext}", "--", a},
       "the output " + Path("in/png") +
           " does not end in .jpg, .jpeg, .bmp, .png, .webp or .avif, which choose how "
           "it is saved"},
      {{"batch", "--out", out, "--", a, b},
       a + " and " + b + " would both be written to " + Path("out/a.jpg") +
           " (use {dir}, {name} or {ext} in --out)"},
      {{"batch", "--out", out, "--", a, a},
       a + " and " + a + " would both be written to " + Path("out/a.jpg") +
           " (use {dir}, {name} or {ext} in --out)"},
      {{"batch", "--jobs", "0", "--", a}, "--jobs takes a whole number from 1 to 256"},
      {{"batch", "--jobs=257", "--", a}, "--jobs takes a whole number from 1 to 256"},
      {{"batch", "--jobs", "two", "--", a}, "--jobs takes a whole number from 1 to 256"},
      {{"batch", "--jobs", "2", "--jobs", "2", "--", a}, "--jobs is given twice"},
      {{"batch", "--thumbnail", "0x5", "--", a},
       "--thumbnail takes WIDTHxHEIGHT, two whole numbers from 1 to 16384, as in 320x240"},
      {{"batch", "--thumbnail", "320", "--", a},
       "--thumbnail takes WIDTHxHEIGHT, two whole numbers from 1 to 16384, as in 320x240"},
      {{"batch", "--thumbnail=16385x1", "--", a},
       "--thumbnail takes WIDTHxHEIGHT, two whole numbers from 1 to 16384, as in 320x240"},
      {{"batch", "--object=", "--", a}, "--object needs a ProgID"},
      {{"batch", "--quality", "0", "--", a}, "--quality takes a whole number from 1 to 100"},
      {{"batch", "--quality=101", "--", a}, "--quality takes a whole number from 1 to 100"},
      {{"batch", "Resize 10,", "--", a}, "statement 1 (Resize 10,): a value is missing after ','"},
      {{"batch", "Width", "loadfromfile \"x.png\"", "--", a},
       "loadfromfile cannot be used in a batch: it loads and saves each file itself (see --out "
       "and --thumbnail)"},
      {{"batch", "SaveToFileAsJpeg \"x.jpg\"", "--", a},
       "SaveToFileAsJpeg cannot be used in a batch: it loads and saves each file itself (see "
       "--out and --thumbnail)"},
      {{"batch", "LoadThumbnail \"x.jpg\",5,5", "--", a},
       "LoadThumbnail cannot be used in a batch: it loads and saves each file itself (see --out "
       "and --thumbnail)"},
      {{"batch", "--out", out, "Frobnicate 3", "--", a},
       "statement 1 (Frobnicate 3): Tessarine.Framewright has no member Frobnicate"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    const std::vector<std::string> lines = Lines(result.err);
    // The first line is the message after the command's prefix, the second points to the help; an
    // ASSERT here stops at the first case that prints anything else.
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0], "framewright batch: " + c.message);
    EXPECT_EQ(lines[1], "Try 'framewright batch --help'.");
  }
  // No case got as far as making the output folder, though several name it.
  EXPECT_FALSE(std::filesystem::exists(Path("out")));

  const CommandResult help = Run({"help", "batch"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(Lines(help.out).at(0),
            "Usage: framewright batch [OPTION...] [STATEMENT...] -- FILE...");
}

// The command on a pseudo-terminal, as a person at a terminal runs it: everything it writes,
// read until the terminal closes, and its exit status.
struct TerminalRun {
  // Stays -1 when forkpty fails or the command did not exit normally, for example when it was
  // killed by a signal.
  int status = -1;
  std::string screen;
};

TerminalRun RunOnTerminal(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment) {
  // execv does not search PATH, so the first word must be a path to the command.
  std::vector<std::string> words = {FRAMEWRIGHT_COMMAND};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into `words`, which lives until the child has called execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  TerminalRun run;
  int terminal = -1;
  // forkpty makes the child's stdin, stdout and stderr the terminal's other side and gives the
  // parent the descriptor to read from.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    // The environment is set only in the child, leaving the test's own process unchanged.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit leaves without running the test process's exit handlers
    // in the child.
    _exit(127);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.screen.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the command has ended and its side of the terminal is closed
    }
  }
  // The command's output is all read before waiting for it.
  close(terminal);
  int status = 0;
  // The child is reaped, retrying when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

TEST_F(BatchCommandTest, OnATerminalAProgressBarIsDrawnAndEndsAtTheTotal) {
  std::vector<std::string> arguments = {"batch", "--jobs", "2", "--out", Path("out/{stem}.jpg"),
                                        "--"};
  // 23 files alternating JPEG and TGA, plus one damaged file, make 24 in all.
  for (int i = 0; i < 23; ++i) {
    arguments.push_back(i % 2 == 0 ? Copy(kJpeg, "in/" + std::to_string(i) + ".jpg")
                                   : Copy(kTga, "in/" + std::to_string(i) + ".tga"));
  }
  arguments.push_back(Copy(kShortFile, "in/damaged.bmp"));
  // m_environment from the fixture is passed on, so the child sees the same settings as other
  // runs.
  const TerminalRun run = RunOnTerminal(arguments, m_environment);
  EXPECT_EQ(run.status, 1);

  // Each drawing of the bar goes back to the line's start and clears it first.
  const std::string redraw = "\r\x1b[K[";
  size_t drawings = 0;
  for (size_t at = run.screen.find(redraw); at != std::string::npos;
       at = run.screen.find(redraw, at + 1)) {
    ++drawings;
  }
  EXPECT_GE(drawings, 1u) << run.screen;
  // The last drawing is the one that shows the finished count.
  const size_t last = run.screen.rfind(redraw);
  ASSERT_NE(last, std::string::npos) << run.screen;
  // The bar ends at the next carriage return or line break; if neither follows, substr takes the
  // rest of the screen.
  const size_t end = run.screen.find_first_of("\r\n", last + redraw.size());
  // Skipping 4 characters drops "\r", escape, "[" and "K", keeping the bar's own opening bracket.
  const std::string bar = run.screen.substr(last + 4, end - last - 4);
  std::string rest;
  // A finished bar of 24 '=' for 24 of 24 files, then the rate in tenths, no time left and the one
  // failure.
  EXPECT_TRUE(FixedThenTenths(bar, "[" + std::string(24, '=') + "] 24/24  ",
                              " files/s  0:00 left  1 failed", rest) &&
              rest.empty())
      << bar;

  // The failure was printed on a line of its own, and the summary follows the finished bar.
  const std::string damaged = Path("in/damaged.bmp");
  // The failure appears in full somewhere on the screen, printed on its own line.
  EXPECT_NE(run.screen.find("framewright batch: " + damaged + ": " + LoadFailure(damaged)),
            std::string::npos)
      << run.screen;
  // Everything after the last drawing of the bar.
  const std::string afterBar = run.screen.substr(end);
  const std::vector<std::string> lines = Lines(afterBar);
  std::vector<std::string> texts;
  for (std::string line : lines) {
    // The terminal turns each line break into a carriage return and a line break, so carriage
    // returns are dropped and empty lines skipped.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (!line.empty()) texts.push_back(line);
  }
  // Three lines remain: the summary, the heading and the damaged file's entry.
  ASSERT_EQ(texts.size(), 3u) << afterBar;
  // 24 files: 23 written and the damaged one failed.
  EXPECT_TRUE(IsSummary(texts[0], 24, 23, 1, 0, 0)) << texts[0];
  EXPECT_EQ(texts[1], "Failed files:");
  // All 23 good inputs were written despite the failure.
  for (int i = 0; i < 23; ++i) {
    EXPECT_TRUE(std::filesystem::exists(Path("out/" + std::to_string(i) + ".jpg"))) << i;
  }
}

}  // namespace
