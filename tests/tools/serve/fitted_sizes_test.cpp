// The remembered thumbnail sizes of gallery pages: what is measured again, what is kept, and
// what is dropped, with a counting measurement in place of loading pictures.
#include "fitted_sizes.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using fw::command::FittedSize;
using fw::command::FittedSizes;
using fw::command::Measurement;

class FittedSizesTest : public fwtest::TempFolderTest {
 protected:
  // Answers the size of the path's entry in m_answers, counting the calls.
  FittedSizes::Measure Counting() {
    return [this](const std::string& path) {
      ++m_measured[path];
      return m_answers[path];
    };
  }

  std::map<std::string, Measurement> m_answers;
  std::map<std::string, int> m_measured;
};

Measurement Fitted(int32_t width, int32_t height) {
  return {Measurement::Kind::Fitted, {width, height}};
}

TEST_F(FittedSizesTest, AnUnchangedFileIsMeasuredOnce) {
  FittedSizes sizes(10);
  const std::string path = Write("a.bmp", "first");
  m_answers[path] = Fitted(160, 81);
  for (int view = 0; view < 3; ++view) {
    EXPECT_EQ(sizes.SizeOf(path, Counting()), FittedSize({160, 81}));
  }
  EXPECT_EQ(m_measured[path], 1);
}

TEST_F(FittedSizesTest, AChangedFileIsMeasuredAgain) {
  FittedSizes sizes(10);
  const std::string path = Write("a.bmp", "first");
  m_answers[path] = Fitted(160, 81);
  EXPECT_EQ(sizes.SizeOf(path, Counting()), FittedSize({160, 81}));

  // Other contents of another length.
  Write("a.bmp", "second, longer");
  m_answers[path] = Fitted(120, 120);
  EXPECT_EQ(sizes.SizeOf(path, Counting()), FittedSize({120, 120}));
  EXPECT_EQ(m_measured[path], 2);

  // The same length, only the modification time moved (by a nanosecond).
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  timespec times[2] = {status.st_atim, status.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  m_answers[path] = Fitted(160, 53);
  EXPECT_EQ(sizes.SizeOf(path, Counting()), FittedSize({160, 53}));
  EXPECT_EQ(m_measured[path], 3);

  // Another file put in its place (a new inode), same length and time.
  const std::string other = Write("b.bmp", "second, longer");
  ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  std::filesystem::rename(other, path);
  m_answers[path] = Fitted(1, 1);
  EXPECT_EQ(sizes.SizeOf(path, Counting()), FittedSize({1, 1}));
  EXPECT_EQ(m_measured[path], 4);
  EXPECT_EQ(sizes.remembered(), 1u);
}

TEST_F(FittedSizesTest, AnUnloadablePictureIsRememberedAnUnknownFailureIsNot) {
  FittedSizes sizes(10);
  const std::string broken = Write("broken.bmp", "BM");
  const std::string unlucky = Write("unlucky.bmp", "BM");
  m_answers[broken] = {Measurement::Kind::Unloadable, {}};
  m_answers[unlucky] = {Measurement::Kind::Unknown, {}};
  for (int view = 0; view < 2; ++view) {
    EXPECT_EQ(sizes.SizeOf(broken, Counting()), std::nullopt);
    EXPECT_EQ(sizes.SizeOf(unlucky, Counting()), std::nullopt);
  }
  EXPECT_EQ(m_measured[broken], 1);
  EXPECT_EQ(m_measured[unlucky], 2);

  // A missing file is not measured at all.
  const std::string missing = (m_dir / "missing.bmp").string();
  EXPECT_EQ(sizes.SizeOf(missing, Counting()), std::nullopt);
  EXPECT_EQ(m_measured.count(missing), 0u);
}

TEST_F(FittedSizesTest, BeyondItsCapacityTheOldestIsDropped) {
  FittedSizes sizes(2);
  const std::string a = Write("a.bmp", "a"), b = Write("b.bmp", "b"), c = Write("c.bmp", "c");
  m_answers[a] = Fitted(1, 2);
  m_answers[b] = Fitted(3, 4);
  m_answers[c] = Fitted(5, 6);
  for (const std::string& path : {a, b, c}) sizes.SizeOf(path, Counting());
  EXPECT_EQ(sizes.remembered(), 2u);
  // b and c are kept; a went and is measured again, which drops b.
  EXPECT_EQ(sizes.SizeOf(c, Counting()), FittedSize({5, 6}));
  EXPECT_EQ(sizes.SizeOf(a, Counting()), FittedSize({1, 2}));
  EXPECT_EQ(sizes.SizeOf(b, Counting()), FittedSize({3, 4}));
  EXPECT_EQ(m_measured[a], 2);
  EXPECT_EQ(m_measured[b], 2);
  EXPECT_EQ(m_measured[c], 1);
  EXPECT_EQ(sizes.remembered(), 2u);
}

TEST_F(FittedSizesTest, WorkersLookingUpAtOnceEachGetTheirPicturesSize) {
  // More pictures than places, so entries are dropped and measured again while others read.
  FittedSizes sizes(16);
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) paths.push_back(Write(std::to_string(i) + ".bmp", "x"));
  // Each picture's size tells its number, so a mixed-up answer shows.
  const auto measure = [&paths](const std::string& path) {
    const auto at = std::find(paths.begin(), paths.end(), path);
    return Fitted(int32_t(at - paths.begin()) + 1, 7);
  };
  std::atomic<int> wrong = 0;
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 6; ++worker) {
    workers.emplace_back([&, worker] {
      for (int i = 0; i < 400; ++i) {
        const size_t n = size_t(i * 7 + worker * 13) % paths.size();
        const std::optional<FittedSize> size = sizes.SizeOf(paths[n], measure);
        if (!size || *size != FittedSize{int32_t(n) + 1, 7}) ++wrong;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(sizes.remembered(), 16u);
}

}  // namespace
