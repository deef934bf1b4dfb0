#include "decoders/tiff_decoder.h"

#include <tiffio.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bitmap/color_profile.h"
#include "core/error_codes.h"
#include "core/memory_budget.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "core/time_limit.h"
#include "core/trace.h"
#include "decoders/lzw_notice.h"
#include "decoders/tiff_sample_converter.h"
#include "decoders/tiff_sample_rows.h"

// Every libtiff call below runs to completion in libtiff's own frames: its error handler only
// records the message (tiff_memory_client.cpp), and failures are raised here once the call has
// returned.

namespace {

constexpr int kTableEntries = 256;
constexpr const char kNoDetail[] = "TIFF library error.\n";

// Refuses a picture size before anything is allocated for it, libtiff's buffers included.
void CheckPictureSize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) {
    ReportFailureF(ERR_DAMAGED_FORMAT, "TIFF picture of %u x %u pixels is empty.", width, height);
  }
  constexpr uint32_t kLargestSide = std::numeric_limits<int32_t>::max();
  if (width > kLargestSide || height > kLargestSide || !fw::WithinPixelLimit(width, height)) {
    fw::ReportImageTooLarge();
  }
}

struct SampleLayout {
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  bool tiled = false;

  // What DoLoColor can read: one sample of 8 bits or less per pixel, in strips.
  bool FitsPalette() const { return samplesPerPixel == 1 && bitsPerSample <= 8 && !tiled; }
};

SampleLayout ReadLayout(TIFF* tiff) {
  SampleLayout layout;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
  layout.tiled = TIFFIsTiled(tiff) != 0;
  return layout;
}

// The buffer libtiff's RGBA reader decodes into: one strip or tile, or one per plane (at most
// four are read) when the planes are stored apart. libtiff's sizes are 0 when they overflow,
// which the reader then fails on by itself.
uint64_t ReaderBufferBytes(TIFF* tiff) {
  const uint64_t unit = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  uint16_t planes = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
  return planes == PLANARCONFIG_SEPARATE ? 4 * unit : unit;
}

// libtiff's RGBA reader, ended on every path once it has begun.
struct RgbaReader {
  RgbaReader() = default;
  RgbaReader(const RgbaReader&) = delete;
  RgbaReader& operator=(const RgbaReader&) = delete;
  ~RgbaReader() { End(); }

  // False with the reason in message when libtiff cannot read the picture this way.
  bool Begin(TIFF* tiff) {
    fw::ClearTiffError();
    message[0] = '\0';
    began = TIFFRGBAImageBegin(&image, tiff, 0, message) != 0;
    return began;
  }
  void End() {
    if (began) TIFFRGBAImageEnd(&image);
    began = false;
  }
  const char* Reason() const {
    return message[0] != '\0' ? message : fw::LastTiffErrorOr(kNoDetail);
  }

  TIFFRGBAImage image{};
  char message[1024] = {};
  bool began = false;
};

void PutEntry(uint8_t* table, int index, uint8_t blue, uint8_t green, uint8_t red) {
  uint8_t* entry = table + 4 * index;
  entry[0] = blue;
  entry[1] = green;
  entry[2] = red;
  entry[3] = 255;
}

// The colour table of a palette picture. ColorMap values are 16-bit by the format, but many
// writers store 8-bit values: when none of the used entries reaches 256 they are taken as they
// are, otherwise all are scaled down.
void FillFromColourMap(TIFF* tiff, int entries, uint8_t* table) {
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  fw::ClearTiffError();
  if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr ||
      green == nullptr || blue == nullptr) {
    ReportFailure(ERR_DAMAGED_FORMAT,
                  fw::LastTiffErrorOr("TIFF palette picture without colour map."));
  }
  // libtiff keeps exactly 2^BitsPerSample entries per channel.
  bool sixteenBit = false;
  for (int i = 0; i < entries; ++i) {
    if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) sixteenBit = true;
  }
  const auto scale = [sixteenBit](uint16_t value) {
    return static_cast<uint8_t>(sixteenBit ? value * 255u / 65535u : value);
  };
  for (int i = 0; i < entries; ++i) {
    PutEntry(table, i, scale(blue[i]), scale(green[i]), scale(red[i]));
  }
}

