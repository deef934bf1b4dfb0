// The memory budget through the binary interface, in a program of its own that runs the module
// with FRAMEWRIGHT_MAX_MEMORY at 64 MiB: files of a few hundred kilobytes that would make one
// load take far more than that fail with code 9 and the limit named, the process never grows far
// beyond the budget, and the same object goes on working.
//
// Peak memory is the process's high-water mark, so nothing here may grow large: the big files
// are written by a forked child (making a progressive JPEG takes as much memory as reading it).
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "decoders/wmf_metafile_builder.h"
#include "module_client.h"

namespace {

constexpr int64_t kBudget = int64_t{64} << 20;
const std::string kLimitText =
    "Maximum size for image was exceeded. The picture needs more memory than the limit of "
    "67108864 bytes (FRAMEWRIGHT_MAX_MEMORY).";
// What the process may reach: the budget, and room for the test program, the module with its
// libraries and their small allocations.
constexpr long kPeakAllowanceKiB = (kBudget + (int64_t{100} << 20)) / 1024;

// The process's peak resident memory stays within the allowance (recorded in the test's
// output as peak_kib).
void ExpectPeakWithinAllowance() {
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  ::testing::Test::RecordProperty("peak_kib", std::to_string(usage.ru_maxrss));
  EXPECT_LT(usage.ru_maxrss, kPeakAllowanceKiB);
}

// Runs `write` in a child process, so that whatever it allocates never counts in this process's
// peak; true when it succeeded.
bool WriteInChild(const std::function<bool()>& write) {
  const pid_t child = fork();
  if (child == 0) _exit(write() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void ExitToWriter(j_common_ptr common) {
  std::longjmp(reinterpret_cast<JpegFailure*>(common->err)->jump, 1);
}

// A progressive JPEG without chroma subsampling, so that its coefficient buffers need 6 bytes a
// pixel (3 components of 64 two-byte coefficients per 8 x 8 block) against the bitmap's 4. Flat
// grey with a darker band every 64 rows: a few hundred kilobytes even at 36 megapixels.
bool WriteProgressiveJpeg(const std::string& path, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct compress{};
  JpegFailure failure{};
  compress.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = ExitToWriter;
  std::vector<JSAMPLE> row(size_t(width) * 3);
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&compress);
    std::fclose(file);
    return false;
  }
  jpeg_create_compress(&compress);
  jpeg_stdio_dest(&compress, file);
  compress.image_width = JDIMENSION(width);
  compress.image_height = JDIMENSION(height);
  compress.input_components = 3;
  compress.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compress);
  for (int i = 0; i < 3; ++i) {
    compress.comp_info[i].h_samp_factor = 1;
    compress.comp_info[i].v_samp_factor = 1;
  }
  jpeg_simple_progression(&compress);
  jpeg_start_compress(&compress, TRUE);
  while (compress.next_scanline < compress.image_height) {
    const bool band = (compress.next_scanline / 8) % 8 == 0;
    std::fill(row.begin(), row.end(), band ? JSAMPLE{60} : JSAMPLE{180});
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&compress, rows, 1);
  }
  jpeg_finish_compress(&compress);
  jpeg_destroy_compress(&compress);
  return std::fclose(file) == 0;
}

