#include "decoders/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "core/text_exception.h"
#include "core/trace.h"

// giflib is C code: no C++ exception may cross its frames. Its input hook therefore catches what
// the data source throws (the end of the input, a failing progress listener), keeps it and tells
// giflib that nothing could be read; once the giflib call has returned its error, the kept
// exception is rethrown from our own frame.

namespace {

constexpr int kTableEntries = 256;

// One open giflib handle over a data source; closed on every path.
struct GifReader {
  explicit GifReader(CDataSource& input) : source(&input) {}
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;
  ~GifReader() { Close(); }

  void Close() {
    if (gif == nullptr) return;
    int error = 0;
    DGifCloseFile(gif, &error);
    gif = nullptr;
  }

  CDataSource* source;
  GifFileType* gif = nullptr;
  std::exception_ptr sourceFailure;
};

int ReadFromSource(GifFileType* gif, GifByteType* buffer, int length) noexcept {
  GifReader& reader = *static_cast<GifReader*>(gif->UserData);
  if (length <= 0) return 0;
  try {
    std::memcpy(buffer, reader.source->TakeBytes(length), static_cast<size_t>(length));
    return length;
  } catch (...) {
    reader.sourceFailure = std::current_exception();
    return 0;
  }
}

const char* GifErrorText(int error) {
  const char* text = GifErrorString(error);
  return text != nullptr ? text : "unknown GIF library error";
}

// Raises what made the last giflib call fail: the data source's own exception unchanged, else
// giflib's error under code 1.
[[noreturn]] void Fail(GifReader& reader, int error) {
  const std::exception_ptr sourceFailure = reader.sourceFailure;
  reader.Close();
  if (sourceFailure) std::rethrow_exception(sourceFailure);
  ReportFailureF(ERR_DAMAGED_FORMAT, "GIF library error: %s", GifErrorText(error));
}

// A file giflib cannot open is damaged whatever the cause, the end of the input included.
void Open(GifReader& reader) {
  int error = 0;
  reader.gif = DGifOpen(&reader, ReadFromSource, &error);
  if (reader.gif == nullptr) {
    ReportFailureF(ERR_DAMAGED_FORMAT, "GIF library cannot open the data: %s", GifErrorText(error));
  }
}

// Colour map entries as blue, green, red, 255 over the first entries of table.
void PutColours(const ColorMapObject& map, uint8_t* table) {
  const int count = std::clamp(map.ColorCount, 0, kTableEntries);
  for (int i = 0; i < count; ++i) {
    uint8_t* entry = table + 4 * i;
    entry[0] = map.Colors[i].Blue;
    entry[1] = map.Colors[i].Green;
    entry[2] = map.Colors[i].Red;
    entry[3] = 255;
  }
}

// The first image's descriptor (sides and offsets of 0 to 65535, as giflib reads them) and the
// transparent index the graphic control extension before it names.
struct FirstImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  int transparent = NO_TRANSPARENT_COLOR;  // or 0-255
};

// Skips an extension; the last graphic control extension before the image sets its
// transparency. giflib accepts only a control block of the standard 4 bytes.
void ReadExtension(GifReader& reader, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(reader.gif, &code, &block) == GIF_ERROR) Fail(reader, reader.gif->Error);
  GraphicsControlBlock control;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
      DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
    transparent = control.TransparentColor;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(reader.gif, &block) == GIF_ERROR) Fail(reader, reader.gif->Error);
  }
}

// Reads the records up to the first image descriptor. False when the data end before one: at
// the trailer, or at a byte that starts no record.
bool ReadToFirstImage(GifReader& reader, FirstImage& image) {
  GifFileType* gif = reader.gif;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
      if (reader.sourceFailure || gif->Error != D_GIF_ERR_WRONG_RECORD) Fail(reader, gif->Error);
      return false;
    }
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(reader, gif->Error);
        image.left = gif->Image.Left;
        image.top = gif->Image.Top;
        image.width = gif->Image.Width;
        image.height = gif->Image.Height;
        image.interlaced = gif->Image.Interlace;
        return true;
      case EXTENSION_RECORD_TYPE:
        ReadExtension(reader, image.transparent);
        break;
      case TERMINATE_RECORD_TYPE:
        return false;
      default:
        break;
    }
  }
}

// One side of the picture. An image that fits the screen but reaches past its edge is clipped
// there, as ImageMagick shows it (Pillow grows the picture instead). A screen side shorter than
// the image's (a 0 x 0 screen is the usual case: some writers leave the screen out) grows to the
// image's extent, offset included, as Pillow and browsers show it; ImageMagick clips such an
// image too, losing most of a picture whose screen was simply left at 0.
int64_t PictureSide(int screen, int offset, int image) {
  return image > screen ? int64_t{offset} + image : screen;
}

void ReadLine(GifReader& reader, GifPixelType* pixels, int width) {
  if (DGifGetLine(reader.gif, pixels, width) == GIF_ERROR) Fail(reader, reader.gif->Error);
}

// Reads the image's rows and puts the part that lies on the picture in place. Reading stops
// once every row that shows has been read: the rest cannot change the picture.
void DrawClipped(GifReader& reader, const FirstImage& image, CImageBitmap& indices) {
  const int64_t shownWidth = std::min<int64_t>(image.width, int64_t{indices.Width()} - image.left);
  const int64_t shownRows = std::min<int64_t>(image.height, int64_t{indices.Height()} - image.top);
  if (shownWidth <= 0 || shownRows <= 0) return;
  std::vector<GifPixelType> line(static_cast<size_t>(image.width));
  int64_t rowsLeft = shownRows;
  const auto readRow = [&](int y) {
    ReadLine(reader, line.data(), image.width);
    if (y >= shownRows) return;
    std::memcpy(indices.Row(image.top + y) + image.left, line.data(),
                static_cast<size_t>(shownWidth));
    --rowsLeft;
  };
  if (!image.interlaced) {
    for (int y = 0; rowsLeft > 0; ++y) readRow(y);
    return;
  }
  static constexpr int kPassStart[] = {0, 4, 2, 1};
  static constexpr int kPassStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4 && rowsLeft > 0; ++pass) {
    for (int y = kPassStart[pass]; y < image.height && rowsLeft > 0; y += kPassStep[pass]) {
      readRow(y);
    }
  }
}