// One scanline of samples into one bitmap row: 1-bit rows stay packed like the 1-bit bitmap,
// 2 and 4-bit samples become one index per byte, 8-bit samples are copied.
void PutRow(const uint8_t* samples, int bitsPerSample, uint32_t width, uint8_t* row) {
  switch (bitsPerSample) {
    case 1:
      std::memcpy(row, samples, static_cast<size_t>(CImageBitmap::PixelBytes(width, 1)));
      break;
    case 2:
      for (uint32_t x = 0; x < width; ++x) {
        row[x] = static_cast<uint8_t>((samples[x >> 2] >> (6 - 2 * (x & 3))) & 3);
      }
      break;
    case 4:
      for (uint32_t x = 0; x < width; ++x) {
        row[x] = static_cast<uint8_t>((x & 1) != 0 ? samples[x >> 1] & 15 : samples[x >> 1] >> 4);
      }
      break;
    default:
      std::memcpy(row, samples, width);
      break;
  }
}

// libtiff's RGBA reader mirrors the raster as the Orientation tag asks but never exchanges rows
// and columns: 2, 3 and 4 come out upright, while 5 to 8 come out mirrored like 1 to 4 (5 and 1,
// 6 and 2, 7 and 3, 8 and 4 alike). What is left to do is a mirror along one of the diagonals:
// for 5 and 7 the main one (5), for 6 and 8 the other one (7).
int LeftToDoAfterRgbaReader(uint16_t orientation) {
  switch (orientation) {
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTBOT:
      return ORIENTATION_LEFTTOP;
    case ORIENTATION_RIGHTTOP:
    case ORIENTATION_LEFTBOT:
      return ORIENTATION_RIGHTBOT;
    default:
      return ORIENTATION_TOPLEFT;
  }
}

// The ICC profile tag, for the kinds of pixels a profile can describe here: colour samples
// (RGB, YCbCr, palette) and grey ones stored black-first. Others (CMYK, Lab, white-first grey)
// are turned into RGB by libtiff without a profile, so theirs does not describe the result.
std::vector<uint8_t> ProfileOf(TIFF* tiff) {
  uint32_t length = 0;
  const void* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) == 0 || data == nullptr ||
      length == 0 || length > fw::kMaxColorProfileBytes) {
    return {};
  }
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  fw::ProfileSpace pixels = fw::ProfileSpace::kOther;
  if (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ||
      photometric == PHOTOMETRIC_PALETTE) {
    pixels = fw::ProfileSpace::kRgb;
  } else if (photometric == PHOTOMETRIC_MINISBLACK) {
    pixels = fw::ProfileSpace::kGrey;
  } else {
    return {};
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  return fw::UsableColorProfile(std::vector<uint8_t>(bytes, bytes + length), pixels);
}

}  // namespace

bool CTIFFDecoder::MeasureSize(CDataSource& source, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  try {
    fw::TiffMemoryFile file(source.CurrentPointer(), source.Remaining());
    if (!file.Open()) return false;
    TIFF* tiff = file.Handle();
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    fw::TiffSampleFormat samples;
    if (!ReadLayout(tiff).FitsPalette() && !fw::DescribeTiffSamples(tiff, samples)) {
      RgbaReader reader;
      if (!reader.Begin(tiff)) return false;
      pictureWidth = reader.image.width;
      pictureHeight = reader.image.height;
    } else if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &pictureWidth) == 0 ||
               TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &pictureHeight) == 0) {
      return false;
    }
    constexpr uint32_t kLargestSide = std::numeric_limits<int32_t>::max();
    if (pictureWidth > kLargestSide || pictureHeight > kLargestSide) return false;
    width = static_cast<int32_t>(pictureWidth);
    height = static_cast<int32_t>(pictureHeight);
    return true;
  } catch (...) {
    width = 0;
    height = 0;
    return false;
  }
}

void CTIFFDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                              CDataSource& source) {
  m_orientation = 1;
  fw::TiffMemoryFile file(source.CurrentPointer(), source.Remaining());
  if (!file.Open()) ReportFailure(ERR_DAMAGED_FORMAT, fw::LastTiffErrorOr(kNoDetail));
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(file.Handle(), TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_LZW && !fw::GetSettings().decodeLzw) {
    file.Close();
    ReportLZWNotice();
  }
  DecodeTIFF(bitmap, auxiliary, bpp, source, file.Handle());
  file.Close();
}

void CTIFFDecoder::DecodeTIFF(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                              CDataSource& /*source*/, TIFF* tiff) {
  const SampleLayout layout = ReadLayout(tiff);
  Trace(2, "TIFF picture with %u samples of %u bits%s.\n", layout.samplesPerPixel,
        layout.bitsPerSample, layout.tiled ? ", tiled" : "");
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
    orientation = ORIENTATION_TOPLEFT;
  }
  bitmap.SetColorProfile(ProfileOf(tiff));
  fw::TiffSampleFormat samples;
  if (fw::DescribeTiffSamples(tiff, samples)) {
    DecodeSamples(bitmap, bpp, tiff, samples);
    m_orientation = orientation;
  } else if (layout.FitsPalette() && bpp < 32) {
    DoLoColor(bitmap, auxiliary, bpp, tiff);
    m_orientation = orientation;
  } else {
    DecodeRGBA(bitmap, bpp, tiff);
    m_orientation = LeftToDoAfterRgbaReader(orientation);
  }
}

void CTIFFDecoder::DecodeRGBA(CImageBitmap& bitmap, int& bpp, TIFF* tiff) {
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  CheckPictureSize(width, height);

  RgbaReader reader;
  if (!reader.Begin(tiff)) ReportFailure(ERR_DAMAGED_FORMAT, reader.Reason());
  if (reader.image.width != width || reader.image.height != height) {
    ReportFailure(ERR_DAMAGED_FORMAT, "TIFF picture size changed while reading.");
  }
  // Whatever was asked for, this reader delivers 32 bits, through a raster of as many bytes as
  // the bitmap, and decodes a strip or tile at a time into a buffer of libtiff's: all of it must
  // fit the budget before any is made.
  const uint64_t pictureBytes = uint64_t{width} * height * 4;
  fw::RequireMemory(2 * pictureBytes + ReaderBufferBytes(tiff));
  bpp = 32;
  bitmap.Create(static_cast<int32_t>(width), static_cast<int32_t>(height), 32,
                reader.image.alpha != 0);

  const size_t pixels = static_cast<size_t>(width) * height;
  fw::HeapBlock raster;
  if (!raster.Allocate(pixels * 4)) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory allocating TIFF buffer.");
  }
  auto* packed = reinterpret_cast<uint32_t*>(raster.data());
  // libtiff reads the whole picture in the next call; the pixel limit bounds it.
  fw::CheckTimeLimit();
  fw::ClearTiffError();
  if (TIFFRGBAImageGet(&reader.image, packed, width, height) == 0) {
    ReportFailure(ERR_DAMAGED_FORMAT, fw::LastTiffErrorOr(kNoDetail));
  }
  reader.End();

  // The raster holds the bottom row first.
  fw::BitmapLock lock(bitmap, false, true);
  for (uint32_t y = 0; y < height; ++y) {
    fw::CheckTimeLimit();
    const uint32_t* in = packed + static_cast<size_t>(height - 1 - y) * width;
    uint8_t* out = bitmap.Row(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t pixel = in[x];
      out[4 * x] = static_cast<uint8_t>(TIFFGetB(pixel));
      out[4 * x + 1] = static_cast<uint8_t>(TIFFGetG(pixel));
      out[4 * x + 2] = static_cast<uint8_t>(TIFFGetR(pixel));
      out[4 * x + 3] = static_cast<uint8_t>(TIFFGetA(pixel));
    }
  }
}

