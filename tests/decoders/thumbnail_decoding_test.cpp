// What a thumbnail asks of the decoders: the fitted size, the DCT reduction chosen for a JPEG
// picture, the EXIF orientation read from its APP1 marker (and from the EXIF chunk of a WebP or
// the eXIf chunk of a PNG picture), and the reduced decode itself. The
// expected sizes are worked by hand from the formulas in the comments; the EXIF blocks are
// written here byte by byte after the EXIF 2.3 layout (a TIFF header, then the first image
// directory of 12-byte entries: tag, type, count, value).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "decoders/exif_orientation.h"
#include "decoders/jpeg_decoder.h"
#include "decoders/png_decoder.h"
#include "decoders/thumbnail_geometry.h"
#include "decoders/webp_decoder.h"
#include "support/files.h"

namespace {

using fw::PictureSize;

// Fitting w x h inside W x H: the width binds when w * H >= h * W and the height is then
// round(h * W / w); otherwise the width is round(w * H / h). Halves round up; at least 1.
TEST(ThumbnailGeometry, FitKeepsTheAspectRatioWithOneSideOnItsBound) {
  struct Case {
    PictureSize picture, box, fitted;
  } cases[] = {
      {{6000, 4000}, {600, 400}, {600, 400}},  // same proportion
      {{6000, 4000}, {600, 600}, {600, 400}},  // the width binds
      {{4000, 6000}, {600, 400}, {267, 400}},  // the height binds: 4000 * 400 / 6000 = 266.67
      {{4, 3}, {2, 2}, {2, 2}},                // 3 * 2 / 4 = 1.5 rounds up
      {{3, 4}, {2, 2}, {2, 2}},                // the same across
      {{5, 3}, {2, 2}, {2, 1}},                // 3 * 2 / 5 = 1.2
      {{1000, 1}, {10, 10}, {10, 1}},          // 0.01 is held at 1
      {{1, 1000}, {10, 10}, {1, 10}},          // likewise across
      {{24, 16}, {48, 48}, {48, 32}},          // a smaller picture is enlarged
      {{65500, 2},
       {2147483647, 2147483647},
       {2147483647, 65572}},  // 2 (2^31 - 1) / 65500 = 65572.02
  };
  for (const Case& c : cases) {
    const PictureSize fitted = fw::FitInside(c.picture, c.box);
    EXPECT_EQ(fitted.width, c.fitted.width) << c.picture.width << "x" << c.picture.height << " in "
                                            << c.box.width << "x" << c.box.height;
    EXPECT_EQ(fitted.height, c.fitted.height) << c.picture.width << "x" << c.picture.height
                                              << " in " << c.box.width << "x" << c.box.height;
  }
}

// The largest d of 8, 4, 2 with ceil(w / d) x ceil(h / d) at least twice the fitted size, where
// the fitted size is that of the upright picture turned back to the stored sides (orientations 5
// to 8 exchange them); never a reduction to a single pixel.
TEST(ThumbnailGeometry, TheLargestReductionThatStillCoversTwiceTheFittedSize) {
  struct Case {
    PictureSize stored;
    int orientation;
    PictureSize box;
    int reduction;
  } cases[] = {
      {{6000, 4000}, 1, {600, 400}, 4},  // twice is 1200 x 800: 750 x 500 is too small
      {{6000, 4000}, 1, {375, 250}, 8},  // 750 x 500 is twice 375 x 250 exactly
      {{6000, 4000}, 1, {800, 800}, 2},  // 800 x 533, twice 1600 x 1066: 1500 is too narrow
      {{6000, 4000}, 1, {1500, 1000}, 2},
      {{6000, 4000}, 1, {1501, 1001}, 1},
      {{6000, 4000}, 1, {12000, 8000}, 1},  // enlarged: nothing to spare
      // Upright 3000 x 4000 in 500 x 1000 is 500 x 667, which the stored sides must cover twice
      // as 1334 x 1000: 1000 x 750 at 1/4 does not, 2000 x 1500 at 1/2 does. Stored as it stands
      // the fit is 500 x 375, and 1/4 covers it twice.
      {{4000, 3000}, 8, {500, 1000}, 2},
      {{4000, 3000}, 1, {500, 1000}, 4},
      {{4000, 3000}, 6, {500, 500}, 4},  // 375 x 500 upright, twice 1000 x 750 stored: 1/4 exactly
      {{799, 599}, 1, {100, 75}, 4},     // twice 200 x 150, and 1/4 gives ceil: 200 x 150
      {{16, 16}, 1, {1, 1}, 8},          // 2 x 2
      {{8, 8}, 1, {1, 1}, 4},            // 1/8 would leave one pixel
      {{2, 1}, 1, {1, 1}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::DctReduction(c.stored, c.orientation, c.box), c.reduction)
        << c.stored.width << "x" << c.stored.height << " orientation " << c.orientation << " in "
        << c.box.width << "x" << c.box.height;
  }
}

// An APP1 payload: "Exif\0\0", a TIFF header in the given byte order pointing at a directory
// right after it (offset 8), and the entries.
struct Entry {
  uint16_t tag, type;
  uint32_t count;
  uint16_t value;
};
std::vector<uint8_t> ExifBlock(bool bigEndian, std::vector<Entry> entries,
                               uint32_t directoryOffset = 8, int declaredCount = -1) {
  std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
  const auto u16 = [&](uint16_t v) {
    if (bigEndian) {
      out.push_back(uint8_t(v >> 8));
      out.push_back(uint8_t(v));
    } else {
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
    }
  };
  const auto u32 = [&](uint32_t v) {
    if (bigEndian) {
      u16(uint16_t(v >> 16));
      u16(uint16_t(v));
    } else {
      u16(uint16_t(v));
      u16(uint16_t(v >> 16));
    }
  };
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  u32(directoryOffset);
  u16(uint16_t(declaredCount >= 0 ? declaredCount : int(entries.size())));
  for (const Entry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u16(e.value);  // a SHORT sits in the first two bytes of the value field
    u16(0);
  }
  u32(0);  // no next directory
  return out;
}

TEST(ExifOrientation, ReadsTheTagAndCountsEverythingElseAsOne) {
  const Entry make{0x010F, 2, 4, 0};  // ASCII, its value elsewhere
  const Entry six{0x0112, 3, 1, 6};
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    int orientation;
  } cases[] = {
      {"little-endian", ExifBlock(false, {six}), 6},
      {"big-endian", ExifBlock(true, {six}), 6},
      {"after another entry", ExifBlock(true, {make, {0x0112, 3, 1, 3}}), 3},
      {"8", ExifBlock(false, {{0x0112, 3, 1, 8}}), 8},
      {"0", ExifBlock(false, {{0x0112, 3, 1, 0}}), 1},
      {"9", ExifBlock(false, {{0x0112, 3, 1, 9}}), 1},
      {"a LONG", ExifBlock(false, {{0x0112, 4, 1, 6}}), 1},
      {"no value", ExifBlock(false, {{0x0112, 3, 0, 6}}), 1},
      {"no orientation", ExifBlock(false, {make}), 1},
      {"directory past the end", ExifBlock(false, {six}, 4000), 1},
      {"directory offset near 2^32", ExifBlock(false, {six}, 0xFFFFFFF0u), 1},
      {"more entries declared than present", ExifBlock(false, {six}, 8, 40), 1},
      {"no EXIF signature", {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, 'I', 'I', 42, 0}, 1},
      {"empty", {}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::ExifOrientation(c.block.data(), c.block.size()), c.orientation) << c.what;
  }
  // A TIFF header that is not one, and every truncation of a good block.
  std::vector<uint8_t> wrongMagic = ExifBlock(false, {six});
  wrongMagic[8] = 43;
  EXPECT_EQ(fw::ExifOrientation(wrongMagic.data(), wrongMagic.size()), 1);
  const std::vector<uint8_t> good = ExifBlock(true, {make, six});
  const size_t entryEnd = 6 + 8 + 2 + 2 * 12;
  for (size_t size = 0; size < entryEnd; ++size) {
    EXPECT_EQ(fw::ExifOrientation(good.data(), size), 1) << size;
  }
}

