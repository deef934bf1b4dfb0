#include "decoders/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/report.h"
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

void ReadLine(GifReader& reader, uint8_t* pixels, int width) {
  if (DGifGetLine(reader.gif, pixels, width) == GIF_ERROR) Fail(reader, reader.gif->Error);
}

// An image without pixels has no lines to read, but its (empty) data blocks still follow.
void SkipImageData(GifReader& reader) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(reader.gif, &codeSize, &block) == GIF_ERROR) Fail(reader, reader.gif->Error);
  while (block != nullptr) {
    if (DGifGetCodeNext(reader.gif, &block) == GIF_ERROR) Fail(reader, reader.gif->Error);
  }
}

// Reads the current image's rows into the screen; the image is known to lie inside it.
void DrawImage(GifReader& reader, CImageBitmap& bitmap) {
  const GifImageDesc& image = reader.gif->Image;
  const int left = image.Left;
  const int top = image.Top;
  const int width = image.Width;
  const int height = image.Height;
  if (width == 0 || height == 0) {
    SkipImageData(reader);
    return;
  }
  if (!image.Interlace) {
    for (int y = 0; y < height; ++y) ReadLine(reader, bitmap.Row(top + y) + left, width);
    return;
  }
  static constexpr int kPassStart[] = {0, 4, 2, 1};
  static constexpr int kPassStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kPassStart[pass]; y < height; y += kPassStep[pass]) {
      ReadLine(reader, bitmap.Row(top + y) + left, width);
    }
  }
}

void SkipExtension(GifReader& reader) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(reader.gif, &code, &block) == GIF_ERROR) Fail(reader, reader.gif->Error);
  while (block != nullptr) {
    if (DGifGetExtensionNext(reader.gif, &block) == GIF_ERROR) Fail(reader, reader.gif->Error);
  }
}

}  // namespace

void CGIFDecoder::MeasureSize(CDataSource& source, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  GifReader reader(source);
  Open(reader);
  width = reader.gif->SWidth;
  height = reader.gif->SHeight;
}

void CGIFDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& /*auxiliary*/, int& bpp,
                             CDataSource& source) {
  GifReader reader(source);
  Open(reader);
  GifFileType* gif = reader.gif;
  const int screenWidth = gif->SWidth;
  const int screenHeight = gif->SHeight;
  Trace(2, "GIF screen %d x %d.\n", screenWidth, screenHeight);

  bitmap.Create(screenWidth, screenHeight, 8, false);
  uint8_t table[4 * kTableEntries];
  std::memcpy(table, bitmap.Palette(), sizeof table);
  {
    fw::BitmapLock lock(bitmap, false, true);
    // The whole screen, not only the part of the top row the original filled: pixels no image
    // covers show the background instead of whatever Create left there.
    const auto background = static_cast<uint8_t>(gif->SBackGroundColor);
    for (int32_t y = 0; y < screenHeight; ++y) {
      std::memset(bitmap.Row(y), background, static_cast<size_t>(screenWidth));
    }

    bool lastImageHasLocalMap = false;
    uint8_t localTable[4 * kTableEntries];
    int imageNumber = 0;
    for (bool done = false; !done;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
        if (reader.sourceFailure || gif->Error != D_GIF_ERR_WRONG_RECORD) Fail(reader, gif->Error);
        // A byte that starts no record: the pictures are over (junk after the last image is
        // common and the images before it are intact).
        Trace(2, "GIF data ends in an unknown record type.\n");
        break;
      }
      switch (record) {
        case IMAGE_DESC_RECORD_TYPE: {
          if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(reader, gif->Error);
          ++imageNumber;
          const GifImageDesc& image = gif->Image;
          if (int64_t{image.Left} + image.Width > screenWidth ||
              int64_t{image.Top} + image.Height > screenHeight) {
            ReportFailureF(ERR_DAMAGED_FORMAT,
                           "Image %d is not confined to screen dimension, aborted.", imageNumber);
          }
          lastImageHasLocalMap = image.ColorMap != nullptr;
          if (lastImageHasLocalMap) {
            std::memcpy(localTable, bitmap.Palette(), sizeof localTable);
            PutColours(*image.ColorMap, localTable);
          }
          DrawImage(reader, bitmap);
          break;
        }
        case EXTENSION_RECORD_TYPE:
          SkipExtension(reader);
          break;
        case TERMINATE_RECORD_TYPE:
          done = true;
          break;
        default:
          break;
      }
    }
    Trace(3, "GIF data holds %d images.\n", imageNumber);

    if (lastImageHasLocalMap) {
      std::memcpy(table, localTable, sizeof table);
    } else if (gif->SColorMap != nullptr) {
      PutColours(*gif->SColorMap, table);
    }
  }
  bitmap.SetPalette(table);
  reader.Close();

  if (bpp == 32) {
    CMemBitmap converted;
    converted.CopyFrom(bitmap, 32);
    bitmap.CopyFrom(converted, 0);
  } else {
    bpp = 8;
  }
}
