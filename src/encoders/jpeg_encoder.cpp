#include "encoders/jpeg_encoder.h"

#include <algorithm>
#include <vector>

// First: it brings jpeglib.h, which jerror.h needs.
#include "core/jpeg_error_manager.h"

#include <jerror.h>

#include "bitmap/color_profile.h"
#include "core/error_codes.h"
#include "core/report.h"
#include "core/time_limit.h"

// The functions below whose names end in InLibraryFrame are the library frames of
// core/jpeg_error_manager.h: the only places that call into libjpeg while it may fail. The
// sink's exception is caught in the destination callback, kept, and thrown again only after the
// compression has been aborted.
namespace fw {

struct JpegCompression {
  jpeg_compress_struct compress{};
  JpegErrorManager error{};
  jpeg_destination_mgr destination{};
  bool created = false;
  CDataSink* sink = nullptr;
  JOCTET* buffer = nullptr;  // from the image pool, for one picture
};

}  // namespace fw

namespace {

using Library = fw::JpegCompression;

constexpr size_t kBufferSize = 8192;
// Rows handed to the library per call.
constexpr JDIMENSION kRowsPerCall = 16;

Library& LibraryOf(j_common_ptr common) {
  return *static_cast<Library*>(common->client_data);
}

void StartBuffer(j_compress_ptr compress) {
  Library& library = LibraryOf(reinterpret_cast<j_common_ptr>(compress));
  library.buffer = static_cast<JOCTET*>((*compress->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(compress), JPOOL_IMAGE, kBufferSize));
  compress->dest->next_output_byte = library.buffer;
  compress->dest->free_in_buffer = kBufferSize;
}

// Hands length bytes of the buffer to the sink. The sink throws when its capacity is exhausted;
// that exception is kept and the library left by the jump, never by unwinding.
void WriteOut(j_compress_ptr compress, size_t length) {
  Library& library = LibraryOf(reinterpret_cast<j_common_ptr>(compress));
  int64_t written = 0;
  library.error.CallFromLibrary(
      [&] { written = library.sink->WriteBytes(static_cast<int64_t>(length), library.buffer); });
  if (written != static_cast<int64_t>(length)) ERREXIT(compress, JERR_FILE_WRITE);
}

boolean FlushBuffer(j_compress_ptr compress) {
  WriteOut(compress, kBufferSize);
  compress->dest->next_output_byte = LibraryOf(reinterpret_cast<j_common_ptr>(compress)).buffer;
  compress->dest->free_in_buffer = kBufferSize;
  return TRUE;
}

void FinishBuffer(j_compress_ptr compress) {
  const size_t held = kBufferSize - compress->dest->free_in_buffer;
  if (held > 0) WriteOut(compress, held);
}

bool CreateInLibraryFrame(Library* library) {
  if (setjmp(library->error.jump)) return false;
  jpeg_create_compress(&library->compress);
  return true;
}

struct Options {
  int quality;
  bool optimize;
  int smoothing;
  // The ICC profile to embed, or null.
  const JOCTET* profile;
  unsigned profileLength;
};

bool CompressInLibraryFrame(Library* library, const CImageBitmap* bitmap, const Options* options) {
  j_compress_ptr compress = &library->compress;
  if (setjmp(library->error.jump)) return false;
  compress->dest = &library->destination;
  compress->image_width = static_cast<JDIMENSION>(bitmap->Width());
  compress->image_height = static_cast<JDIMENSION>(bitmap->Height());
  // The bitmap's own pixel layout, so that its rows go to the library as they are; the fourth
  // byte (alpha) is ignored.
  compress->input_components = 4;
  compress->in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(compress);
  compress->dct_method = JDCT_FLOAT;
  if (options->quality != 0) jpeg_set_quality(compress, options->quality, TRUE);
  compress->optimize_coding = options->optimize ? TRUE : FALSE;
  compress->smoothing_factor = options->smoothing;
  jpeg_start_compress(compress, TRUE);
  // In APP2 markers right after the JFIF header, split by the library into chunks of 65519 bytes.
  if (options->profile != nullptr) {
    jpeg_write_icc_profile(compress, options->profile, options->profileLength);
  }
  const JDIMENSION height = compress->image_height;
  JSAMPROW rows[kRowsPerCall];
  while (compress->next_scanline < height) {
    // Stopped like a failing sink: the exception is kept and the frame left by the jump.
    library->error.CallFromLibrary([] { fw::CheckTimeLimit(); });
    const JDIMENSION first = compress->next_scanline;
    const JDIMENSION count = height - first < kRowsPerCall ? height - first : kRowsPerCall;
    for (JDIMENSION i = 0; i < count; ++i) {
      // The library only reads input rows; its interface just does not say so.
      rows[i] = const_cast<JSAMPROW>(bitmap->Row(static_cast<int32_t>(first + i)));
    }
    jpeg_write_scanlines(compress, rows, count);
  }
  jpeg_finish_compress(compress);
  return true;
}

}  // namespace

CJPEGEncoder::CJPEGEncoder() : m_library(std::make_unique<Library>()) {
  Library& library = *m_library;
  library.compress.err = library.error.Install();
  library.compress.client_data = &library;
  library.created = CreateInLibraryFrame(&library);
  // A failed creation (no memory) is reported by the first encoding, with the library's text.

  library.destination.init_destination = StartBuffer;
  library.destination.empty_output_buffer = FlushBuffer;
  library.destination.term_destination = FinishBuffer;
}

CJPEGEncoder::~CJPEGEncoder() {
  if (m_library->created) jpeg_destroy_compress(&m_library->compress);
}

void CJPEGEncoder::EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) {
  Library& library = *m_library;
  if (bitmap.BitsPerPixel() != 32) {
    ReportFailureF(ERR_UNSUPPORTED_FORMAT,
                   "JPEG encoder: only 32-bit bitmaps can be written, this one has %d bits.",
                   bitmap.BitsPerPixel());
  }
  if (!library.created) library.error.ThrowFailure();
  // The library's smoothing arithmetic is meant for 0-100 only.
  // The file holds YCbCr made from RGB, so only an RGB profile describes it. The size cap keeps
  // the chunk count within the one byte the markers have for it.
  const std::vector<uint8_t>& profile = bitmap.ColorProfile();
  const bool embed = fw::ColorProfileSpace(profile) == fw::ProfileSpace::kRgb &&
                     profile.size() <= fw::kMaxColorProfileBytes;
  const Options options{m_quality, m_optimize, std::clamp(m_smoothing, 0, 100),
                        embed ? profile.data() : nullptr,
                        embed ? static_cast<unsigned>(profile.size()) : 0u};
  fw::BitmapLock lock(bitmap, true, false);
  library.sink = &sink;
  library.error.Reset();
  const bool compressed = CompressInLibraryFrame(&library, &bitmap, &options);
  library.sink = nullptr;
  library.buffer = nullptr;
  if (compressed) return;
  // Abort first, so that the compressor is ready for the next picture whatever we throw.
  jpeg_abort_compress(&library.compress);
  library.error.ThrowFailure();
}
