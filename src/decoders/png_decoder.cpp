#include "decoders/png_decoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "bitmap/color_profile.h"
#include "core/error_codes.h"
#include "core/memory_budget.h"
#include "core/pick_target_depth.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/trace.h"
#include "decoders/exif_orientation.h"

// libpng reports fatal errors by longjmp and is C code without unwind information, so no C++
// exception may cross its frames. Every call into libpng that can fail runs as a "step" under
// RunGuarded, the one frame libpng jumps back to. Steps are plain C-style code: neither they nor
// RunGuarded hold an object with a destructor, because longjmp would skip it. Failures of our own
// (the data source running dry) are caught inside the read hook, kept in the context and turned
// into a libpng error so that control comes back the same way; the exception is rethrown once the
// read structure is gone.

namespace {

constexpr int kTableEntries = 256;

// Text chunks and ICC profiles are inflated by libpng; this caps what one crafted chunk can make
// it allocate. 8 MiB is far above any sane profile or comment.
constexpr png_alloc_size_t kChunkMallocMax = png_alloc_size_t{8} << 20;

// What the bitmap gets for a colour type and a requested depth.
struct Layout {
  int depth = 32;          // 8 or 32
  bool alpha = false;      // the bitmap's alpha flag
  bool greyToRgb = false;  // png_set_gray_to_rgb
  bool expand = false;  // png_set_expand: palette to RGB, low grey depths to 8 bits, tRNS to alpha
};

// Shared between our code, the steps and the libpng hooks. Lives in the frame of DecodeBody or
// MeasureSize, outside every guarded step.
struct ReadContext {
  ReadContext() = default;
  ReadContext(const ReadContext&) = delete;
  ReadContext& operator=(const ReadContext&) = delete;
  ~ReadContext() { Destroy(); }

  void Destroy() {
    if (png != nullptr) {
      png_destroy_read_struct(&png, info != nullptr ? &info : nullptr,
                              endInfo != nullptr ? &endInfo : nullptr);
    }
    png = nullptr;
    info = nullptr;
    endInfo = nullptr;
  }

  CDataSource* source = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The chunks after the pixel data; only made when the orientation is read.
  png_infop endInfo = nullptr;

  // Why the last step failed: an exception of the data source, else libpng's message.
  std::exception_ptr sourceFailure;
  char message[256] = {};

  // The header.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  png_uint_32 sideLimit = 0;
  png_alloc_size_t chunkLimit = kChunkMallocMax;

  // Palette pictures: the PLTE entries (libpng keeps at most 256).
  png_colorp palette = nullptr;
  int paletteCount = 0;

  // The iCCP chunk's profile, inflated and owned by libpng's info structure.
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;

  // Whether eXIf chunks are read, and the orientation of the first one.
  bool readOrientation = false;
  bool exifFound = false;
  int orientation = 1;

