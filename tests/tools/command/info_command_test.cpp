// framewright info: a table for several files, and JSON.
#include <fstream>
#include <sstream>

#include "command_runner.h"
#include "info_json_reader.h"

namespace {

using fwtest::CommandResult;

// FIXTURES_DIR is joined to the literal by the preprocessor, so it must expand to a string
// literal.
const std::string kAudio = FIXTURES_DIR "/audio/";

class InfoCommandTest : public fwtest::CommandTest {
 protected:
  // The base SetUp runs first, so this entry is added on top of what it prepares.
  void SetUp() override {
    CommandTest::SetUp();
    // Every media service, as a user has them.
    m_environment["FRAMEWRIGHT_MEDIA_SERVICES"] = "avi,graph,quicktime,mediadet";
  }
};

// The cells of a table row, cut at the columns where the heading's words start.
std::vector<std::string> Cells(const std::string& heading, const std::string& row) {
  // A column starts at each non-blank character that begins the heading or follows a blank, so
  // heading words must not contain blanks. Each cell runs to the next start and loses its trailing
  // blanks. For example, heading "Ab  Cd" starts columns at 0 and 4, and row "x   5" gives "x" and
  // "5". Passing the heading as its own row gives back its words.
  std::vector<size_t> starts;
  for (size_t i = 0; i < heading.size(); ++i) {
    if (heading[i] != ' ' && (i == 0 || heading[i - 1] == ' ')) starts.push_back(i);
  }
  std::vector<std::string> cells;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : row.size();
    std::string cell = row.substr(starts[k], end - starts[k]);
    // For an all-blank cell find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // cell is erased.
    cell.erase(cell.find_last_not_of(' ') + 1);
    cells.push_back(cell);
    // A cell never runs into the next column: the two spaces before it are kept.
    if (k + 1 < starts.size()) {
      // A value that fills its column right up to the next one fails here, even though trimming
      // would hide it.
      EXPECT_EQ(row.substr(end - 2, 2), "  ") << row;
    }
  }
  return cells;
}

// The rows follow the argument order. A missing tag shows Unknown, an image has duration 0.000 and
// bit rate 0, and audio files have width and height 0.
TEST_F(InfoCommandTest, PrintsATableForSeveralFiles) {
  const std::string mp3 = kAudio + "tagged_v1.mp3";
  const std::string jpeg = FIXTURES_DIR "/jpeg/hopper.jpg";
  const std::string wav = kAudio + "tagged_v1.wav";
  const CommandResult result = Run({"info", mp3, jpeg, wav});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = fwtest::Lines(result.out);
  ASSERT_EQ(lines.size(), 4u) << result.out;
  const std::vector<std::string> heading = Cells(lines[0], lines[0]);
  EXPECT_EQ(heading, (std::vector<std::string>{"File", "MediaType", "Width", "Height", "Duration",
                                               "BitRate", "Title", "Artist", "Author", "Album",
                                               "Genre", "Comment", "ShortDescr"}));
  // Durations and bit rates as ffprobe reports them (audio/tagged_expected.tsv), texts as the
  // tag tools wrote them, the JPEG's size as identify reports it.
  EXPECT_EQ(
      Cells(lines[0], lines[1]),
      (std::vector<std::string>{mp3, "audio", "0", "0", "2.064", "48000", "Title One", "Artist One",
                                "Artist One", "Album One", "Rock", "Comment one", "Unknown"}));
  EXPECT_EQ(
      Cells(lines[0], lines[2]),
      (std::vector<std::string>{jpeg, "image", "128", "128", "0.000", "0", "Unknown", "Unknown",
                                "Unknown", "Unknown", "Unknown", "Unknown", "Unknown"}));
  EXPECT_EQ(Cells(lines[0], lines[3]),
            (std::vector<std::string>{wav, "audio", "0", "0", "1.000", "128000", "Wave Title",
                                      "Wave Artist", "Wave Artist", "Unknown", "Classical",
                                      "Unknown", "Unknown"}));
}

TEST_F(InfoCommandTest, JsonHasEveryPropertyAndEveryFailure) {
  const std::string mp3 = kAudio + "tagged_v23.mp3";
  const std::string missing = Path("missing.mp3");
  const CommandResult result = Run({"info", "--json", mp3, missing});
  // One missing file makes the exit status 1, while the other file still gets its full entry. The
  // failure goes to stderr after the program name, and into the JSON as an object with only File
  // and Error.
  EXPECT_EQ(result.status, 1);
  const std::string failure =
      "Tessarine.InfoRetriever.1: Can't read information from file: " + missing +
      ". Couldn't recognize the file type. (0xE0000201)";
  EXPECT_EQ(result.err, "framewright: " + failure + "\n");
  const auto files = fwtest::JsonReader(result.out).ReadArray();
  ASSERT_TRUE(files) << result.out;
  ASSERT_EQ(files->size(), 2u);

  // What ffprobe and mutagen read from the file (audio/tagged_expected.tsv).
  const fwtest::JsonObject& info = (*files)[0];
  EXPECT_EQ(info.size(), 13u);
  // Each lookup also checks that the value came out with the expected JSON type; at() throws if
  // the key is absent.
  const auto number = [&](const char* name) {
    EXPECT_FALSE(info.at(name).isString) << name;
    return info.at(name).number;
  };
  const auto text = [&](const char* name) {
    EXPECT_TRUE(info.at(name).isString) << name;
    return info.at(name).text;
  };
  EXPECT_EQ(text("File"), mp3);
  EXPECT_EQ(number("MediaType"), 3);
  EXPECT_EQ(number("Width"), 0);
  EXPECT_EQ(number("Height"), 0);
  // Duration and bit rate may differ from the expected values by up to 2%.
  EXPECT_NEAR(number("Duration"), 2.063673, 2.063673 * 0.02);
  EXPECT_NEAR(number("BitRate"), 48000, 48000 * 0.02);
  EXPECT_EQ(text("Title"),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x99\xAA");
  EXPECT_EQ(text("Artist"), "K\xC3\xBCnstler");
  EXPECT_EQ(text("Author"), "K\xC3\xBCnstler");
  EXPECT_EQ(text("Album"), "Album drei");
  EXPECT_EQ(text("Genre"), "Jazz");
  // rfind with a start of 0 returning 0 checks only that the comment begins with this text.
  EXPECT_EQ(text("Comment").rfind("Recorded in the hall. \xC3\x9C"
                                  "ber alles",
                                  0),
            0u);
  EXPECT_EQ(text("ShortDescr"), "Liner");

  const fwtest::JsonObject& failed = (*files)[1];
  EXPECT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed.at("File").text, missing);
  EXPECT_EQ(failed.at("Error").text, failure);
}

TEST_F(InfoCommandTest, Help) {
  const CommandResult help = Run({"help", "info"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: framewright info [--json] FILE...\n", 0), 0u);
}

}  // namespace
