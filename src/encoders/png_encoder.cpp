#include "encoders/png_encoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/error_codes.h"
#include "core/memory_budget.h"
#include "core/report.h"
#include "core/time_limit.h"

// libpng reports fatal errors by longjmp and is C code without unwind information, so no C++
// exception may cross its frames. Every call into libpng that can fail runs as a step under
// RunGuarded, the one frame libpng jumps back to; steps hold no object with a destructor. The
// sink's exception is caught in the write hook, kept, and rethrown once the write structure is
// gone; a time limit that passes between rows stops the writing the same way.

namespace {

struct WriteContext {
  WriteContext() = default;
  WriteContext(const WriteContext&) = delete;
  WriteContext& operator=(const WriteContext&) = delete;
  ~WriteContext() { Destroy(); }

  void Destroy() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    png = nullptr;
    info = nullptr;
  }

  const CImageBitmap* bitmap = nullptr;
  CDataSink* sink = nullptr;
  int level = CPNGEncoder::kDefaultCompressionLevel;
  png_structp png = nullptr;
  png_infop info = nullptr;

  std::exception_ptr sinkFailure;
  bool stoppedByTimeLimit = false;
  char message[256] = {};
};

WriteContext& ContextOf(png_voidp pointer) {
  return *static_cast<WriteContext*>(pointer);
}