  // The rows as libpng will deliver them, and where they go.
  Layout layout;
  size_t rowBytes = 0;
  int outputBitDepth = 0;
  png_bytepp rows = nullptr;
};

ReadContext& ContextOf(png_voidp pointer) {
  return *static_cast<ReadContext*>(pointer);
}

void OnError(png_structp png, png_const_charp message) {
  ReadContext& ctx = ContextOf(png_get_error_ptr(png));
  std::snprintf(ctx.message, sizeof ctx.message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Pulls bytes through the source, so that every read is bounded by the input and counts towards
// progress. Must not throw: a failure of the source is kept and turned into a libpng error.
void ReadFromSource(png_structp png, png_bytep data, size_t length) {
  ReadContext& ctx = ContextOf(png_get_io_ptr(png));
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    png_error(png, "Read request too large.");
  }
  bool failed = false;
  try {
    const uint8_t* bytes = ctx.source->TakeBytes(static_cast<int32_t>(length));
    if (length > 0) std::memcpy(data, bytes, length);
  } catch (...) {
    ctx.sourceFailure = std::current_exception();
    failed = true;
  }
  // Outside the handler, so that the exception object is not abandoned by the jump.
  if (failed) png_error(png, "Reading the input failed.");
}

using Step = void (*)(ReadContext&);

// The frame libpng jumps back to. Returns false when the step failed.
bool RunGuarded(ReadContext& ctx, Step step) {
  if (setjmp(png_jmpbuf(ctx.png)) != 0) return false;
  step(ctx);
  return true;
}

void SetUp(ReadContext& ctx) {
  png_set_read_fn(ctx.png, &ctx, ReadFromSource);
  // No side may be longer than the largest bitmap has pixels; the product is checked after the
  // header.
  png_set_user_limits(ctx.png, ctx.sideLimit, ctx.sideLimit);
  png_set_chunk_malloc_max(ctx.png, ctx.chunkLimit);
  // Ancillary chunks the decoder never looks at are skipped unread: libpng would otherwise
  // allocate and clear a buffer of whatever length a chunk claims (an sPLT chunk of 1.2 GB in a
  // 201-byte file cost seconds) before noticing that the input ends.
  static const png_byte kUnused[] =
      "bKGD\0cHRM\0gAMA\0hIST\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
      "tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(ctx.png, PNG_HANDLE_CHUNK_NEVER, kUnused, 15);
  // libpng holds an eXIf chunk to the chunk limit above and to a byte-order mark.
  if (!ctx.readOrientation) {
    static const png_byte kExif[] = "eXIf";
    png_set_keep_unknown_chunks(ctx.png, PNG_HANDLE_CHUNK_NEVER, kExif, 1);
  }
}

// The orientation of the eXIf chunk an info structure holds, unless one was found before it.
// A getter that cannot fail: it runs outside the guarded steps.
void TakeOrientation(ReadContext& ctx, png_inforp info) {
  png_uint_32 length = 0;
  png_bytep exif = nullptr;
  if (ctx.exifFound || info == nullptr || png_get_eXIf_1(ctx.png, info, &length, &exif) == 0 ||
      exif == nullptr) {
    return;
  }
  ctx.exifFound = true;
  ctx.orientation = fw::ExifChunkOrientation(exif, length);
}

void ReadHeader(ReadContext& ctx) {
  png_read_info(ctx.png, ctx.info);
  png_get_IHDR(ctx.png, ctx.info, &ctx.width, &ctx.height, &ctx.bitDepth, &ctx.colourType,
               &ctx.interlace, nullptr, nullptr);
  if (ctx.colourType == PNG_COLOR_TYPE_PALETTE) {
    if (png_get_PLTE(ctx.png, ctx.info, &ctx.palette, &ctx.paletteCount) == 0) {
      ctx.palette = nullptr;
      ctx.paletteCount = 0;
    }
  }
  // libpng has checked the profile's length against its header and its colour space against the
  // colour type; a chunk that fails is dropped with a warning.
  png_charp name = nullptr;
  int compression = 0;
  if (png_get_iCCP(ctx.png, ctx.info, &name, &compression, &ctx.profile, &ctx.profileLength) == 0) {
    ctx.profile = nullptr;
    ctx.profileLength = 0;
  }
}

// The iCCP profile for pixels of the picture's kind, or nothing.
std::vector<uint8_t> ProfileOf(const ReadContext& ctx) {
  if (ctx.profile == nullptr || ctx.profileLength > fw::kMaxColorProfileBytes) return {};
  const bool grey =
      ctx.colourType == PNG_COLOR_TYPE_GRAY || ctx.colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
  return fw::UsableColorProfile(std::vector<uint8_t>(ctx.profile, ctx.profile + ctx.profileLength),
                                grey ? fw::ProfileSpace::kGrey : fw::ProfileSpace::kRgb);
}

void RequestTransformations(ReadContext& ctx) {
  const Layout& layout = ctx.layout;
  if (layout.greyToRgb) png_set_gray_to_rgb(ctx.png);
  if (layout.expand) png_set_expand(ctx.png);
  if (layout.depth == 32) {
    png_set_bgr(ctx.png);
    // When expand turns a tRNS chunk into an alpha channel, libpng adds no filler on top of it
    // (it fills only grey and RGB rows); the row size check after this step holds it to that.
    if (!layout.alpha) png_set_filler(ctx.png, 0xFF, PNG_FILLER_AFTER);
  }
  if (ctx.bitDepth == 16) png_set_strip_16(ctx.png);
  if (ctx.bitDepth < 8) png_set_packing(ctx.png);
  png_set_interlace_handling(ctx.png);
  png_read_update_info(ctx.png, ctx.info);
  ctx.rowBytes = png_get_rowbytes(ctx.png, ctx.info);
  ctx.outputBitDepth = png_get_bit_depth(ctx.png, ctx.info);
}

void ReadRows(ReadContext& ctx) {
  png_read_image(ctx.png, ctx.rows);
  png_read_end(ctx.png, ctx.endInfo);
}

// Creates the structures with our hooks and limits. False when libpng cannot allocate them.
bool Start(ReadContext& ctx, CDataSource& source) {
  ctx.source = &source;
  const int64_t maxPixels = fw::GetSettings().maxPixels;
  ctx.sideLimit = static_cast<png_uint_32>(
      std::clamp<int64_t>(maxPixels, 1, std::numeric_limits<int32_t>::max()));
  // Never more for one chunk than is left of the call's memory budget (0 would mean no limit).
  if (const std::optional<size_t> left = fw::MemoryBudgetLeft()) {
    ctx.chunkLimit = std::clamp<png_alloc_size_t>(*left, 1, kChunkMallocMax);
  }
  ctx.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, OnError, OnWarning);
  if (ctx.png == nullptr) return false;
  ctx.info = png_create_info_struct(ctx.png);
  if (ctx.info == nullptr) return false;
  if (ctx.readOrientation) {
    ctx.endInfo = png_create_info_struct(ctx.png);
    if (ctx.endInfo == nullptr) return false;
  }
  return RunGuarded(ctx, SetUp);
}

// Drops the read structure, then raises what made the last step fail: the data source's own
// exception unchanged, or libpng's message under code 2.
[[noreturn]] void Fail(ReadContext& ctx) {
  const std::exception_ptr sourceFailure = ctx.sourceFailure;
  char message[sizeof ctx.message];
  std::memcpy(message, ctx.message, sizeof message);
  message[sizeof message - 1] = '\0';
  ctx.Destroy();
  if (sourceFailure) std::rethrow_exception(sourceFailure);
  ReportFailure(ERR_UNKNOWN_FORMAT, message[0] != '\0' ? message : "PNG library error.");
}

void Run(ReadContext& ctx, Step step) {
  if (!RunGuarded(ctx, step)) Fail(ctx);
}

Layout ChooseLayout(int colourType, int requested) {
  Layout layout;
  // Grey and palette pictures fit 8 bits; any request other than 32 gets them as indices.
  const bool indexed = PickTargetDepth(8, requested) != 32;
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
      if (indexed) {
        layout.depth = 8;
      } else {
        layout.greyToRgb = true;
        layout.expand = true;
      }
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (indexed) {
        layout.depth = 8;
      } else {
        layout.expand = true;
      }
      break;
    case PNG_COLOR_TYPE_RGB:
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      layout.greyToRgb = true;
      layout.expand = true;
      layout.alpha = true;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      layout.alpha = true;
      break;
    default:  // libpng refuses other types; kept so that a new one cannot slip through
      ReportFailureF(ERR_UNKNOWN_FORMAT, "PNG colour type %d is not supported.", colourType);
  }
  return layout;
}

