#pragma once

// Runs a decoder's own step directly, so that the failure it reports is seen before the
// framework turns it into "Decoder error.".

#include <concepts>

#include "core/heap_block.h"
#include "decoders/mem_source.h"

namespace fwtest {

template <typename Decoder>
class BodyDecoder : public Decoder {
 public:
  // Returns the depth the decoder chose.
  int Decode(CDataSource& source, CImageBitmap& bitmap, int bpp) {
    fw::HeapBlock auxiliary;
    this->DecodeBody(bitmap, auxiliary, bpp, source);
    return bpp;
  }

  // A whole file held in any contiguous byte container.
  template <typename Bytes>
  requires requires(const Bytes& b) {
    b.data();
    b.size();
  }
  int Decode(const Bytes& file, CImageBitmap& bitmap, int bpp) {
    CMemSource source;
    source.OpenMemory(file.data(), file.size());
    return Decode(source, bitmap, bpp);
  }
};

}  // namespace fwtest