// A PNG eXIf or WebP EXIF chunk holds the TIFF structure itself, or (some WebP writers) the
// APP1 form; an APP1 payload must have its signature.
TEST(ExifOrientation, ChunkPayloadsWithAndWithoutTheSignature) {
  const Entry make{0x010F, 2, 4, 0};
  const Entry six{0x0112, 3, 1, 6};
  const std::vector<uint8_t> app1 = ExifBlock(true, {make, six});
  const std::vector<uint8_t> bare(app1.begin() + 6, app1.end());
  EXPECT_EQ(fw::ExifChunkOrientation(app1.data(), app1.size()), 6);
  EXPECT_EQ(fw::ExifChunkOrientation(bare.data(), bare.size()), 6);
  EXPECT_EQ(fw::ExifOrientation(bare.data(), bare.size()), 1);
  const std::vector<uint8_t> little = ExifBlock(false, {{0x0112, 3, 1, 8}});
  EXPECT_EQ(fw::ExifChunkOrientation(little.data() + 6, little.size() - 6), 8);
  // Every truncation of the bare structure, before the entry's value ends.
  const size_t entryEnd = 8 + 2 + 2 * 12;
  for (size_t size = 0; size < entryEnd; ++size) {
    EXPECT_EQ(fw::ExifChunkOrientation(bare.data(), size), 1) << size;
  }
  EXPECT_EQ(fw::ExifChunkOrientation(nullptr, 0), 1);
  const std::vector<uint8_t> notTiff = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, 0, 0};
  EXPECT_EQ(fw::ExifChunkOrientation(notTiff.data(), notTiff.size()), 1);
}

