#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"
#include "decoders/thumbnail_geometry.h"

// WebP pictures (lossy, lossless, with alpha, animated) through libwebp. Every picture comes out
// at 32 bits, blue, green, red and alpha (255 where the file has no alpha), with the alpha flag
// set when the file declares alpha. An animation gives its first frame as it shows on the
// canvas. The file's ICC profile, when it has one, goes with the bitmap.
//
// libwebp reads the source's memory in place and writes the rows straight into the bitmap, so
// beside the bitmap it allocates only what its own decoding needs (the whole picture at 4 bytes a
// pixel for lossless data, the alpha plane, a few rows); that is held to the memory budget
// before the decode starts.
class CWebPDecoder : public CImageDecoder {
 public:
  // Reads only the header: the picture's size, the canvas for an animation. Returns false, with
  // width and height 0, when the header cannot be read; never throws.
  static bool MeasureSize(CDataSource& source, int32_t& width, int32_t& height);

  // Thumbnails. With a box set (both sides at least 1) the EXIF orientation of an EXIF chunk is
  // read, and a still picture is decoded scaled down by the largest power of two that keeps it at
  // least twice the upright picture fitted inside the box in both directions (WebPReduction), so
  // that the thumbnail's own resize still does the final step. Off (0 x 0) by default: the full
  // size, and no orientation.
  void SetThumbnailBox(fw::PictureSize box) { m_thumbnailBox = box; }
  // What the last decode found: the picture's size before any reduction, the reduction taken and
  // the EXIF orientation (1-8; 1 without one or without a box).
  fw::PictureSize FullSize() const { return m_fullSize; }
  int Reduction() const { return m_reduction; }
  int Orientation() const { return m_orientation; }

  // The largest reduction d (a power of two, 1 for none) for which ceil(w / d) x ceil(h / d) of
  // a stored picture is at least twice the picture fitted inside box, in both directions; the
  // picture fitted is the upright one (orientations 5 to 8 exchange its sides), turned back.
  static int WebPReduction(fw::PictureSize stored, fw::PictureSize box, int orientation = 1);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;

 private:
  fw::PictureSize m_thumbnailBox;
  fw::PictureSize m_fullSize;
  int m_reduction = 1;
  int m_orientation = 1;
};
