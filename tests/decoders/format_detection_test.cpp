#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/image_format.h"

namespace {

// The first bytes of an input, zero-padded to what detection looks at.
std::vector<uint8_t> Prefix(std::initializer_list<uint8_t> bytes, size_t size = 0) {
  std::vector<uint8_t> out(bytes);
  out.resize(std::max<size_t>({out.size(), size, size_t(kDetectionBytes)}), 0);
  return out;
}

ImageFormat Detect(const std::vector<uint8_t>& bytes, int64_t size) {
  return DetectFormatFromBytes(bytes.data(), size);
}

TEST(FormatDetection, Signatures) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ImageFormat expected;
  } cases[] = {
      {"BMP", Prefix({'B', 'M'}), ImageFormat::BMP},
      {"GIF", Prefix({'G', 'I', 'F', '8', '9', 'a'}), ImageFormat::GIF},
      {"TIFF little-endian", Prefix({'I', 'I', 0x2A, 0}), ImageFormat::TIFF},
      {"TIFF big-endian", Prefix({'M', 'M', 0, 0x2A}), ImageFormat::TIFF},
      // BigTIFF: version 43, then the offset size 8 and a zero word.
      {"BigTIFF little-endian", Prefix({'I', 'I', 0x2B, 0, 8, 0, 0, 0}), ImageFormat::TIFF},
      {"BigTIFF big-endian", Prefix({'M', 'M', 0, 0x2B, 0, 8, 0, 0}), ImageFormat::TIFF},
      {"BigTIFF with 4-byte offsets", Prefix({'I', 'I', 0x2B, 0, 4, 0, 0, 0}),
       ImageFormat::Unknown},
      {"BigTIFF offset size in the wrong order", Prefix({'M', 'M', 0, 0x2B, 8, 0, 0, 0}),
       ImageFormat::Unknown},
      {"BigTIFF with a non-zero word", Prefix({'I', 'I', 0x2B, 0, 8, 0, 1, 0}),
       ImageFormat::Unknown},
      {"TIFF with the byte orders mixed", Prefix({'I', 'I', 0, 0x2A}), ImageFormat::Unknown},
      {"JPEG", Prefix({0xFF, 0xD8, 0xFF, 0xE0}), ImageFormat::JPEG},
      {"JPEG needs the third byte", Prefix({0xFF, 0xD8, 0x00}), ImageFormat::Unknown},
      {"PCX", Prefix({0x0A, 5, 1, 8}), ImageFormat::PCX},
      {"PGM binary", Prefix({'P', '5', '\n'}), ImageFormat::PGM},
      {"PGM text", Prefix({'P', '2', '\n'}), ImageFormat::PGM},
      {"PPM is not PGM", Prefix({'P', '6', '\n'}), ImageFormat::Unknown},
      {"PNG", Prefix({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ImageFormat::PNG},
      {"nothing", Prefix({'h', 'e', 'l', 'l', 'o'}), ImageFormat::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.bytes, 1000), c.expected) << c.what;
}

TEST(FormatDetection, TGATestRunsBeforeLaterSignatures) {
  // A PCX header (version 0, RLE) whose first palette byte, at 16, is 24: bytes 1, 2, 7 and 16
  // pass the TGA test, which runs first.
  std::vector<uint8_t> pcx = Prefix({0x0A, 0x00, 0x01, 0x08});
  EXPECT_EQ(Detect(pcx, 1000), ImageFormat::PCX);
  pcx[16] = 24;
  EXPECT_EQ(Detect(pcx, 1000), ImageFormat::TGA);

  // The same for a PICT file whose 512-byte leader has the right bytes.
  std::vector<uint8_t> pict = Prefix({});
  pict[522] = 0x00;
  pict[523] = 0x11;
  pict[524] = 0x02;
  pict[525] = 0xFF;
  EXPECT_EQ(Detect(pict, 2000), ImageFormat::PICT);
  pict[16] = 8;
  EXPECT_EQ(Detect(pict, 2000), ImageFormat::TGA);

  // Each of the four bytes must hold a plausible value.
  struct Case {
    int offset;
    uint8_t value;
  } refusals[] = {{1, 2}, {2, 4}, {2, 12}, {7, 7}, {16, 0}, {16, 12}};
  for (const Case& c : refusals) {
    std::vector<uint8_t> tga = Prefix({0, 1, 9});
    tga[7] = 24;
    tga[16] = 32;
    ASSERT_EQ(Detect(tga, 1000), ImageFormat::TGA);
    tga[c.offset] = c.value;
    EXPECT_EQ(Detect(tga, 1000), ImageFormat::Unknown) << "byte " << c.offset;
  }
}

TEST(FormatDetection, PICTOnlyAboveFiveHundredFortyBytes) {
  std::vector<uint8_t> pict = Prefix({});
  pict[522] = 0x00;
  pict[523] = 0x11;
  pict[524] = 0x02;
  pict[525] = 0xFF;
  EXPECT_EQ(Detect(pict, 541), ImageFormat::PICT);
  EXPECT_EQ(Detect(pict, 540), ImageFormat::Unknown);
  pict[524] = 0x01;  // version 1: any fourth byte
  pict[525] = 0x42;
  EXPECT_EQ(Detect(pict, 2000), ImageFormat::PICT);
  pict[522] = 0x11;  // version 1 opcode without the leading zero
  pict[523] = 0x01;
  pict[524] = 0x01;
  pict[525] = 0x00;
  EXPECT_EQ(Detect(pict, 2000), ImageFormat::PICT);
}

TEST(FormatDetection, EPSNeedsPreviewOffsetAndLength) {
  for (const std::vector<uint8_t>& magic : {std::vector<uint8_t>{0xC5, 0xD0, 0xD3, 0xC6},
                                            std::vector<uint8_t>{0xC6, 0xD3, 0xD0, 0xC5}}) {
    std::vector<uint8_t> eps = Prefix({});
    std::copy(magic.begin(), magic.end(), eps.begin());
    eps[20] = 0x20;  // preview offset
    eps[24] = 0x10;  // preview length
    EXPECT_EQ(Detect(eps, 1000), ImageFormat::EPS);
    eps[20] = 0;
    EXPECT_EQ(Detect(eps, 1000), ImageFormat::Unknown) << "zero offset";
    eps[20] = 0x20;
    eps[24] = 0;
    EXPECT_EQ(Detect(eps, 1000), ImageFormat::Unknown) << "zero length";
  }
}

TEST(FormatDetection, MetafilesByNameAnywhereInTheName) {
  EXPECT_EQ(DetectFormatFromName("/pics/PICTURE.WMF.JPG"), ImageFormat::WMF);
  EXPECT_EQ(DetectFormatFromName("drawing.emf"), ImageFormat::EMF);
  EXPECT_EQ(DetectFormatFromName("x.Wmf"), ImageFormat::WMF);
  EXPECT_EQ(DetectFormatFromName("a.wmf.emf"), ImageFormat::WMF);  // WMF is looked for first
  EXPECT_EQ(DetectFormatFromName("photo.jpg"), ImageFormat::Unknown);
  EXPECT_EQ(DetectFormatFromName("wmf"), ImageFormat::Unknown);
}

// The bytes' signature wins over the name; a metafile name names what shows no signature,
// including bytes that only pass the TGA test (which an EMF header can: byte 16 is the low byte
// of its bounds' right edge).
TEST(FormatDetection, SignaturesWinOverMetafileNames) {
  std::vector<uint8_t> pict = Prefix({});
  pict[522] = 0x00;
  pict[523] = 0x11;
  pict[524] = 0x02;
  pict[525] = 0xFF;
  std::vector<uint8_t> eps = Prefix({0xC5, 0xD0, 0xD3, 0xC6});
  eps[20] = 0x20;
  eps[24] = 0x10;
  // An EMF header: record type 1, record size 108, then the bounds.
  std::vector<uint8_t> emf = Prefix({1, 0, 0, 0, 108, 0, 0, 0});
  std::vector<uint8_t> tgaLikeEmf = emf;
  tgaLikeEmf[16] = 24;
  const std::vector<uint8_t> placeableWmf = Prefix({0xD7, 0xCD, 0xC6, 0x9A});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ImageFormat expected;
  } cases[] = {
      {"photo.wmf.jpg", Prefix({0xFF, 0xD8, 0xFF, 0xE0}), ImageFormat::JPEG},
      {"x.emf.png", Prefix({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ImageFormat::PNG},
      {"a.WMF", Prefix({'B', 'M'}), ImageFormat::BMP},
      {"a.wmf", Prefix({'G', 'I', 'F', '8', '9', 'a'}), ImageFormat::GIF},
      {"a.emf", Prefix({'I', 'I', 0x2A, 0}), ImageFormat::TIFF},
      {"a.wmf", pict, ImageFormat::PICT},
      {"a.emf", eps, ImageFormat::EPS},
      {"a.wmf", Prefix({0x0A, 5, 1, 8}), ImageFormat::PCX},
      {"a.emf", Prefix({'P', '5', '\n'}), ImageFormat::PGM},
      {"a.wmf", Prefix({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}), ImageFormat::WebP},
      {"drawing.wmf", placeableWmf, ImageFormat::WMF},
      {"drawing.emf", emf, ImageFormat::EMF},
      {"drawing.emf", tgaLikeEmf, ImageFormat::EMF},
      {"drawing.tga", tgaLikeEmf, ImageFormat::TGA},
      {"notes.wmf", Prefix({'h', 'e', 'l', 'l', 'o'}), ImageFormat::WMF},
      {"notes.txt", Prefix({'h', 'e', 'l', 'l', 'o'}), ImageFormat::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectFormat(c.name, c.bytes.data(), 2000), c.expected) << c.name;
  }
}

}  // namespace