// Decodes a fixture of fixtures/orientation with a thumbnail box, as a thumbnail load does.
struct Decoded {
  CMemBitmap bitmap;
  int reduction = 0;
  int orientation = 0;
  PictureSize fullSize;
};
void DecodeWithBox(const std::string& name, PictureSize box, Decoded& out) {
  const std::vector<uint8_t> file =
      fwtest::ReadFileBytes(fwtest::FixturePath("orientation/" + name));
  ASSERT_FALSE(file.empty()) << name;
  CJPEGDecoder decoder;
  decoder.SetThumbnailBox(box);
  decoder.DecodeMemory(file.data(), file.size(), out.bitmap, 32);
  out.reduction = decoder.Reduction();
  out.orientation = decoder.Orientation();
  out.fullSize = decoder.FullSize();
}

// photo.jpg is 256 x 192; each box takes one reduction (fitted 200 x 150, 53 x 40, 27 x 20 and
// 13 x 10, covered twice at 1, 1/2, 1/4 and 1/8), and the library's reduced size is each side
// divided by it and rounded up.
TEST(ThumbnailDecoding, AJpegPictureIsDecodedAtTheChosenReduction) {
  struct Case {
    PictureSize box;
    int reduction;
  } cases[] = {{{200, 200}, 1}, {{60, 40}, 2}, {{30, 20}, 4}, {{15, 10}, 8}};
  for (const Case& c : cases) {
    Decoded decoded;
    DecodeWithBox("photo.jpg", c.box, decoded);
    EXPECT_EQ(decoded.reduction, c.reduction) << c.box.width;
    EXPECT_EQ(decoded.bitmap.Width(), (256 + c.reduction - 1) / c.reduction);
    EXPECT_EQ(decoded.bitmap.Height(), (192 + c.reduction - 1) / c.reduction);
    EXPECT_EQ(decoded.fullSize.width, 256);
    EXPECT_EQ(decoded.fullSize.height, 192);
  }
  // Without a box: the full size, as LoadFromFile has always decoded.
  const std::vector<uint8_t> file =
      fwtest::ReadFileBytes(fwtest::FixturePath("orientation/photo.jpg"));
  CJPEGDecoder decoder;
  CMemBitmap full;
  decoder.DecodeMemory(file.data(), file.size(), full, 32);
  EXPECT_EQ(full.Width(), 256);
  EXPECT_EQ(decoder.Reduction(), 1);
}