// The colour table of an 8-bit result: the grey ramp of the picture's sample depth, or the PLTE
// entries. Entries the file does not define are opaque black.
void BuildColourTable(const ReadContext& ctx, uint8_t* table) {
  for (int i = 0; i < kTableEntries; ++i) {
    uint8_t* entry = table + 4 * i;
    entry[0] = entry[1] = entry[2] = 0;
    entry[3] = 255;
  }
  if (ctx.colourType == PNG_COLOR_TYPE_GRAY) {
    // 16-bit samples are reduced to their high byte, so they index a 256-level ramp too.
    const int levels = ctx.bitDepth >= 8 ? 256 : 1 << ctx.bitDepth;
    for (int i = 0; i < levels; ++i) {
      const auto level = static_cast<uint8_t>(i * 255 / (levels - 1));
      uint8_t* entry = table + 4 * i;
      entry[0] = entry[1] = entry[2] = level;
    }
    return;
  }
  const int count = ctx.palette != nullptr ? std::clamp(ctx.paletteCount, 0, kTableEntries) : 0;
  for (int i = 0; i < count; ++i) {
    uint8_t* entry = table + 4 * i;
    entry[0] = ctx.palette[i].blue;
    entry[1] = ctx.palette[i].green;
    entry[2] = ctx.palette[i].red;
  }
}

}  // namespace

