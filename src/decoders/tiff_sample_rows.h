#pragma once

#include <cstdint>

#include "core/heap_block.h"

// The same declaration as tiffio.h's, so that users of this header need not include libtiff.
typedef struct tiff TIFF;

namespace fw {

// The rows of a TIFF picture as plain samples, for the pictures whose samples CTIFFDecoder
// converts itself: strips or tiles, with the samples of a pixel together or each in a plane of
// its own, are decoded by libtiff (which also undoes predictors and byte order) a band at a time,
// a band being one row of strips or tiles. Each row comes out as `width` pixels of the first
// `samplesUsed` samples, in the machine's byte order.
//
// Everything the directory says is checked before it is used: the layout must give whole bytes
// per sample, sizes are computed with overflow checks, and one strip or tile may hold no more
// pixels than a picture. Failures are reported (ReportFailure), never thrown from libtiff's frames.
class TiffSampleRows {
 public:
  // bytesPerSample: 1, 2 or 4. Checks the layout; nothing is allocated yet.
  TiffSampleRows(TIFF* tiff, uint32_t width, uint32_t height, int samplesUsed, int bytesPerSample);

  // What Allocate will take, for the memory budget.
  uint64_t BufferBytes() const { return m_bandBytes + m_rowBytes; }
  void Allocate();

  // The samples of row y; rows are asked for from the top down. A strip or tile libtiff cannot
  // decode fails the load in the upper third of the picture; further down its rows keep what the
  // band held, as the decoder's palette path keeps the previous row: most of the picture is there.
  const uint8_t* Row(uint32_t y);

 private:
  void ReadBand(uint32_t top);
  uint8_t* Chunk(uint32_t plane, uint32_t across);

  TIFF* m_tiff;
  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_samplesUsed;
  uint32_t m_bytesPerSample;
  bool m_tiled = false;
  bool m_separate = false;        // one plane per sample
  uint32_t m_chunkWidth = 0;      // pixels across one strip or tile
  uint32_t m_chunkHeight = 0;     // rows of one strip or tile
  uint32_t m_chunksAcross = 1;    // strips or tiles in a band
  uint32_t m_planes = 1;          // planes read: 1, or samplesUsed when separate
  uint32_t m_samplesInChunk = 1;  // samples per pixel inside one strip or tile
  uint64_t m_chunkRowBytes = 0;
  uint64_t m_chunkBytes = 0;
  uint64_t m_bandBytes = 0;
  uint64_t m_rowBytes = 0;
  int64_t m_bandTop = -1;  // the first row of the band held; -1 before the first
  HeapBlock m_band;
  HeapBlock m_row;
};

}  // namespace fw
