// Digests of files for entity tags: the bytes decide, and a file that is not the one described
// any more gets none.
#include "content_digest.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using fw::command::ContentDigests;
using fw::command::DigestFile;
using fw::command::FileContent;
using fw::command::IdentityOf;

class ContentDigestTest : public fwtest::TempFolderTest {};

// Expected digests from xxhsum -H2 (Debian's xxhash 0.8.1), which prints the high half first.
TEST_F(ContentDigestTest, DigestIsXxh3Of128BitsOverTheBytes) {
  struct Case {
    std::string contents;
    FileContent expected;
  } cases[] = {
      {"Framewright", {11, 0x6ae9f931eef5652a, 0x0cc823e68f7ef24c}},
      {"", {0, 0x99aa06d3014798d8, 0x6001c324468d497f}},
      // Longer than one read.
      {std::string(300000, 'a'), {300000, 0x72cdd349f0822318, 0x992858186c1e2e2a}},
  };
  for (const Case& c : cases) {
    const std::string path = Write("file", c.contents);
    const auto identity = IdentityOf(path);
    ASSERT_TRUE(identity);
    EXPECT_EQ(DigestFile(path, *identity), c.expected) << c.contents.size() << " bytes";
  }
}

// Copies on other disks or inodes, with other times, are the same content.
TEST_F(ContentDigestTest, CopiesHaveTheSameDigest) {
  const std::string first = Write("first.jpg", "the same bytes");
  const std::string second = Write("second.jpg", "the same bytes");
  std::filesystem::last_write_time(
      second, std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
  const auto firstIdentity = IdentityOf(first);
  const auto secondIdentity = IdentityOf(second);
  ASSERT_TRUE(firstIdentity && secondIdentity);
  ASSERT_NE(firstIdentity, secondIdentity);
  EXPECT_EQ(DigestFile(first, *firstIdentity), DigestFile(second, *secondIdentity));
}

TEST_F(ContentDigestTest, AFileThatIsNotTheOneDescribedHasNone) {
  const std::string path = Write("picture.jpg", "version one");
  const auto before = IdentityOf(path);
  ASSERT_TRUE(before);
  Write("picture.jpg", "version two, longer");
  EXPECT_EQ(DigestFile(path, *before), std::nullopt);
  EXPECT_EQ(DigestFile((m_dir / "missing.jpg").string(), *before), std::nullopt);
  EXPECT_EQ(DigestFile(m_dir.string(), *before), std::nullopt);
}

TEST_F(ContentDigestTest, RememberedWhileTheFileKeepsItsIdentity) {
  ContentDigests digests(8);
  const std::string path = Write("picture.jpg", "version one");
  const auto first = IdentityOf(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(digests.Known(path, *first), std::nullopt);
  const auto learnt = digests.Learn(path, *first);
  ASSERT_TRUE(learnt);
  EXPECT_EQ(digests.Known(path, *first), learnt);

  // Rewritten: the new identity is unknown until learnt, then has another digest, and the old
  // one is forgotten.
  Write("picture.jpg", "version two, longer");
  const auto second = IdentityOf(path);
  ASSERT_TRUE(second);
  ASSERT_NE(first, second);
  EXPECT_EQ(digests.Known(path, *second), std::nullopt);
  const auto relearnt = digests.Learn(path, *second);
  ASSERT_TRUE(relearnt);
  EXPECT_NE(relearnt, learnt);
  EXPECT_EQ(digests.Known(path, *second), relearnt);
  EXPECT_EQ(digests.Known(path, *first), std::nullopt);
}

}  // namespace