bool CPNGDecoder::MeasureSize(CDataSource& source, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  try {
    ReadContext ctx;
    if (!Start(ctx, source) || !RunGuarded(ctx, ReadHeader)) return false;
    if (ctx.width > static_cast<png_uint_32>(std::numeric_limits<int32_t>::max()) ||
        ctx.height > static_cast<png_uint_32>(std::numeric_limits<int32_t>::max())) {
      return false;
    }
    width = static_cast<int32_t>(ctx.width);
    height = static_cast<int32_t>(ctx.height);
    return true;
  } catch (...) {
    width = 0;
    height = 0;
    return false;
  }
}

void CPNGDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& /*auxiliary*/, int& bpp,
                             CDataSource& source) {
  m_orientation = 1;
  ReadContext ctx;
  ctx.readOrientation = m_readOrientation;
  if (!Start(ctx, source)) {
    if (ctx.png == nullptr || ctx.info == nullptr ||
        (ctx.readOrientation && ctx.endInfo == nullptr)) {
      ReportFailure(ERR_NO_MEMORY, "Out of memory.");
    }
    Fail(ctx);
  }
  Run(ctx, ReadHeader);
  TakeOrientation(ctx, ctx.info);
  Trace(2, "PNG picture %u x %u, colour type %d, %d bits per sample%s.\n", ctx.width, ctx.height,
        ctx.colourType, ctx.bitDepth, ctx.interlace != PNG_INTERLACE_NONE ? ", interlaced" : "");

  // Before libpng allocates its row buffers.
  if (!fw::WithinPixelLimit(ctx.width, ctx.height)) fw::ReportImageTooLarge();
  const auto width = static_cast<int32_t>(ctx.width);
  const auto height = static_cast<int32_t>(ctx.height);

  ctx.layout = ChooseLayout(ctx.colourType, bpp);
  // The side limit lets one row reach the pixel limit, and libpng keeps two rows of up to 8 bytes
  // a pixel (16-bit samples with alpha) beside the bitmap: all of it must fit the budget, checked
  // here rather than through libpng's limits so that it fails as a limit and not as a file error.
  const uint64_t libraryRows = 2 * (uint64_t{ctx.width} * 8 + 64);
  fw::RequireMemory(libraryRows +
                    static_cast<uint64_t>(height) *
                        static_cast<uint64_t>(CImageBitmap::PixelBytes(width, ctx.layout.depth)));
  Run(ctx, RequestTransformations);
  // libpng writes rowBytes into every row; anything but exactly one bitmap row of 8-bit samples
  // would overrun the rows or leave them half filled.
  const size_t expectedRowBytes = static_cast<size_t>(width) * (ctx.layout.depth / 8);
  if (ctx.rowBytes != expectedRowBytes || ctx.outputBitDepth != 8) {
    ReportFailureF(ERR_INTERNAL, "PNG rows of %zu bytes do not fit a %d-bit bitmap row.",
                   ctx.rowBytes, ctx.layout.depth);
  }

  bpp = ctx.layout.depth;
  bitmap.SetColorProfile(ProfileOf(ctx));
  bitmap.Create(width, height, ctx.layout.depth, ctx.layout.alpha);
  if (ctx.layout.depth == 8) {
    uint8_t table[4 * kTableEntries];
    BuildColourTable(ctx, table);
    bitmap.SetPalette(table);
  }

  fw::BitmapLock lock(bitmap, false, true);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = bitmap.Row(y);
  ctx.rows = rows.data();
  Run(ctx, ReadRows);
  TakeOrientation(ctx, ctx.endInfo);
  m_orientation = ctx.orientation;
  if (m_orientation != 1) Trace(2, "PNG picture has EXIF orientation %d.\n", m_orientation);
  Trace(3, "Decoding finished.\n");
}
