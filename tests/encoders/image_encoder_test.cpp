/*
 * Exercises behaviour the encoders share through CImageEncoder: the output-size estimate, overflow
 * of the memory buffer, zero padding in reused buffers, the memory result and saving to files.
 * PatternEncoder writes a letter stream of a chosen length straight to the sink and can throw
 * partway, so a test controls exactly how many bytes arrive and when encoding fails. Scratch gives
 * each test an empty directory of its own, which the file tests count to show no extra file
 * remains.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "encoders/bmp_encoder.h"
#include "encoders/mem_sink.h"

namespace {

namespace fs = std::filesystem;

// Writes `length` bytes of a pattern, optionally failing halfway.
class PatternEncoder : public CImageEncoder {
 public:
  explicit PatternEncoder(int64_t length, bool failHalfway = false)
      : m_length(length), m_failHalfway(failHalfway) {}

 protected:
  // Byte i is 'a' + i % 26, written one at a time; with failHalfway and length 100 the exception
  // comes at i 50, after 50 bytes have reached the sink.
  void EncodeBody(const CImageBitmap&, CDataSink& sink) override {
    for (int64_t i = 0; i < m_length; ++i) {
      if (m_failHalfway && i == m_length / 2) throw CTextException(ERR_INTERNAL, "stopped");
      const uint8_t byte = uint8_t('a' + i % 26);
      sink.WriteBytes(1, &byte);
    }
  }

 private:
  int64_t m_length;
  bool m_failHalfway;
};

// The process id and test name keep parallel runs and different tests apart, and remove_all clears
// what an earlier run left, so the directory starts empty.
fs::path Scratch() {
  auto dir =
      fs::temp_directory_path() / ("fw-encode-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An 8-bit bitmap whose storage estimate is exactly `storage` bytes: rows + 1024 + 88.
void MakeStorage(CMemBitmap& bitmap, int64_t storage) {
  // For 19999 the width is 19999 - 1112 = 18887; the assertion checks that the bitmap's own figure
  // agrees.
  bitmap.Create(static_cast<int32_t>(storage - 1024 - 88), 1, 8, false);
  ASSERT_EQ(bitmap.StorageSize(), storage);
}

TEST(ImageEncoder, OutputEstimateSwitchesAboveNineteenThousandNineHundredNinetyNine) {
  CMemBitmap small, large;
  MakeStorage(small, 19999);
  MakeStorage(large, 20001);
  // Storage of 19999 gets a fixed 4096 bytes added: 24095.
  EXPECT_EQ(CImageEncoder::EstimateOutputSize(small), 19999 + 4096);
  EXPECT_EQ(CImageEncoder::EstimateOutputSize(large), 24001);  // 20001 x 1.2, truncated
}

TEST(ImageEncoder, ExactFillSucceedsOneByteMoreOverflows) {
  // 16 x 16 x 8: storage 256 + 1024 + 88, buffer storage + 4096. 1000 x 1000 x 32: storage
  // 4000000 + 88, buffer 1.2 times it, which the sink reaches only by growing several times.
  CMemBitmap small;
  CMemBitmap large;
  // Storage 4000088 times 1.2 is 4800105.6, truncated to the 4800105 in the table below.
  large.Create(1000, 1000, 32, false);
  const struct {
    const CMemBitmap* bitmap;
    int64_t capacity;
  } cases[] = {{&small, 256 + 1024 + 88 + 4096}, {&large, 4800105}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    ASSERT_EQ(CImageEncoder::EstimateOutputSize(*c.bitmap), c.capacity);
    PatternEncoder exact(c.capacity);
    exact.EncodeToMemory("exact", *c.bitmap);
    ASSERT_EQ(exact.GetMemSize(), c.capacity);
    // Every byte is compared, so a dropped, repeated or misplaced write while the sink grows is
    // caught.
    for (int64_t i = 0; i < c.capacity; ++i) {
      ASSERT_EQ(exact.GetMemData()[i], uint8_t('a' + i % 26)) << i;
    }
    PatternEncoder over(c.capacity + 1);
    // The cause of an earlier failure on this thread, which the overflow must replace.
    SetLastError(ERR_DAMAGED_FORMAT, 7, "an earlier load's cause");
    try {
      over.EncodeToMemory("over", *c.bitmap);
      FAIL() << "the extra byte must not fit";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_END_OF_FILE);
      EXPECT_STREQ(e.GetText(), "Buffer overflow while encoding.\n");
    }
    // The overflow records its own code, a detail of 0 and its own text, keeping nothing of the
    // earlier cause.
    EXPECT_EQ(LastError().code, ERR_END_OF_FILE);
    EXPECT_EQ(LastError().detail, 0);
    EXPECT_STREQ(LastError().text, "Buffer overflow while encoding.\n");
  }
}

TEST(ImageEncoder, PaddingIsZeroAlsoInReusedBuffers) {
  // An 8-bit picture 2049 wide: each file row is 2049 pixel bytes and 3 padding bytes.
  const int32_t width = 2049, height = 1100;
  CMemBitmap bitmap;
  bitmap.Create(width, height, 8, false);
  for (int32_t y = 0; y < height; ++y) std::memset(bitmap.Row(y), 7, size_t(width));
  // Output buffers of this size go back to a cache when released; leave them full of letters.
  { PatternEncoder(CImageEncoder::EstimateOutputSize(bitmap)).EncodeToMemory("dirty", bitmap); }

  CBMPEncoder encoder;
  encoder.EncodeToMemory("padded", bitmap);
  // pixels is the offset of the pixel data: both headers and 256 colour entries of 4 bytes; each
  // row of 2049 bytes rounds up to 2052.
  const int64_t rowBytes = 2052, pixels = 14 + 40 + 1024;
  ASSERT_EQ(encoder.GetMemSize(), pixels + rowBytes * height);
  const uint8_t* data = encoder.GetMemData();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + pixels + rowBytes * y;
    ASSERT_EQ(row[width - 1], 7) << y;
    // The three pad bytes per row must be zero even if the buffer still holds letters from the
    // dirty encoding above.
    for (int64_t x = width; x < rowBytes; ++x) ASSERT_EQ(row[x], 0) << y << ", " << x;
  }
}

TEST(ImageEncoder, MemoryResultLivesUntilTheNextEncoding) {
  CMemBitmap bitmap;
  PatternEncoder encoder(3);
  EXPECT_EQ(encoder.GetMemSize(), 0);
  EXPECT_EQ(encoder.GetMemData(), nullptr);
  encoder.EncodeToMemory("first", bitmap);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoder.GetMemData()), 3), "abc");
  CBMPEncoder bmp;
  bmp.EncodeToMemory("one", bitmap);
  const int64_t first = bmp.GetMemSize();
  CMemBitmap wider;
  wider.Create(40, 1, 32, false);
  bmp.EncodeToMemory("two", wider);
  // The uncreated bitmap gives 54 header bytes, a 1024-byte colour table and 256 bytes of pixels;
  // the second encoding, one 24-bit row of 120 bytes without a table, replaces that size.
  EXPECT_EQ(first, 14 + 40 + 1024 + 256);
  EXPECT_EQ(bmp.GetMemSize(), 54 + 120);
}

TEST(ImageEncoder, SavedFileDecodesToTheSamePixels) {
  const fs::path path = Scratch() / "out.bmp";
  CMemBitmap bitmap;
  bitmap.Create(3, 2, 32, false);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      bitmap.SetPixel(x, y, 0xFF000000u | uint32_t(x * 40 + y * 100) << 8);
  }
  CBMPEncoder().EncodeToFile(path.c_str(), bitmap);
  CMemBitmap loaded;
  CAutoDecoder().DecodeFile(path.c_str(), loaded, 32);
  ASSERT_EQ(loaded.Width(), 3);
  ASSERT_EQ(loaded.Height(), 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(loaded.GetPixel(x, y), bitmap.GetPixel(x, y));
  }
}

TEST(ImageEncoder, FailedSaveLeavesAnExistingFileUntouched) {
  const fs::path dir = Scratch();
  const fs::path target = dir / "picture.bmp";
  { std::ofstream(target, std::ios::binary) << "the original bytes"; }
  ::chmod(target.c_str(), 0640);
  CMemBitmap bitmap;

  EXPECT_THROW(PatternEncoder(100, true).EncodeToFile(target.c_str(), bitmap), CTextException);
  // One byte more than the estimate overflows the memory buffer, a second kind of failure that
  // must also leave the target alone.
  const int64_t tooMuch = CImageEncoder::EstimateOutputSize(bitmap) + 1;
  EXPECT_THROW(PatternEncoder(tooMuch).EncodeToFile(target.c_str(), bitmap), CTextException);
  EXPECT_EQ(ReadAll(target), "the original bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  // A successful save replaces the content and keeps the file's permissions.
  PatternEncoder(5).EncodeToFile(target.c_str(), bitmap);
  EXPECT_EQ(ReadAll(target), "abcde");
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(ImageEncoder, SaveThroughASymbolicLinkWritesItsTarget) {
  const fs::path dir = Scratch();
  { std::ofstream(dir / "real.bmp") << "old"; }
  fs::create_symlink(dir / "real.bmp", dir / "link.bmp");
  CMemBitmap bitmap;
  PatternEncoder(2).EncodeToFile((dir / "link.bmp").c_str(), bitmap);
  // The link stays a link; the new bytes go into the file it points to.
  EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
  EXPECT_EQ(ReadAll(dir / "real.bmp"), "ab");
}

TEST(ImageEncoder, UnwritablePlacesFailToOpen) {
  const fs::path dir = Scratch();
  fs::create_directory(dir / "a-directory");
  CMemBitmap bitmap;
  // A path under a missing directory and a path that is itself a directory both fail at opening,
  // with code -1 and the path in the message.
  for (const fs::path& path : {dir / "missing" / "x.bmp", dir / "a-directory"}) {
    try {
      CBMPEncoder().EncodeToFile(path.c_str(), bitmap);
      FAIL() << path;
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), -1);
      EXPECT_EQ(std::string(e.GetText()), "Decoder error: Opening " + path.string() + " failed\n");
    }
  }
  EXPECT_TRUE(fs::is_directory(dir / "a-directory"));
}

}  // namespace