// stored_N.jpg carries orientation N, written by exiftool (SOURCES.tsv). photo_6.jpg is stored
// 192 x 256 and shows 256 x 192: in 64 x 16 it fits as 21 x 16, which its stored sides must cover
// twice as 32 x 42, so 1/4 (48 x 64) and not 1/8 (24 x 32), which would do for the stored sides
// as they stand (fitted 12 x 16, twice 24 x 32).
TEST(ThumbnailDecoding, TheExifOrientationIsReadWithABox) {
  for (int n = 1; n <= 8; ++n) {
    Decoded decoded;
    DecodeWithBox("stored_" + std::to_string(n) + ".jpg", {24, 16}, decoded);
    EXPECT_EQ(decoded.orientation, n);
  }
  Decoded turned;
  DecodeWithBox("photo_6.jpg", {64, 16}, turned);
  EXPECT_EQ(turned.orientation, 6);
  EXPECT_EQ(turned.reduction, 4);
  EXPECT_EQ(turned.bitmap.Width(), 48);
  EXPECT_EQ(turned.bitmap.Height(), 64);

  // Without a box the markers are not even kept.
  const std::vector<uint8_t> file =
      fwtest::ReadFileBytes(fwtest::FixturePath("orientation/stored_6.jpg"));
  CJPEGDecoder decoder;
  CMemBitmap bitmap;
  decoder.DecodeMemory(file.data(), file.size(), bitmap, 32);
  EXPECT_EQ(decoder.Orientation(), 1);
  EXPECT_EQ(bitmap.Width(), 16);
}

// The PNG and WebP pictures stored_N carry orientation N in an eXIf or EXIF chunk (the odd WebP
// ones after "Exif\0\0"), written by Pillow and by webpmux (SOURCES.tsv): read with a thumbnail
// box (for PNG, with reading switched on), and not at all without. The decoded bitmap is the
// stored picture.
TEST(ThumbnailDecoding, PngAndWebPPicturesGiveTheirExifOrientation) {
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE("orientation " + std::to_string(n));
    const std::string stem = "orientation/stored_" + std::to_string(n);
    const int32_t storedWidth = n >= 5 ? 16 : 24;
    for (const bool read : {true, false}) {
      const std::vector<uint8_t> png = fwtest::ReadFileBytes(fwtest::FixturePath(stem + ".png"));
      CPNGDecoder pngDecoder;
      pngDecoder.SetReadOrientation(read);
      CMemBitmap bitmap;
      pngDecoder.DecodeMemory(png.data(), png.size(), bitmap, 32);
      EXPECT_EQ(pngDecoder.Orientation(), read ? n : 1);
      EXPECT_EQ(bitmap.Width(), storedWidth);

      const std::vector<uint8_t> webp = fwtest::ReadFileBytes(fwtest::FixturePath(stem + ".webp"));
      CWebPDecoder webpDecoder;
      if (read) webpDecoder.SetThumbnailBox({24, 16});
      webpDecoder.DecodeMemory(webp.data(), webp.size(), bitmap, 32);
      EXPECT_EQ(webpDecoder.Orientation(), read ? n : 1);
      EXPECT_EQ(bitmap.Width(), storedWidth);
    }
  }
}

