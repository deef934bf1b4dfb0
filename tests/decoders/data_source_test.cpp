/*
 * Tests the memory and file byte sources that decoders read from. The memory source hands out
 * pointers into the caller's buffer, takes numbers in either byte order, fails at the end without
 * moving, and pads peeks with zeros. The file source reports progress to a listener as kilobyte
 * boundaries are crossed, reports 1.0 on close or destruction, and maps open failures to error
 * codes, with other errno values offset by 1000. When run as root, the access-denied case is
 * checked in a child process that drops to the user nobody.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "core/text_exception.h"
#include "decoders/file_source.h"
#include "decoders/mem_source.h"

namespace {

class RecordingListener : public CProgressListener {
 public:
  // Each report is kept in order, so tests can count the calls and read their fractions.
  void ProgressTo(double fraction) override { calls.push_back(fraction); }
  std::vector<double> calls;
};

std::filesystem::path TempDir() {
  // The folder is named by process and test, and emptied first, so that files left by earlier runs
  // or other tests cannot interfere.
  auto dir = std::filesystem::temp_directory_path() /
             ("fw-source-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::filesystem::path& path, const std::string& contents) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // The assertion only returns from this helper, so the calling test carries on after a failed
  // open.
  ASSERT_NE(file, nullptr);
  std::fwrite(contents.data(), 1, contents.size(), file);
  std::fclose(file);
}

TEST(MemSource, TakeBytesUpToTheEndThenFailsWithoutMoving) {
  const std::vector<uint8_t> data(100, 7);
  CMemSource source;
  ASSERT_EQ(source.OpenMemory(data.data(), data.size()), 0);
  EXPECT_STREQ(source.GetName(), "Mem");
  // The result points into the caller's buffer, so it can be compared as an address.
  EXPECT_EQ(source.TakeBytes(100), data.data());
  EXPECT_EQ(source.Consumed(), 100);
  try {
    source.TakeBytes(1);
    FAIL() << "reading past the end must fail";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_END_OF_FILE);
    EXPECT_STREQ(e.GetText(), "End of file reached while decoding.\n");
  }
  // The failed take leaves the position at the end, but the counter has already grown by the one
  // byte asked for.
  EXPECT_EQ(source.CurrentPointer(), data.data() + 100);
  EXPECT_EQ(source.Consumed(), 101);  // the counter keeps the increase
}

TEST(MemSource, NumbersAreTakenInTheirByteOrderAndFailAsTakeBytesDoes) {
  const std::vector<uint8_t> data = {0x01, 0x82, 0x03, 0xF4, 0x05, 0x96, 0x07,
                                     0xA8, 0x09, 0xBA, 0x0B, 0xCC, 0x0D, 0xDE};
  CMemSource source;
  source.OpenMemory(data.data(), data.size());
  EXPECT_EQ(source.TakeU8(), 0x01u);
  // Big-endian: 0x82 then 0x03 give 0x8203. The next take is little-endian: 0xF4 then 0x05 give
  // 0x05F4.
  EXPECT_EQ(source.TakeBE16(), 0x8203u);
  EXPECT_EQ(source.TakeLE16(), 0x05F4u);
  EXPECT_EQ(source.TakeBE32(), 0x9607A809u);
  EXPECT_EQ(source.TakeLE32(), 0x0DCC0BBAu);
  // 1 + 2 + 2 + 4 + 4 = 13 of the 14 bytes, so a 16-bit take has only one byte left.
  EXPECT_EQ(source.Consumed(), 13);
  try {
    source.TakeBE16();  // one byte left
    FAIL() << "a number running past the end must fail";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_END_OF_FILE);
  }
  EXPECT_EQ(source.CurrentPointer(), data.data() + 13);
}

TEST(MemSource, NegativeCountsNeverMoveBackwards) {
  const std::vector<uint8_t> data(10, 0);
  CMemSource source;
  source.OpenMemory(data.data(), data.size());
  source.TakeBytes(4);
  // A negative count is refused like a take past the end, and the position stays at 4.
  EXPECT_THROW(source.TakeBytes(-4), CTextException);
  EXPECT_EQ(source.CurrentPointer(), data.data() + 4);
}

TEST(MemSource, PeekNeverMovesAndPadsPastTheEndWithZeros) {
  const std::vector<uint8_t> data = {1, 2, 3};
  CMemSource source;
  source.OpenMemory(data.data(), data.size());
  EXPECT_EQ(source.PeekBytes(2), data.data());
  // A peek longer than the data returns a buffer whose bytes past the third are zero, while a peek
  // within the data, as above, points into it.
  const uint8_t* peeked = source.PeekBytes(600);
  EXPECT_EQ(peeked[0], 1);
  EXPECT_EQ(peeked[2], 3);
  for (int i = 3; i < 600; ++i) ASSERT_EQ(peeked[i], 0) << i;
  EXPECT_EQ(source.Consumed(), 0);
  EXPECT_EQ(source.CurrentPointer(), data.data());
}

TEST(DataSource, ProgressOncePerCrossedKilobyteAndOneAtClose) {
  RecordingListener listener;
  const auto path = TempDir() / "five-thousand";
  WriteFile(path, std::string(5000, 'x'));
  {
    CFileSource source(&listener);
    ASSERT_EQ(source.OpenFile(path.c_str()), 0);
    // 3000 bytes cross 1024 and 2048 but give a single report of 3000 / 5000 = 0.6.
    source.TakeBytes(3000);  // crosses two boundaries, reports once
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_DOUBLE_EQ(listener.calls[0], 3000.0 / 5000.0);
    source.TakeBytes(10);  // no boundary crossed
    EXPECT_EQ(listener.calls.size(), 1u);
    // 3110 is past 3072, the third kilobyte boundary, so a second report follows.
    source.TakeBytes(100);  // 3110 crosses 3072
    EXPECT_EQ(listener.calls.size(), 2u);
    source.Close();
    EXPECT_DOUBLE_EQ(listener.calls.back(), 1.0);
  }
  listener.calls.clear();
  {
    CFileSource source(&listener);
    ASSERT_EQ(source.OpenFile(path.c_str()), 0);
  }  // destroyed while open, as after a failed decode
  // A source destroyed while still open reports completion once, without anything having been
  // read.
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_DOUBLE_EQ(listener.calls[0], 1.0);
}

TEST(FileSource, ReadsTheWholeFile) {
  const auto path = TempDir() / "data.bin";
  WriteFile(path, "hello, source");
  CFileSource source;
  ASSERT_EQ(source.OpenFile(path.c_str()), 0);
  EXPECT_STREQ(source.GetName(), path.c_str());
  // Size is the file's length in bytes, known as soon as it is opened.
  EXPECT_EQ(source.Size(), 13);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.TakeBytes(13)), 13), "hello, source");
}

TEST(FileSource, OpenFailuresMapToTheirCodes) {
  const auto dir = TempDir();
  WriteFile(dir / "empty", "");
  WriteFile(dir / "plain", "x");
  struct Case {
    std::string path;
    int expected;
  } cases[] = {
      {(dir / "missing.bmp").string(), ERR_FILE_NOT_FOUND},
      {(dir / "no-such-dir" / "a.bmp").string(), ERR_PATH_NOT_FOUND},
      {(dir / "plain" / "a.bmp").string(), ERR_PATH_NOT_FOUND},  // a file used as a directory
      {(dir / "empty").string(), 1000 + EINVAL},
      {dir.string(), 1000 + EISDIR},
  };
  for (const Case& c : cases) {
    CFileSource source;
    EXPECT_EQ(source.OpenFile(c.path.c_str()), c.expected) << c.path;
  }
}

// Exit statuses of the unprivileged child when it could not make the check itself.
constexpr int kCannotDropPrivileges = 250;
// These statuses lie above the codes that OpenFile returns in these tests, so the parent can tell
// them apart from a real result.
constexpr int kFolderUnreachable = 251;

int OpenFileResult(const std::filesystem::path& path) {
  CFileSource source;
  return source.OpenFile(path.c_str());
}

// Root reads every file, so the refusal can only be met as another user: a child drops to
// nobody and opens the file there, and its exit status carries what OpenFile returned. The
// file's folder must be reachable for nobody, or the refusal would come from the folder.
int OpenFileAsNobody(const std::filesystem::path& path) {
  const passwd* nobody = ::getpwnam("nobody");
  // Without a non-root nobody there is no unprivileged user to test as, and -1 tells the test so.
  if (nobody == nullptr || nobody->pw_uid == 0) return -1;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // setgroups and setgid must come before setuid, since after setuid the process can no longer
    // change its groups. The geteuid check confirms that root was really given up.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
        ::geteuid() == 0) {
      ::_exit(kCannotDropPrivileges);
    }
    struct stat info;
    // stat fails when the folder cannot be searched, which would otherwise look like the file's
    // own refusal.
    if (::stat(path.c_str(), &info) != 0) ::_exit(kFolderUnreachable);
    // An exit status holds only 0 to 255, so any result outside 0 to 249 is sent as 249.
    const int result = OpenFileResult(path);
    ::_exit(result >= 0 && result < kCannotDropPrivileges ? result : kCannotDropPrivileges - 1);
  }
  int status = 0;
  // WEXITSTATUS is only meaningful for a child that exited normally. A child killed by a signal
  // gives -1.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(FileSource, UnreadableFileIsAccessDenied) {
  const auto folder = TempDir();
  const auto path = folder / "secret";
  WriteFile(path, "x");
  // Mode 0 takes away every permission, which stops any user but root from opening the file.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // Root ignores the permission bits, so the refusal is only checked directly when the test runs
  // as another user.
  if (::geteuid() != 0) {
    EXPECT_EQ(OpenFileResult(path), ERR_ACCESS_DENIED);
    return;
  }
  // Everyone may pass through the folder; only the file itself is closed.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const int result = OpenFileAsNobody(path);
  // Each of these assertions separates a failure of the setup from a wrong result of OpenFile.
  ASSERT_NE(result, -1) << "no child running as nobody";
  ASSERT_NE(result, kCannotDropPrivileges) << "the child could not drop to nobody";
  ASSERT_NE(result, kFolderUnreachable) << folder << " is out of nobody's reach";
  EXPECT_EQ(result, ERR_ACCESS_DENIED);
}

}  // namespace
