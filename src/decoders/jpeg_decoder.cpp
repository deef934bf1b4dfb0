#include "decoders/jpeg_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

// First: it brings jpeglib.h, which jerror.h needs.
#include "core/jpeg_error_manager.h"

#include <jerror.h>

#include "bitmap/color_profile.h"
#include "core/memory_budget.h"
#include "core/pick_target_depth.h"
#include "core/trace.h"
#include "decoders/exif_orientation.h"

// The functions below whose names end in InLibraryFrame are the library frames of
// core/jpeg_error_manager.h: the only places that call into libjpeg while it may fail.
namespace fw {

struct JpegDecompression {
  jpeg_decompress_struct decompress{};
  JpegErrorManager error{};
  jpeg_source_mgr sourceManager{};
  jpeg_progress_mgr progress{};
  bool created = false;
  CDataSource* source = nullptr;
  // The library's own memory limit as it was made (0: none, or what JPEGMEM said), for decodes
  // outside any memory budget.
  long defaultMaxMemory = 0;
};

}  // namespace fw

namespace {

using Library = fw::JpegDecompression;

// The end-of-image marker handed to the library when the input runs out, so that a truncated
// file ends like a complete one and the library fills in the rest of the picture.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Rows handed to the library per call: enough that the merged upsampler writes its row pairs
// straight into the bitmap instead of into its spare row.
constexpr JDIMENSION kRowsPerCall = 16;

Library& LibraryOf(j_common_ptr common) {
  return *static_cast<Library*>(common->client_data);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean SupplyEndOfImage(j_decompress_ptr decompress) {
  WARNMS(decompress, JWRN_JPEG_EOF);
  decompress->src->next_input_byte = kEndOfImage;
  decompress->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void SkipInput(j_decompress_ptr decompress, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& source = *decompress->src;
  if (static_cast<unsigned long>(count) < source.bytes_in_buffer) {
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<size_t>(count);
  } else {
    SupplyEndOfImage(decompress);
  }
}

// A progressive file can declare thousands of tiny scans, each of which makes the library walk
// the whole coefficient buffer: a few kilobytes would then keep a server busy for minutes.
constexpr int kMaxScans = 500;

void ReportProgress(j_common_ptr common) {
  if (common->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMaxScans) {
    LibraryOf(common).error.Exit("JPEG file has more than %d scans", kMaxScans);
  }
  const jpeg_progress_mgr& progress = *common->progress;
  if (progress.pass_limit <= 0 || progress.total_passes <= 0) return;
  const double fraction =
      (static_cast<double>(progress.pass_counter) / static_cast<double>(progress.pass_limit) +
       progress.completed_passes) /
      progress.total_passes;
  Library& library = LibraryOf(common);
  library.error.CallFromLibrary([&] { library.source->ForwardProgress(fraction); });
}

// Points the library at the source's remaining bytes.
void Attach(Library& library, CDataSource& source, bool withProgress) {
  library.source = &source;
  library.error.Reset();
  library.error.msg_code = 0;  // Fail reads it to tell the budget's refusal from other errors
  jpeg_source_mgr& manager = library.sourceManager;
  const int32_t remaining = source.Remaining();
  manager.next_input_byte = source.CurrentPointer();
  manager.bytes_in_buffer = remaining > 0 ? static_cast<size_t>(remaining) : 0;
  library.decompress.src = &manager;
  library.decompress.progress = withProgress ? &library.progress : nullptr;
}

bool CreateInLibraryFrame(Library* library) {
  if (setjmp(library->error.jump)) return false;
  jpeg_create_decompress(&library->decompress);
  return true;
}

// How library scanlines become bitmap rows.
enum class Conversion {
  kGrey8,   // grey scanlines straight into 8-bit rows
  kGrey32,  // grey values repeated into blue, green, red, alpha 255
  kColour,  // blue, green, red, X scanlines straight into 32-bit rows
  kCmyk,    // CMYK scanlines converted to blue, green, red
};

struct Header {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  bool grey = false;
  bool cmyk = false;
  fw::PictureSize fullSize;
  int reduction = 1;
  int orientation = 1;
  // The ICC profile the library assembled from the file's APP2 markers (malloc'ed), or null.
  JOCTET* profile = nullptr;
  unsigned profileLength = 0;
};

constexpr int kExifMarker = JPEG_APP0 + 1;
// A profile comes in APP2 markers of at most 65519 bytes, each starting "ICC_PROFILE\0", its
// sequence number and the number of markers.
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr unsigned kIccOverhead = 14;
constexpr unsigned char kIccIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R',
                                              'O', 'F', 'I', 'L', 'E', 0};

// The bytes the saved ICC markers carry together. The library's reader checks their sequence
// numbers and count; this bounds what it is then asked to allocate.
size_t SavedIccBytes(j_decompress_ptr decompress) {
  size_t total = 0;
  for (jpeg_saved_marker_ptr marker = decompress->marker_list; marker != nullptr;
       marker = marker->next) {
    if (marker->marker == kIccMarker && marker->data_length >= kIccOverhead &&
        std::memcmp(marker->data, kIccIdentifier, sizeof kIccIdentifier) == 0) {
      total += marker->data_length - kIccOverhead;
    }
  }
  return total;
}

// The orientation in the first APP1 marker that holds EXIF data (XMP uses APP1 too); 1 without.
int SavedExifOrientation(j_decompress_ptr decompress) {
  for (jpeg_saved_marker_ptr marker = decompress->marker_list; marker != nullptr;
       marker = marker->next) {
    if (marker->marker == kExifMarker && fw::IsExifBlock(marker->data, marker->data_length)) {
      return fw::ExifOrientation(marker->data, marker->data_length);
    }
  }
  return 1;
}

// thumbnailBox is null for a full-size decode.
bool ReadHeaderInLibraryFrame(Library* library, Header* header,
                              const fw::PictureSize* thumbnailBox) {
  j_decompress_ptr decompress = &library->decompress;
  if (setjmp(library->error.jump)) return false;
  // The setting stays with the decompression object, so a full-size decode switches it back off.
  jpeg_save_markers(decompress, kExifMarker, thumbnailBox != nullptr ? 0xFFFF : 0);
  jpeg_save_markers(decompress, kIccMarker, 0xFFFF);
  jpeg_read_header(decompress, TRUE);
  header->fullSize = {static_cast<int32_t>(decompress->image_width),
                      static_cast<int32_t>(decompress->image_height)};
  if (thumbnailBox != nullptr) {
    header->orientation = SavedExifOrientation(decompress);
    header->reduction = fw::DctReduction(header->fullSize, header->orientation, *thumbnailBox);
    decompress->scale_num = 1;
    decompress->scale_denom = static_cast<unsigned>(header->reduction);
  }
  header->grey = decompress->jpeg_color_space == JCS_GRAYSCALE;
  // The library turns YCCK into CMYK itself; the conversion to RGB is ours.
  header->cmyk =
      decompress->jpeg_color_space == JCS_CMYK || decompress->jpeg_color_space == JCS_YCCK;
  decompress->out_color_space = header->grey   ? JCS_GRAYSCALE
                                : header->cmyk ? JCS_CMYK
                                               : JCS_EXT_BGRX;
  // Merged upsampling and the float DCT: chosen for speed.
  decompress->do_fancy_upsampling = FALSE;
  decompress->dct_method = JDCT_FLOAT;
  jpeg_calc_output_dimensions(decompress);
  header->width = decompress->output_width;
  header->height = decompress->output_height;
  // Last, so that nothing after the allocation can fail. A damaged set of markers is a warning
  // of the library's and leaves no profile.
  const size_t profileBytes = SavedIccBytes(decompress);
  if (profileBytes > 0 && profileBytes <= fw::kMaxColorProfileBytes &&
      !jpeg_read_icc_profile(decompress, &header->profile, &header->profileLength)) {
    header->profile = nullptr;
    header->profileLength = 0;
  }
  return true;
}

// The profile of the header, for pixels of the picture's kind; frees the library's copy.
std::vector<uint8_t> TakeProfile(Header& header) {
  std::vector<uint8_t> bytes;
  if (header.profile != nullptr) {
    bytes.assign(header.profile, header.profile + header.profileLength);
    std::free(header.profile);
    header.profile = nullptr;
  }
  // The CMYK conversion is our own simple one, which no CMYK profile describes.
  if (header.cmyk) return {};
  return fw::UsableColorProfile(std::move(bytes),
                                header.grey ? fw::ProfileSpace::kGrey : fw::ProfileSpace::kRgb);
}

bool MeasureInLibraryFrame(Library* library, JDIMENSION* width, JDIMENSION* height) {
  if (setjmp(library->error.jump)) return false;
  // A decode before may have left marker saving on; a size needs none of them.
  jpeg_save_markers(&library->decompress, kExifMarker, 0);
  jpeg_save_markers(&library->decompress, kIccMarker, 0);
  jpeg_read_header(&library->decompress, TRUE);
  *width = library->decompress.image_width;
  *height = library->decompress.image_height;
  return true;
}

inline uint8_t Product255(unsigned a, unsigned b) {
  // Rounded a * b / 255; an exact half cannot occur, as 255 is odd.
  return static_cast<uint8_t>((a * b + 127) / 255);
}

void ConvertRow(const JSAMPLE* in, uint8_t* out, JDIMENSION width, Conversion conversion,
                bool adobe) {
  switch (conversion) {
    case Conversion::kGrey32:
      for (JDIMENSION x = 0; x < width; ++x) {
        const uint8_t v = in[x];
        uint8_t* pixel = out + 4 * size_t{x};
        pixel[0] = pixel[1] = pixel[2] = v;
        pixel[3] = 255;
      }
      break;
    case Conversion::kCmyk:
      // Adobe's writers store CMYK inverted (0 = full ink), so there the stored values already
      // are the complements that multiply into RGB.
      for (JDIMENSION x = 0; x < width; ++x) {
        const JSAMPLE* ink = in + 4 * size_t{x};
        unsigned c = ink[0], m = ink[1], y = ink[2], k = ink[3];
        if (!adobe) {
          c = 255 - c;
          m = 255 - m;
          y = 255 - y;
          k = 255 - k;
        }
        uint8_t* pixel = out + 4 * size_t{x};
        pixel[0] = Product255(y, k);
        pixel[1] = Product255(m, k);
        pixel[2] = Product255(c, k);
        pixel[3] = 0;
      }
      break;
    case Conversion::kGrey8:
    case Conversion::kColour:
      break;
  }
}

// The library writes 0xFF into the X byte of its BGRX pixels; the decoder's colour pixels carry 0
// there, as the bitmap was created. Groups of four pixels let the compiler do each group with one
// 16-byte AND, which keeps this pass at about 1% of the decoding time (byte stores cost 4%).
void ClearFourthBytes(uint8_t* row, JDIMENSION width) {
  JDIMENSION x = 0;
  for (; x + 4 <= width; x += 4) {
    uint32_t pixels[4];
    std::memcpy(pixels, row + 4 * size_t{x}, sizeof pixels);
    for (uint32_t& pixel : pixels) pixel &= 0x00FFFFFFu;  // little-endian: byte 3 on top
    std::memcpy(row + 4 * size_t{x}, pixels, sizeof pixels);
  }
  for (; x < width; ++x) row[4 * size_t{x} + 3] = 0;
}

bool ReadPixelsInLibraryFrame(Library* library, CImageBitmap* bitmap, Conversion conversion) {
  j_decompress_ptr decompress = &library->decompress;
  if (setjmp(library->error.jump)) return false;
  jpeg_start_decompress(decompress);
  const JDIMENSION width = decompress->output_width;
  const JDIMENSION height = decompress->output_height;
  const int components =
      conversion == Conversion::kGrey8 || conversion == Conversion::kGrey32 ? 1 : 4;
  // The rows below are written on the strength of these numbers, so they are checked against the
  // bitmap rather than trusted to match what the header promised.
  if (width != static_cast<JDIMENSION>(bitmap->Width()) ||
      height != static_cast<JDIMENSION>(bitmap->Height()) ||
      decompress->output_components != components) {
    library->error.Exit("JPEG output of %u x %u x %d does not fit the bitmap", width, height,
                        decompress->output_components);
  }
  const bool direct = conversion == Conversion::kGrey8 || conversion == Conversion::kColour;
  JSAMPARRAY scratch = nullptr;
  if (!direct) {
    // From the image pool, so that jpeg_finish_decompress and jpeg_abort_decompress free it.
    const JDIMENSION rowBytes = width * static_cast<JDIMENSION>(decompress->output_components);
    scratch = (*decompress->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(decompress),
                                               JPOOL_IMAGE, rowBytes, kRowsPerCall);
  }
  const bool adobe = decompress->saw_Adobe_marker;
  JSAMPROW rows[kRowsPerCall];
  while (decompress->output_scanline < height) {
    const JDIMENSION first = decompress->output_scanline;
    const JDIMENSION wanted = height - first < kRowsPerCall ? height - first : kRowsPerCall;
    for (JDIMENSION i = 0; i < wanted; ++i) {
      rows[i] = direct ? bitmap->Row(static_cast<int32_t>(first + i)) : scratch[i];
    }
    const JDIMENSION read = jpeg_read_scanlines(decompress, rows, wanted);
    // Our source never suspends; zero rows would only repeat forever. jpeg_finish_decompress
    // reports the missing rows.
    if (read == 0) break;
    for (JDIMENSION i = 0; i < read; ++i) {
      uint8_t* out = bitmap->Row(static_cast<int32_t>(first + i));
      if (conversion == Conversion::kColour) {
        ClearFourthBytes(out, width);
      } else if (!direct) {
        ConvertRow(scratch[i], out, width, conversion, adobe);
      }
    }
  }
  jpeg_finish_decompress(decompress);
  return true;
}

// Holds the library's big allocations (a progressive or multi-scan picture's coefficient
// buffers, which can reach several bytes per pixel) to what is left of the call's memory budget.
// Without backing store the library then fails with JERR_NO_BACKING_STORE instead of allocating.
void LimitLibraryMemory(Library& library) {
  const std::optional<size_t> left = fw::MemoryBudgetLeft();
  long limit = library.defaultMaxMemory;
  // 0 would mean no limit to the library: a spent budget still allows it a byte.
  if (left) limit = static_cast<long>(std::clamp<size_t>(*left, 1, LONG_MAX));
  library.decompress.mem->max_memory_to_use = limit;
}

// Ends the failed decode so that the object can start the next one, then reports.
[[noreturn]] void Fail(Library& library) {
  const bool overBudget = !library.error.pending && library.error.msg_code == JERR_NO_BACKING_STORE;
  jpeg_abort_decompress(&library.decompress);
  library.source = nullptr;
  if (overBudget) fw::ReportMemoryLimit();
  library.error.ThrowFailure();
}

}  // namespace

CJPEGDecoder::CJPEGDecoder() : m_library(std::make_unique<Library>()) {
  Library& library = *m_library;
  library.decompress.err = library.error.Install();
  library.decompress.client_data = &library;
  library.created = CreateInLibraryFrame(&library);
  // A failed creation (no memory) is reported by the first decode, with the library's text.
  if (library.created) library.defaultMaxMemory = library.decompress.mem->max_memory_to_use;

  library.sourceManager.init_source = InitSource;
  library.sourceManager.fill_input_buffer = SupplyEndOfImage;
  library.sourceManager.skip_input_data = SkipInput;
  library.sourceManager.resync_to_restart = jpeg_resync_to_restart;
  library.sourceManager.term_source = TermSource;
  library.progress.progress_monitor = ReportProgress;
}

CJPEGDecoder::~CJPEGDecoder() {
  if (m_library->created) jpeg_destroy_decompress(&m_library->decompress);
}

bool CJPEGDecoder::MeasureSize(CDataSource& source, int32_t& width, int32_t& height) {
  width = height = 0;
  Library& library = *m_library;
  if (!library.created) return false;
  Attach(library, source, false);
  JDIMENSION measuredWidth = 0;
  JDIMENSION measuredHeight = 0;
  const bool read = MeasureInLibraryFrame(&library, &measuredWidth, &measuredHeight);
  jpeg_abort_decompress(&library.decompress);
  library.source = nullptr;
  if (!read) return false;
  // The library refuses dimensions above 65500, so both fit.
  width = static_cast<int32_t>(measuredWidth);
  height = static_cast<int32_t>(measuredHeight);
  return true;
}

void CJPEGDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& /*auxiliary*/, int& bpp,
                              CDataSource& source) {
  Library& library = *m_library;
  if (!library.created) library.error.ThrowFailure();
  Attach(library, source, true);
  // Until a header is read, a failed decode has found nothing.
  m_fullSize = {};
  m_reduction = 1;
  m_orientation = 1;
  Header header;
  const bool thumbnail = m_thumbnailBox.width >= 1 && m_thumbnailBox.height >= 1;
  if (!ReadHeaderInLibraryFrame(&library, &header, thumbnail ? &m_thumbnailBox : nullptr)) {
    Fail(library);
  }
  m_fullSize = header.fullSize;
  m_reduction = header.reduction;
  m_orientation = header.orientation;

  Conversion conversion = Conversion::kColour;
  int depth = 32;
  if (header.grey) {
    // Requests other than 32 get the picture's own 8 bits: the grey rows are copied as they are.
    depth = PickTargetDepth(8, bpp) == 32 ? 32 : 8;
    conversion = depth == 32 ? Conversion::kGrey32 : Conversion::kGrey8;
  } else if (header.cmyk) {
    conversion = Conversion::kCmyk;
  }
  // The bitmap comes before jpeg_start_decompress, the library's large allocations (a
  // progressive picture's coefficients), so that the pixel limit is checked before either.
  try {
    bitmap.SetColorProfile(TakeProfile(header));
    bitmap.Create(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), depth,
                  false);
  } catch (...) {
    jpeg_abort_decompress(&library.decompress);
    library.source = nullptr;
    throw;
  }
  bpp = depth;
  LimitLibraryMemory(library);
  fw::BitmapLock lock(bitmap, false, true);
  if (!ReadPixelsInLibraryFrame(&library, &bitmap, conversion)) Fail(library);
  library.source = nullptr;
  Trace(3, "Decoding finished.\n");
}