// Pixels the image does not cover. With a transparent index they take it, so that they come out
// transparent, as Pillow and ImageMagick both show them. Without one they take the background
// index, as ImageMagick shows them (Pillow leaves index 0 there, what its new buffer holds).
void FillUncovered(const FirstImage& image, int background, CImageBitmap& indices) {
  if (image.left == 0 && image.top == 0 && image.width >= indices.Width() &&
      image.height >= indices.Height()) {
    return;
  }
  const int fill = image.transparent != NO_TRANSPARENT_COLOR ? image.transparent : background;
  const auto value = static_cast<uint8_t>(std::clamp(fill, 0, kTableEntries - 1));
  for (int32_t y = 0; y < indices.Height(); ++y) {
    std::memset(indices.Row(y), value, static_cast<size_t>(indices.Width()));
  }
}

bool AnyPixelIs(const CImageBitmap& indices, uint8_t index) {
  for (int32_t y = 0; y < indices.Height(); ++y) {
    if (std::memchr(indices.Row(y), index, static_cast<size_t>(indices.Width())) != nullptr) {
      return true;
    }
  }
  return false;
}

// The 32-bit picture of the indices: each pixel its table colour, with alpha 0 for the
// transparent index. The alpha flag is set only when some pixel is transparent, so that an opaque
// picture whose file names an unused transparent index stays an opaque picture.
void ConvertToBgra(const CImageBitmap& indices, const uint8_t* table, int transparent,
                   CImageBitmap& bitmap) {
  uint8_t entries[4 * kTableEntries];
  std::memcpy(entries, table, sizeof entries);
  bool alpha = false;
  if (transparent >= 0 && transparent < kTableEntries) {
    entries[4 * transparent + 3] = 0;
    alpha = AnyPixelIs(indices, static_cast<uint8_t>(transparent));
  }
  const int32_t width = indices.Width();
  bitmap.Create(width, indices.Height(), 32, alpha);
  fw::BitmapLock lock(bitmap, false, true);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = indices.Row(y);
    uint8_t* out = bitmap.Row(y);
    for (int32_t x = 0; x < width; ++x) std::memcpy(out + 4 * size_t(x), entries + 4 * in[x], 4);
  }
}

}  // namespace

void CGIFDecoder::MeasureSize(CDataSource& source, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  GifReader reader(source);
  Open(reader);
  const int screenWidth = reader.gif->SWidth;
  const int screenHeight = reader.gif->SHeight;
  FirstImage image;
  bool found = false;
  try {
    found = ReadToFirstImage(reader, image);
  } catch (const CTextException& e) {
    Trace(2, "GIF records before the first image cannot be read: %s\n", e.GetText());
  }
  if (!found) {
    width = screenWidth;
    height = screenHeight;
    return;
  }
  // At most 2 x 65535 a side.
  width = static_cast<int32_t>(PictureSide(screenWidth, image.left, image.width));
  height = static_cast<int32_t>(PictureSide(screenHeight, image.top, image.height));
}

void CGIFDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& /*auxiliary*/, int& bpp,
                             CDataSource& source) {
  GifReader reader(source);
  Open(reader);
  GifFileType* gif = reader.gif;
  Trace(2, "GIF screen %d x %d.\n", gif->SWidth, gif->SHeight);
  FirstImage image;
  if (!ReadToFirstImage(reader, image))
    ReportFailure(ERR_DAMAGED_FORMAT, "GIF data hold no image.");
  const int64_t width = PictureSide(gif->SWidth, image.left, image.width);
  const int64_t height = PictureSide(gif->SHeight, image.top, image.height);
  Trace(2, "GIF first image %d x %d at (%d, %d)%s, picture %lld x %lld.\n", image.width,
        image.height, image.left, image.top, image.interlaced ? ", interlaced" : "",
        static_cast<long long>(width), static_cast<long long>(height));
  if (width == 0 || height == 0) ReportFailure(ERR_DAMAGED_FORMAT, "GIF picture has no pixels.");
  if (!fw::WithinPixelLimit(width, height)) fw::ReportImageTooLarge();

  // At 32 bits the indices are a step on the way; otherwise they are the result.
  const bool toBgra = bpp == 32;
  CMemBitmap indexStore;
  CImageBitmap& indices = toBgra ? indexStore : bitmap;
  indices.Create(static_cast<int32_t>(width), static_cast<int32_t>(height), 8, false);
  // Entries the colour map does not define keep the grey ramp Create put there.
  uint8_t table[4 * kTableEntries];
  std::memcpy(table, indices.Palette(), sizeof table);
  if (gif->Image.ColorMap != nullptr) {
    PutColours(*gif->Image.ColorMap, table);
  } else if (gif->SColorMap != nullptr) {
    PutColours(*gif->SColorMap, table);
  }
  {
    fw::BitmapLock lock(indices, false, true);
    FillUncovered(image, gif->SBackGroundColor, indices);
    DrawClipped(reader, image, indices);
  }
  reader.Close();

  if (toBgra) {
    ConvertToBgra(indices, table, image.transparent, bitmap);
  } else {
    bitmap.SetPalette(table);
    bpp = 8;
  }
}