// An RGB TIFF in deflated strips of one colour: the decoder reads it through libtiff's RGBA
// raster, 4 bytes a pixel beside the bitmap's 4.
bool WriteFlatTiff(const std::string& path, uint32_t width, uint32_t height) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
  std::vector<uint8_t> row(size_t(width) * 3, 0x5A);
  bool written = true;
  for (uint32_t y = 0; y < height && written; ++y) {
    written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

// A Windows metafile whose frame is width x height pixels at 96 dpi, with one filled rectangle:
// the canvas it is drawn on is the size of the picture.
std::vector<uint8_t> LargeFrameWmf(int16_t width, int16_t height) {
  fwtest::WmfBuilder wmf(0, 0, width, height, 96);
  wmf.WindowOrg(0, 0).WindowExt(width, height);
  wmf.CreateSolidBrush(fwtest::Rgb(20, 120, 200)).SelectObject(0);
  wmf.Rectangle(10, 10, static_cast<int16_t>(width - 10), static_cast<int16_t>(height - 10));
  return wmf.Finish();
}

// A small metafile with one StretchDIB record whose bitmap declares width x height pixels in a
// few bytes of 8-bit run lengths (just the end-of-bitmap code): cairo would allocate and we
// would clear the whole surface for it.
std::vector<uint8_t> HugeDibWmf(int32_t width, int32_t height) {
  fwtest::WmfBuilder wmf(0, 0, 100, 100, 96);
  wmf.WindowOrg(0, 0).WindowExt(100, 100);
  fwtest::ByteWriter record;
  record.U32(0x00CC0020);  // SRCCOPY
  record.U16(0);           // RGB colours
  for (const int16_t v : {int16_t{1}, int16_t{1}, int16_t{0}, int16_t{0}}) record.I16(v);
  for (const int16_t v : {int16_t{100}, int16_t{100}, int16_t{0}, int16_t{0}}) record.I16(v);
  record.U32(40);
  record.I32(width);
  record.I32(height);
  record.U16(1);
  record.U16(8);
  record.U32(1);  // BI_RLE8
  record.U32(2);  // bits size
  record.U32(0);
  record.U32(0);
  record.U32(2);  // colours used
  record.U32(0);
  record.U32(0x000000);
  record.U32(0xFFFFFF);
  record.U8(0);  // end of bitmap
  record.U8(1);
  wmf.Raw(0x0F43, record.bytes);
  return wmf.Finish();
}

class MemoryBudgetTest : public fwtest::FramewrightTest {
 protected:
  void SetUp() override {
    // Each case measures its own peak: the high-water mark is brought down to what the process
    // holds now (Linux 4.0 and later; elsewhere the cases' order still keeps them apart).
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", refs);
      std::fclose(refs);
    }
    // Read by the module the first time it needs its settings, after this.
    ::setenv("FRAMEWRIGHT_MAX_MEMORY", std::to_string(kBudget).c_str(), 1);
    FramewrightTest::SetUp();
    ASSERT_EQ(fw->QueryInterface(IID_IFramewright2, reinterpret_cast<void**>(&fw2)), S_OK);
    small = (std::filesystem::path(FIXTURES_DIR) / "jpeg/hopper.jpg").string();
  }
  void TearDown() override {
    if (fw2 != nullptr) fw2->Release();
    FramewrightTest::TearDown();
  }

  std::string Path(const char* name) const { return (m_dir / name).string(); }

  // LoadFromFile, or LoadThumbnail into box when it is given; the HRESULT and the description.
  std::pair<HRESULT, std::string> Load(const std::string& path, int32_t box = 0) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = box > 0 ? fw2->LoadThumbnail(wide, box, box) : fw->LoadFromFile(wide);
    m.sysFreeString(wide);
    return {hr, hr == S_OK ? "" : ErrorDescription()};
  }

  std::pair<int32_t, int32_t> Size() {
    int32_t width = 0, height = 0;
    fw->get_Width(&width);
    fw->get_Height(&height);
    return {width, height};
  }

  IFramewright2* fw2 = nullptr;
  std::string small;
};

