/*
 * Serves a TIFF picture one row at a time as plain samples. The constructor reads the directory,
 * checks the layout and works out the size of one strip or tile, of a band (one row of them across
 * every plane read) and of an output row. Each size is checked for overflow. Allocate must run
 * before Row, which needs both buffers. Row decodes a new band only when the requested row lies
 * outside the band held (m_bandTop), then gathers the used samples of each pixel, from one chunky
 * chunk or one plane per sample, into the single row buffer it returns.
 */
#include "decoders/tiff_sample_rows.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "core/trace.h"
#include "decoders/tiff_memory_client.h"

// Every libtiff call below runs to completion in libtiff's own frames; failures are raised here
// once it has returned (see tiff_memory_client.cpp).

namespace fw {
namespace {

constexpr const char kUnsupportedLayout[] = "TIFF sample layout is not supported.";

// A size that would wrap 64 bits is reported as too large instead of wrapping.
uint64_t Multiply(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) ReportImageTooLarge();
  return product;
}

}  // namespace

TiffSampleRows::TiffSampleRows(TIFF* tiff, uint32_t width, uint32_t height, int samplesUsed,
                               int bytesPerSample)
    : m_tiff(tiff), m_width(width), m_height(height) {
  uint16_t samplesPerPixel = 1;
  uint16_t planes = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
  // A layout that uses more samples than a pixel has, or a sample that is not 1, 2 or 4 whole
  // bytes, is refused.
  if (width == 0 || height == 0 || samplesUsed < 1 || samplesUsed > samplesPerPixel ||
      (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4)) {
    ReportFailure(ERR_DAMAGED_FORMAT, kUnsupportedLayout);
  }
  m_samplesUsed = static_cast<uint32_t>(samplesUsed);
  m_bytesPerSample = static_cast<uint32_t>(bytesPerSample);
  // A separate configuration with a single sample per pixel is read as if contiguous.
  m_separate = planes == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
  // For RGBA stored separately with samplesUsed 3, three planes are read, one sample per chunk
  // pixel; contiguous RGBA gives one plane of 4 samples.
  m_planes = m_separate ? m_samplesUsed : 1;
  m_samplesInChunk = m_separate ? 1 : samplesPerPixel;

  m_tiled = TIFFIsTiled(tiff) != 0;
  if (m_tiled) {
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &m_chunkWidth) == 0 ||
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &m_chunkHeight) == 0) {
      ReportFailure(ERR_DAMAGED_FORMAT, kUnsupportedLayout);
    }
  } else {
    // Without the tag the strip height is capped at the picture height just below, so one strip
    // covers it all.
    uint32_t rowsPerStrip = std::numeric_limits<uint32_t>::max();
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    m_chunkWidth = width;
    m_chunkHeight = std::min(rowsPerStrip, height);
  }
  if (m_chunkWidth == 0 || m_chunkHeight == 0) {
    ReportFailure(ERR_DAMAGED_FORMAT, kUnsupportedLayout);
  }
  // A tile may not make us hold more than a picture may have.
  if (!WithinPixelLimit(m_chunkWidth, m_chunkHeight)) ReportImageTooLarge();
  // A rounded-up count: a width of 1000 with 256-wide tiles gives 4.
  m_chunksAcross = static_cast<uint32_t>((uint64_t{width} + m_chunkWidth - 1) / m_chunkWidth);
  // Tile 256 x 256, 4 contiguous samples, 2 bytes: 2048 bytes a chunk row, 524288 a chunk, and 4
  // across one plane make a band of 2 MiB.
  m_chunkRowBytes = Multiply(Multiply(m_chunkWidth, m_samplesInChunk), m_bytesPerSample);
  m_chunkBytes = Multiply(m_chunkRowBytes, m_chunkHeight);
  m_bandBytes = Multiply(m_chunkBytes, Multiply(m_chunksAcross, m_planes));
  m_rowBytes = Multiply(Multiply(width, m_samplesUsed), m_bytesPerSample);
  // Sizes handed to libtiff are signed.
  constexpr uint64_t kLargest = std::numeric_limits<int64_t>::max() / 2;
  if (m_bandBytes > kLargest || m_rowBytes > kLargest) ReportImageTooLarge();
}

