#pragma once

// Runs a decoder's own step directly, so that the failure it reports is seen before the
// framework turns it into "Decoder error.".

#include <concepts>
#include <string>
#include <utility>

#include "bitmap/mem_bitmap.h"
#include "core/heap_block.h"
#include "core/last_error.h"
#include "core/text_exception.h"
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

  // The code and the bare text a failing decode at 32 bits reports (the text only when the
  // last-error record names the same code); {0, "decoded"} when the file decodes.
  template <typename Bytes>
  std::pair<int, std::string> Failure(const Bytes& file) {
    CMemBitmap bitmap;
    ClearLastError();
    try {
      Decode(file, bitmap, 32);
    } catch (const CTextException& e) {
      return {e.GetCode(), LastError().code == e.GetCode() ? LastError().text : ""};
    }
    return {0, "decoded"};
  }
};

}  // namespace fwtest