// A WebP picture is reduced for its upright size: stored_6.webp is stored 16 x 24 and shows
// 24 x 16, which in 1 x 12 fits as 1 x 1; its stored sides must cover that twice as 2 x 2, so
// 1/8 (2 x 3). Taken as stored it would fit as 1 x 2 and need 2 x 4: only 1/4 (4 x 6).
TEST(ThumbnailDecoding, AWebPPictureIsReducedForItsUprightSize) {
  const std::vector<uint8_t> file =
      fwtest::ReadFileBytes(fwtest::FixturePath("orientation/stored_6.webp"));
  CWebPDecoder decoder;
  decoder.SetThumbnailBox({1, 12});
  CMemBitmap bitmap;
  decoder.DecodeMemory(file.data(), file.size(), bitmap, 32);
  EXPECT_EQ(decoder.Orientation(), 6);
  EXPECT_EQ(decoder.Reduction(), 8);
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.Height(), 3);
}

// Pillow also honours an eXIf chunk after the pixel data (ImageOps.exif_transpose turns
// stored_6.png so rearranged upright), and so does the decoder, also beside one before it or
// after a damaged one.
TEST(ThumbnailDecoding, AnExifChunkAfterThePixelDataCounts) {
  const std::vector<uint8_t> file =
      fwtest::ReadFileBytes(fwtest::FixturePath("orientation/stored_6.png"));
  // The chunks as they lie: length, type, data, checksum.
  struct Chunk {
    std::string type;
    std::vector<uint8_t> bytes;
  };
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 |
                          size_t{file[at + 2]} << 8 | file[at + 3];
    ASSERT_LE(at + 12 + length, file.size());
    chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                      std::vector<uint8_t>(file.begin() + at, file.begin() + at + 12 + length)});
    at += 12 + length;
  }
  const Chunk* exif = nullptr;
  for (const Chunk& c : chunks) {
    if (c.type == "eXIf") exif = &c;
  }
  ASSERT_NE(exif, nullptr);
  // The same chunk with a byte-order mark libpng refuses ("XM"), under a correct checksum: it is
  // dropped with a warning and the picture still loads.
  std::vector<uint8_t> damaged = exif->bytes;
  damaged[8] = 'X';
  const uLong crc = crc32(0, damaged.data() + 4, static_cast<uInt>(damaged.size() - 8));
  for (int i = 0; i < 4; ++i) damaged[damaged.size() - 4 + i] = uint8_t(crc >> (24 - 8 * i));
  const auto build = [&](const std::vector<uint8_t>* before, const std::vector<uint8_t>* after) {
    std::vector<uint8_t> out(file.begin(), file.begin() + 8);
    for (const Chunk& c : chunks) {
      if (c.type == "eXIf") continue;
      if (c.type == "IDAT" && before != nullptr)
        out.insert(out.end(), before->begin(), before->end());
      if (c.type == "IEND" && after != nullptr) out.insert(out.end(), after->begin(), after->end());
      out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    }
    return out;
  };
  struct Case {
    const char* what;
    const std::vector<uint8_t>* before;
    const std::vector<uint8_t>* after;
    int orientation;
  } cases[] = {{"after", nullptr, &exif->bytes, 6},
               {"before and after", &exif->bytes, &exif->bytes, 6},
               {"none", nullptr, nullptr, 1},
               {"damaged", &damaged, nullptr, 1},
               {"damaged, then a good one after", &damaged, &exif->bytes, 6}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> png = build(c.before, c.after);
    CPNGDecoder decoder;
    decoder.SetReadOrientation(true);
    CMemBitmap bitmap;
    ASSERT_NO_THROW(decoder.DecodeMemory(png.data(), png.size(), bitmap, 32)) << c.what;
    EXPECT_EQ(decoder.Orientation(), c.orientation) << c.what;
    EXPECT_EQ(bitmap.Width(), 16);
  }
}

}  // namespace