void OnError(png_structp png, png_const_charp message) {
  WriteContext& ctx = ContextOf(png_get_error_ptr(png));
  std::snprintf(ctx.message, sizeof ctx.message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Must not throw: a failure of the sink (its capacity, its memory) is kept and turned into a
// libpng error.
void WriteToSink(png_structp png, png_bytep data, size_t length) {
  WriteContext& ctx = ContextOf(png_get_io_ptr(png));
  bool failed = false;
  try {
    ctx.sink->WriteBytes(static_cast<int64_t>(length), data);
  } catch (...) {
    ctx.sinkFailure = std::current_exception();
    failed = true;
  }
  // Outside the handler, so that the exception object is not abandoned by the jump.
  if (failed) png_error(png, "Writing the output failed.");
}

void FlushNothing(png_structp) {}

using Step = void (*)(WriteContext&);

bool RunGuarded(WriteContext& ctx, Step step) {
  if (setjmp(png_jmpbuf(ctx.png)) != 0) return false;
  step(ctx);
  return true;
}

void WriteHeader(WriteContext& ctx) {
  const CImageBitmap& bitmap = *ctx.bitmap;
  png_set_write_fn(ctx.png, &ctx, WriteToSink, FlushNothing);
  png_set_compression_level(ctx.png, ctx.level);
  // A profile libpng finds unusable (damaged, or of a colour space that does not fit the
  // picture) is left out with a warning instead of failing the whole save: the profile came
  // from a file we do not control, the pixels are what was asked for.
  png_set_benign_errors(ctx.png, 1);

  const int bpp = bitmap.BitsPerPixel();
  const auto width = static_cast<png_uint_32>(bitmap.Width());
  const auto height = static_cast<png_uint_32>(bitmap.Height());
  if (bpp == 32) {
    const int type = bitmap.HasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(ctx.png, ctx.info, width, height, 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  } else {
    png_set_IHDR(ctx.png, ctx.info, width, height, bpp, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    const int entries = CImageBitmap::PaletteEntries(bpp);
    const uint8_t* table = bitmap.Palette();
    for (int i = 0; i < entries; ++i) {
      palette[i].blue = table[4 * i];
      palette[i].green = table[4 * i + 1];
      palette[i].red = table[4 * i + 2];
    }
    png_set_PLTE(ctx.png, ctx.info, palette, entries);
  }

  const std::vector<uint8_t>& profile = bitmap.ColorProfile();
  if (!profile.empty()) {
    png_set_iCCP(ctx.png, ctx.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                 static_cast<png_uint_32>(profile.size()));
  }
  png_write_info(ctx.png, ctx.info);

  if (bpp == 32) {
    // The bitmap's bytes are blue, green, red, alpha: libpng swaps them back, and drops the
    // fourth byte when it carries no alpha.
    png_set_bgr(ctx.png);
    if (!bitmap.HasAlpha()) png_set_filler(ctx.png, 0, PNG_FILLER_AFTER);
  }
}

void WriteRows(WriteContext& ctx) {
  const CImageBitmap& bitmap = *ctx.bitmap;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    if ((y & 15) == 0 && fw::TimeLimitReached()) {
      ctx.stoppedByTimeLimit = true;
      png_error(ctx.png, "Stopped by the time limit.");
    }
    // libpng only reads the rows; its interface just does not say so.
    png_write_row(ctx.png, const_cast<png_bytep>(bitmap.Row(y)));
  }
  png_write_end(ctx.png, ctx.info);
}

// Drops the write structure, then raises what made the last step fail: the time limit, the
// sink's own exception unchanged, or libpng's message.
[[noreturn]] void Fail(WriteContext& ctx) {
  const std::exception_ptr sinkFailure = ctx.sinkFailure;
  char message[sizeof ctx.message];
  std::memcpy(message, ctx.message, sizeof message);
  message[sizeof message - 1] = '\0';
  ctx.Destroy();
  if (ctx.stoppedByTimeLimit) fw::CheckTimeLimit();
  if (sinkFailure) std::rethrow_exception(sinkFailure);
  ReportFailureF(ERR_INTERNAL, "PNG encoder: %s", message[0] != '\0' ? message : "library error.");
}

void Run(WriteContext& ctx, Step step) {
  if (!RunGuarded(ctx, step)) Fail(ctx);
}

int64_t RowBytes(const CImageBitmap& bitmap) {
  const int bpp = bitmap.BitsPerPixel();
  const int channels = bpp == 32 ? (bitmap.HasAlpha() ? 4 : 3) : 0;
  return channels != 0 ? int64_t{bitmap.Width()} * channels
                       : CImageBitmap::PixelBytes(bitmap.Width(), bpp);
}

}  // namespace

int64_t CPNGEncoder::OutputCapacity(const CImageBitmap& bitmap) const {
  // Rows that do not compress are stored: each row gets its filter byte, deflate adds 5 bytes per
  // stored block of at most 16 KiB and libpng 12 per IDAT chunk of 8 KiB. The header chunks, a
  // full PLTE and the compressed profile (zlib can grow incompressible data a little) come on top.
  const int64_t raw = int64_t{bitmap.Height()} * (RowBytes(bitmap) + 1);
  const int64_t stored = raw + 5 * (raw / 16384 + 1) + 6;
  const int64_t chunks = stored + 12 * (stored / 8192 + 1);
  const auto profile = static_cast<int64_t>(bitmap.ColorProfile().size());
  const int64_t bound = chunks + profile + profile / 128 + 1024 + 1024;
  return std::max(EstimateOutputSize(bitmap), bound);
}

void CPNGEncoder::EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) {
  const int bpp = bitmap.BitsPerPixel();
  if (bpp != 32 && bpp != 8 && bpp != 1) {
    ReportFailureF(ERR_UNSUPPORTED_FORMAT,
                   "PNG encoder: only 1-, 8- and 32-bit bitmaps can be written, this one has %d "
                   "bits.",
                   bpp);
  }
  if (bitmap.Width() < 1 || bitmap.Height() < 1) {
    ReportFailure(ERR_INTERNAL, "PNG encoder: the picture is empty.");
  }
  // libpng keeps the previous row and a filtered row beside zlib's window and state (about
  // 256 KiB at level 9).
  fw::RequireMemory(static_cast<uint64_t>(3 * (RowBytes(bitmap) + 1)) + (uint64_t{256} << 10));

  fw::BitmapLock lock(bitmap, true, false);
  WriteContext ctx;
  ctx.bitmap = &bitmap;
  ctx.sink = &sink;
  ctx.level = std::clamp(m_level, 0, 9);
  ctx.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, OnError, OnWarning);
  if (ctx.png != nullptr) ctx.info = png_create_info_struct(ctx.png);
  if (ctx.png == nullptr || ctx.info == nullptr) ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  Run(ctx, WriteHeader);
  Run(ctx, WriteRows);
}