void CTIFFDecoder::DecodeSamples(CImageBitmap& bitmap, int& bpp, TIFF* tiff,
                                 const fw::TiffSampleFormat& format) {
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  CheckPictureSize(width, height);
  fw::TiffSampleRows rows(tiff, width, height, format.SamplesUsed(), format.BytesPerSample());
  // The bitmap and the buffers of the rows, all of it before any is made.
  uint64_t bytes = 0;
  if (__builtin_add_overflow(uint64_t{width} * height * 4, rows.BufferBytes(), &bytes)) {
    fw::ReportImageTooLarge();
  }
  fw::RequireMemory(bytes);
  rows.Allocate();
  bpp = 32;
  bitmap.Create(static_cast<int32_t>(width), static_cast<int32_t>(height), 32,
                format.alpha != fw::TiffAlpha::kNone);

  const fw::TiffSampleConverter converter(format);
  fw::BitmapLock lock(bitmap, false, true);
  for (uint32_t y = 0; y < height; ++y) {
    fw::CheckTimeLimit();
    if (!converter.ConvertRow(rows.Row(y), width, bitmap.Row(static_cast<int32_t>(y)))) {
      ReportFailure(ERR_INTERNAL, "The colour conversion of the TIFF picture failed.");
    }
  }
}

void CTIFFDecoder::DoLoColor(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp, TIFF* tiff) {
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  const SampleLayout layout = ReadLayout(tiff);
  const int bitsPerSample = layout.bitsPerSample;
  if (bitsPerSample != 1 && bitsPerSample != 2 && bitsPerSample != 4 && bitsPerSample != 8) {
    ReportFailureF(ERR_DAMAGED_FORMAT, "TIFF samples of %d bits are not supported.", bitsPerSample);
  }
  // Without the tag libtiff's RGBA reader takes a single sample as min-is-black; so do we.
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  CheckPictureSize(width, height);
  // The row unpacking below reads this many bytes of every scanline.
  const int64_t rowBytes = CImageBitmap::PixelBytes(static_cast<int32_t>(width), bitsPerSample);
  const uint64_t scanlineSize = TIFFScanlineSize64(tiff);
  if (scanlineSize < static_cast<uint64_t>(rowBytes)) {
    ReportFailure(ERR_DAMAGED_FORMAT, fw::LastTiffErrorOr("TIFF scanline is shorter than a row."));
  }

  const int depth = bitsPerSample == 1 ? 1 : 8;
  bpp = depth;
  bitmap.Create(static_cast<int32_t>(width), static_cast<int32_t>(height), depth, false);

  if (!auxiliary.Allocate(4 * kTableEntries)) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory allocating TIFF palette.");
  }
  uint8_t* table = auxiliary.data();
  const int entries = 1 << bitsPerSample;
  for (int i = 0; i < kTableEntries; ++i) PutEntry(table, i, 0, 0, 0);
  bool hasTable = true;
  const int step = 255 / (entries - 1);
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      for (int i = 0; i < entries; ++i) {
        const auto level = static_cast<uint8_t>(i * step);
        PutEntry(table, i, level, level, level);
      }
      break;
    case PHOTOMETRIC_MINISWHITE:
      for (int i = 0; i < entries; ++i) {
        const auto level = static_cast<uint8_t>(i * step);
        PutEntry(table, entries - 1 - i, level, level, level);
      }
      break;
    case PHOTOMETRIC_PALETTE:
      FillFromColourMap(tiff, entries, table);
      break;
    default:
      // The bitmap keeps the grey ramp Create gave it.
      Trace(2, "unexpected PhotometricInterpretation in CTIFFDecoder::DoLoColor()\n");
      hasTable = false;
      break;
  }

  fw::HeapBlock scanline;
  if (!scanline.Allocate(static_cast<size_t>(scanlineSize))) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory allocating TIFF buffer.");
  }
  {
    fw::BitmapLock lock(bitmap, false, true);
    fw::ClearTiffError();
    for (uint32_t y = 0; y < height; ++y) {
      fw::CheckTimeLimit();
      // A damaged row in the lower two thirds keeps the previous row's samples: most of the
      // picture is there.
      if (TIFFReadScanline(tiff, scanline.data(), y, 0) == -1 && y < height / 3) {
        ReportFailure(ERR_INTERNAL, fw::LastTiffErrorOr(kNoDetail));
      }
      PutRow(scanline.data(), bitsPerSample, width, bitmap.Row(static_cast<int32_t>(y)));
    }
  }
  if (hasTable) bitmap.SetPalette(table);
}