void TiffSampleRows::Allocate() {
  // Zero-filled: a strip or tile libtiff cannot decode leaves its part of the band as it was.
  if (!m_band.Allocate(static_cast<size_t>(m_bandBytes)) ||
      !m_row.AllocateForOverwrite(static_cast<size_t>(m_rowBytes))) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory allocating TIFF buffer.");
  }
}

// Chunks lie plane by plane, then left to right, each m_chunkBytes long.
uint8_t* TiffSampleRows::Chunk(uint32_t plane, uint32_t across) {
  return m_band.data() + (uint64_t{plane} * m_chunksAcross + across) * m_chunkBytes;
}

void TiffSampleRows::ReadBand(uint32_t top) {
  // The last band may be short: height 100, strips of 32, top 96 gives 4 rows.
  const uint32_t rows = std::min(m_chunkHeight, m_height - top);
  bool failed = false;
  // Cleared so that the error reported is this band's.
  ClearTiffError();
  for (uint32_t plane = 0; plane < m_planes; ++plane) {
    for (uint32_t across = 0; across < m_chunksAcross; ++across) {
      uint8_t* target = Chunk(plane, across);
      tmsize_t decoded = -1;
      if (m_tiled) {
        // Tiles are whole also where they reach past the picture.
        const uint32_t tile =
            TIFFComputeTile(m_tiff, across * m_chunkWidth, top, 0, static_cast<uint16_t>(plane));
        decoded = TIFFReadEncodedTile(m_tiff, tile, target, static_cast<tmsize_t>(m_chunkBytes));
      } else {
        const uint32_t strip = TIFFComputeStrip(m_tiff, top, static_cast<uint16_t>(plane));
        // A strip is read only as far as the rows left in the picture.
        decoded = TIFFReadEncodedStrip(m_tiff, strip, target,
                                       static_cast<tmsize_t>(rows * m_chunkRowBytes));
      }
      if (decoded == -1) failed = true;
    }
  }
  // Set even when decoding failed, so the rows of this band are served from what it holds and not
  // decoded again.
  m_bandTop = top;
  if (!failed) return;
  // With height 300, a failure in a band starting above row 100 fails the load.
  if (top < m_height / 3)
    ReportFailure(ERR_DAMAGED_FORMAT, LastTiffErrorOr("TIFF library error.\n"));
  Trace(2, "TIFF rows from %u on are damaged; they keep what was decoded.\n", top);
}

const uint8_t* TiffSampleRows::Row(uint32_t y) {
  if (m_bandTop < 0 || y < m_bandTop || y - m_bandTop >= m_chunkHeight) {
    // Rounds down to the band's first row: y 70 with chunks of 32 reads the band at 64.
    ReadBand(y - y % m_chunkHeight);
  }
  // The row's offset inside each chunk of the band.
  const uint64_t offset = (y - static_cast<uint64_t>(m_bandTop)) * m_chunkRowBytes;
  const size_t pixelBytes = size_t{m_samplesUsed} * m_bytesPerSample;
  const size_t sampleStride = size_t{m_samplesInChunk} * m_bytesPerSample;
  uint8_t* out = m_row.data();
  for (uint32_t across = 0; across < m_chunksAcross; ++across) {
    const uint32_t left = across * m_chunkWidth;
    // The rightmost chunk is clipped: width 1000, tiles of 256, the fourth gives 232 pixels from
    // 768.
    const uint32_t count = std::min(m_chunkWidth, m_width - left);
    for (uint32_t plane = 0; plane < m_planes; ++plane) {
      const uint8_t* in = Chunk(plane, across) + offset;
      // Each plane writes its sample at its own position inside the output pixel.
      uint8_t* to = out + size_t{left} * pixelBytes + size_t{plane} * m_bytesPerSample;
      // Separate planes contribute one sample per pixel each, a chunky band all of them.
      const size_t taken = m_separate ? m_bytesPerSample : pixelBytes;
      // Contiguous chunks holding exactly the samples used copy the whole run at once.
      if (!m_separate && sampleStride == pixelBytes) {
        std::memcpy(to, in, size_t{count} * pixelBytes);
        continue;
      }
      // Otherwise the used samples are picked out pixel by pixel, skipping the unused ones.
      for (uint32_t x = 0; x < count; ++x) {
        std::memcpy(to + x * pixelBytes, in + x * sampleStride, taken);
      }
    }
  }
  return m_row.data();
}

}  // namespace fw
