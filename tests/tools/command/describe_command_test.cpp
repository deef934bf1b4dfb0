// framewright describe: the interface from the type information.
#include <cstring>
#include <set>

#include "command_runner.h"

namespace {

using fwtest::CommandResult;
using fwtest::CommandTest;

// One parsed member line: the DISPID, one of the three kinds, and whatever follows the kind's
// blanks.
struct MemberLine {
  int id;
  std::string kind;
  std::string rest;  // signature and help
};

// Member lines: the DISPID right-aligned, two blanks, the kind, blanks, signature and help.
std::vector<MemberLine> MemberLines(const std::string& out) {
  // A line is used only if, after its indentation, a run of digits or minus signs is followed by
  // exactly two blanks; headings and enum lines therefore fall through. For example, "  12  method
  // Foo" gives id 12, kind "method" and rest "Foo".
  std::vector<MemberLine> members;
  for (const std::string& line : fwtest::Lines(out)) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    const size_t digits = line.find_first_not_of("-0123456789", at);
    if (digits == at || digits == std::string::npos || line.compare(digits, 2, "  ") != 0) {
      continue;
    }
    const int id = std::stoi(line.substr(at, digits - at));
    at = digits + 2;
    // The kind must be followed by at least one blank, so a kind is never matched as the prefix of
    // a longer word. The remaining blanks are skipped, so rest starts at the signature, or is
    // empty if nothing follows.
    for (const char* kind : {"method", "property get", "property put"}) {
      const std::string k = kind;
      if (line.compare(at, k.size(), k) == 0 && line.size() > at + k.size() &&
          line[at + k.size()] == ' ') {
        const size_t rest = line.find_first_not_of(' ', at + k.size());
        members.push_back({id, k, rest == std::string::npos ? "" : line.substr(rest)});
      }
    }
  }
  return members;
}