TEST_F(MemoryBudgetTest, LoadsBeyondTheBudgetFailWithTheLimitNamedAndTheObjectGoesOn) {
  const std::string jpeg = Path("progressive.jpg");
  const std::string bigJpeg = Path("progressive-big.jpg");
  const std::string tiff = Path("flat.tif");
  ASSERT_TRUE(WriteInChild([&] { return WriteProgressiveJpeg(jpeg, 3000, 3000); }));
  ASSERT_TRUE(WriteInChild([&] { return WriteProgressiveJpeg(bigJpeg, 6000, 6000); }));
  ASSERT_TRUE(WriteInChild([&] { return WriteFlatTiff(tiff, 6000, 6000); }));
  const std::string wmf = WriteTestFile("canvas.wmf", LargeFrameWmf(8000, 8000));
  const std::string dib = WriteTestFile("dib.wmf", HugeDibWmf(16000, 16000));
  for (const std::string& file : {jpeg, bigJpeg, tiff}) {
    EXPECT_LT(std::filesystem::file_size(file), size_t{1} << 20) << file;
  }

  const struct {
    std::string path;
    int32_t thumbnail;  // 0: a full load
    const char* what;
  } cases[] = {
      // 36 MB of bitmap fit; 54 MB of coefficients beside them do not, and are refused by
      // libjpeg itself.
      {jpeg, 0, "progressive JPEG"},
      // A thumbnail is decoded at an eighth of the size, but the coefficients are the whole
      // picture's: 216 MB of them.
      {bigJpeg, 160, "progressive JPEG thumbnail"},
      // 144 MB of bitmap and as much again of libtiff's RGBA raster.
      {tiff, 0, "TIFF"},
      // A canvas of 256 MB.
      {wmf, 0, "metafile canvas"},
      // 1 GB for one embedded bitmap of a 100 x 100 picture.
      {dib, 0, "metafile bitmap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [hr, description] = Load(c.path, c.thumbnail);
    EXPECT_EQ(hr, FW_E_LOAD_FAILED);
    EXPECT_EQ(description, "Can't load picture from file: " + c.path + ". " + kLimitText);
    EXPECT_EQ(Size(), (std::pair<int32_t, int32_t>{0, 0}));
    // The next load of the same object starts with the whole budget.
    ASSERT_EQ(Load(small).first, S_OK);
    EXPECT_EQ(Size(), (std::pair<int32_t, int32_t>{128, 128}));
  }
  ExpectPeakWithinAllowance();
}

TEST_F(MemoryBudgetTest, AnEditBeyondTheBudgetFailsAndLeavesThePicture) {
  ASSERT_EQ(Load(small).first, S_OK);
  // 144 MB for the result, which the edit's own budget cannot hold.
  EXPECT_EQ(fw->Resize(6000, 6000), FW_E_RESIZE_FAILED);
  EXPECT_EQ(ErrorDescription(), "Can't resize the picture. " + kLimitText);
  EXPECT_EQ(Size(), (std::pair<int32_t, int32_t>{128, 128}));
  // The picture an edit starts from is not the edit's: a flip of a 36 MB picture makes another
  // 36 MB, which fits even though both together would not.
  ASSERT_EQ(fw->Resize(3000, 3000), S_OK) << ErrorDescription();
  ASSERT_EQ(fw->Flip(VARIANT_TRUE, VARIANT_FALSE), S_OK) << ErrorDescription();
  EXPECT_EQ(Size(), (std::pair<int32_t, int32_t>{3000, 3000}));
  ExpectPeakWithinAllowance();
}

TEST_F(MemoryBudgetTest, InformationOfAFileBeyondTheBudgetFailsWithTheLimitNamed) {
  // The whole file is read to be measured: 100 MB, a sparse file that takes no disk.
  const std::string big = Path("big.bin");
  {
    std::FILE* file = std::fopen(big.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(file), off_t{100} << 20), 0);
    std::fclose(file);
  }
  IInfoRetriever* info = Create<IInfoRetriever>(CLSID_InfoRetriever, IID_IInfoRetriever);
  ASSERT_NE(info, nullptr);
  BSTR wide = Wide(big.c_str());
  EXPECT_EQ(info->RetrieveInfo(wide), FW_E_LOAD_FAILED);
  m.sysFreeString(wide);
  EXPECT_EQ(ErrorDescription(), "Can't read information from file: " + big + ". " + kLimitText);
  wide = Wide(small.c_str());
  EXPECT_EQ(info->RetrieveInfo(wide), S_OK);
  m.sysFreeString(wide);
  int32_t width = 0;
  EXPECT_EQ(info->get_Width(&width), S_OK);
  EXPECT_EQ(width, 128);
  info->Release();
  ExpectPeakWithinAllowance();
}

// Last, because it makes the process large: the cases that measure their peak run before it
// when the program runs as one process.
TEST_F(MemoryBudgetTest, PicturesWithinTheBudgetLoad) {
  // A 2000 x 2000 progressive JPEG takes 16 MB of bitmap and 24 MB of coefficients; the TIFF 16
  // MB of bitmap and 16 MB of raster; the metafile a canvas of 16 MB.
  const std::string jpeg = Path("progressive.jpg");
  const std::string tiff = Path("flat.tif");
  ASSERT_TRUE(WriteInChild([&] { return WriteProgressiveJpeg(jpeg, 2000, 2000); }));
  ASSERT_TRUE(WriteInChild([&] { return WriteFlatTiff(tiff, 2000, 2000); }));
  const std::string wmf = WriteTestFile("canvas.wmf", LargeFrameWmf(2000, 2000));
  for (const std::string& path : {jpeg, tiff, wmf}) {
    const auto [hr, description] = Load(path);
    EXPECT_EQ(hr, S_OK) << path << ": " << description;
    EXPECT_EQ(Size(), (std::pair<int32_t, int32_t>{2000, 2000})) << path;
  }
  // A thumbnail of the big JPEG's kind, with coefficients of 24 MB, too.
  const auto [hr, description] = Load(jpeg, 160);
  EXPECT_EQ(hr, S_OK) << description;
  EXPECT_EQ(Size(), (std::pair<int32_t, int32_t>{160, 160}));
}

}  // namespace
