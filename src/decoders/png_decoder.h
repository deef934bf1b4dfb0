#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"

// PNG pictures through libpng. Grey and palette pictures become 8-bit indices with a built
// colour table unless 32 bits are requested; every other colour type becomes 32-bit blue, green,
// red and alpha (255 where the picture has no alpha channel).
class CPNGDecoder : public CImageDecoder {
 public:
  // Reads only the header. Returns false, never throws, when the header cannot be read; width
  // and height are 0 then.
  bool MeasureSize(CDataSource& source, int32_t& width, int32_t& height);

  // Thumbnails: with this on, the EXIF orientation of an eXIf chunk (before or after the pixel
  // data, as Pillow reads it) is read. Off by default, and then the chunk is skipped unread.
  void SetReadOrientation(bool read) { m_readOrientation = read; }
  // The last decode's EXIF orientation (1-8); 1 without an eXIf chunk or with reading it off.
  int Orientation() const { return m_orientation; }

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;

 private:
  bool m_readOrientation = false;
  int m_orientation = 1;
};