// The one line of a DISPID and kind; fails the test when there is not exactly one.
std::string LineOf(const std::vector<MemberLine>& members, int id, const std::string& kind) {
  // Every member is scanned instead of stopping at the first match, so duplicates are counted.
  // When the count is not one the test fails, but the last match, or an empty string, is still
  // returned so the caller's checks carry on.
  std::string found;
  int count = 0;
  for (const MemberLine& member : members) {
    if (member.id == id && member.kind == kind) {
      found = member.rest;
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << id << " " << kind;
  return found;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DescribeCommandTest : public CommandTest {};

// The object's default interface, IFramewright2: IFramewright's members, then LoadThumbnail,
// TimeLimit, the newer saves, KeepColorProfile, WebpLossless and SaveToMemory.
TEST_F(DescribeCommandTest, ListsEveryMemberOfIFramewright2) {
  const CommandResult result = Run({"describe"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Contains(result.out,
                       "interface IFramewright2 {D2AE08B4-E718-42DE-BB1B-606CBAD73BB9}: "
                       "IFramewright2 Interface\n"))
      << result.out;

  const std::vector<MemberLine> members = MemberLines(result.out);
  // 24 methods and read-only properties, and 20 properties with a get and a put accessor:
  // one line per vtable entry, on the 44 DISPIDs from 1 to 45 without 17.
  EXPECT_EQ(members.size(), 64u);
  // The set counts each get/put pair once: 24 + 2 × 20 = 64 lines but 24 + 20 = 44 ids. Forty-four
  // distinct ids from 1 to 45 with 17 absent means every other id in that range appears.
  std::set<int> ids;
  for (const MemberLine& member : members) ids.insert(member.id);
  EXPECT_EQ(ids.size(), 44u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 45);
  EXPECT_EQ(ids.count(17), 0u);

  // The help texts are matched character for character, so they are copied here exactly as the
  // type information gives them, spacing included.
  struct Expected {
    int id;
    const char* kind;
    const char* signature;
    const char* help;
  } expected[] = {
      {1, "method", "LoadFromFile(BSTR filename)",
       "method LoadFromFile - loads picture of any supported format"},
      {3, "method", "Resize(long Width, long Height)",
       "method Resize - set new size to previously loaded picture"},
      {4, "property get", "short Quality",
       "property Quality - quality of output Jpeg file [0 - 100]"},
      {4, "property put", "Quality = short",
       "property Quality - quality of output Jpeg file [0 - 100]"},
      {6, "property get", "long Width", "property Width - width of  picture (YSize)"},
      {9, "method", "OnStartPage(IUnknown* piUnk)", "Standart ASP Method OnStartPage"},
      {19, "property put", "FontAlignment = TextAlignments",
       "property FontAlignment - defines alignment type (TA_Left, TA_Center, TA_Right) for the "
       "output text"},
      {23, "property get", "BSTR FontName", "property FontName - name of the font"},
      {29, "method", "TextOut(BSTR Text, long X, long Y, short Opaque)",
       "method TextOut - draws a text on the picture in the specified spot with specified opaque"},
      {31, "property get", "AngleUnits AngleUnit",
       "property AngleUnit - specifies how to interpret the angles - as degrees or radians."},
      {33, "method", "Flip(VARIANT_BOOL FlipX, VARIANT_BOOL FlipY)",
       "method Flip - flips the image by specified axis"},
      {34, "method", "IDispatch* SavePicture()",
       "Saves the image to the IPictureDisp (for example PictureBox.Picture in VB)"},
      {36, "property get", "VARIANT_BOOL DirectXInstalled",
       "property DirectXInstalled - specifies if the necessary version of DirectX installed"},
      {37, "method", "void LoadThumbnail(BSTR filename, long Width, long Height)",
       "method LoadThumbnail - loads picture upright and fitted inside Width x Height, aspect "
       "ratio kept"},
      {38, "property put", "TimeLimit = long",
       "property TimeLimit - time allowed in milliseconds, counted from this assignment, for the "
       "loads, edits and saves that follow (0 for no limit)"},
      {39, "method", "void SaveToFileAsPng(BSTR filename)",
       "method SaveToFileAsPng - saves picture to PNG file (lossless, alpha kept)"},
      {40, "method", "void SaveToFileAsWebp(BSTR filename)",
       "method SaveToFileAsWebp - saves picture to WebP file with Quality (lossless when "
       "WebpLossless is True)"},
      {41, "method", "void SaveToFileAsAvif(BSTR filename)",
       "method SaveToFileAsAvif - saves picture to AVIF file with Quality"},
      {42, "method", "void SaveToASPDocumentAs(BSTR Format)",
       "method SaveToASPDocumentAs - saves file to ASP document stream in Format (\"jpeg\", "
       "\"png\", \"webp\" or \"avif\"). You mustn't use Response.BinaryWrite method"},
      {43, "property get", "VARIANT_BOOL KeepColorProfile",
       "property KeepColorProfile - keep the picture's colour profile and embed it in the saved "
       "file instead of converting to sRGB (False by default; BMP files are always sRGB)"},
      {44, "property put", "WebpLossless = VARIANT_BOOL",
       "property WebpLossless - write WebP pictures losslessly, every pixel exact, whatever "
       "Quality is (False by default)"},
      {45, "method", "VARIANT SaveToMemory(BSTR Format)",
       "method SaveToMemory - returns the picture encoded in Format (\"jpeg\", \"png\", "
       "\"webp\", \"avif\" or \"bmp\") as a byte array"},
  };
  // The signature may sit anywhere on the line, but the help must end it, checked by comparing the
  // last strlen(help) characters. The size test comes first so the start index cannot wrap below
  // zero.
  for (const Expected& e : expected) {
    const std::string line = LineOf(members, e.id, e.kind);
    EXPECT_TRUE(Contains(line, e.signature)) << e.id << ": " << line;
    EXPECT_TRUE(line.size() >= std::strlen(e.help) &&
                line.compare(line.size() - std::strlen(e.help), std::string::npos, e.help) == 0)
        << e.id << ": " << line;
  }
  // Read-only properties have no put line.
  for (const int id : {5, 6, 35, 36}) {
    for (const MemberLine& member : members) {
      EXPECT_FALSE(member.id == id && member.kind == "property put") << id;
    }
  }

  // Each enum is matched with a newline before and after, so it must be printed as a whole line of
  // its own.
  EXPECT_TRUE(
      Contains(result.out, "\nenum TextAlignments: TA_Left = 0, TA_Center = 1, TA_Right = 2\n"));
  EXPECT_TRUE(Contains(result.out, "\nenum AngleUnits: AU_Radians = 0, AU_Degrees = 1\n"));
}

// A ProgID names the class to describe. An unknown ProgID exits with status 1, prints nothing on
// stdout, and gives the HRESULT's message and code as the first error line.
TEST_F(DescribeCommandTest, DescribesTheClassItIsGiven) {
  const CommandResult result = Run({"describe", "Tessarine.InfoRetriever"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(
      Contains(result.out, "interface IInfoRetriever {D248E49F-D387-4334-9F17-DE69827EE234}"))
      << result.out;
  EXPECT_TRUE(Contains(result.out,
                       "\nenum MediaTypes: MT_Unknown = 0, MT_Image = 1, MT_Video = 2, "
                       "MT_Audio = 3\n"))
      << result.out;
  // Only the one method and property gets may appear. RetrieveInfo's signature is matched only up
  // to its first parameter type.
  const std::vector<MemberLine> members = MemberLines(result.out);
  // RetrieveInfo and twelve read-only properties, as the client header declares them.
  ASSERT_EQ(members.size(), 13u);
  int methods = 0;
  for (const MemberLine& member : members) {
    if (member.kind == "method") {
      ++methods;
      EXPECT_TRUE(Contains(member.rest, "void RetrieveInfo(BSTR ")) << member.rest;
    } else {
      EXPECT_EQ(member.kind, "property get") << member.rest;
    }
  }
  EXPECT_EQ(methods, 1);

  const CommandResult unknown = Run({"describe", "No.Such.Class"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(fwtest::Lines(unknown.err).at(0),
            "framewright: No.Such.Class: Invalid class string. (0x800401F3)");
  EXPECT_EQ(unknown.out, "");
}

}  // namespace
