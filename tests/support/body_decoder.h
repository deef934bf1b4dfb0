#pragma once

// Runs a decoder's own step directly, so that the failure it reports is seen before the
// framework turns it into "Decoder error.".

#include <gtest/gtest.h>

#include <concepts>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/heap_block.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/file_source.h"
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

  // A file by its path; a file that cannot be opened is the test's fault, not the decoder's.
  int DecodePath(const std::string& path, CImageBitmap& bitmap, int bpp) {
    CFileSource source;
    if (source.OpenFile(path.c_str()) != 0) throw std::runtime_error("cannot open " + path);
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

// A file the decoder must refuse, and the code and bare text it must report.
template <typename Bytes = std::vector<uint8_t>>
struct RefusedFile {
  const char* what;
  Bytes file;
  int code;
  std::string text;
};

template <typename Decoder, typename Bytes, size_t N>
void ExpectRefusals(const RefusedFile<Bytes> (&cases)[N]) {
  for (const RefusedFile<Bytes>& c : cases) {
    const auto [code, text] = BodyDecoder<Decoder>().Failure(c.file);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
}

// A whole file decoded by the decoder's own step into a new bitmap, at the depth requested.
template <typename Decoder>
std::unique_ptr<CMemBitmap> DecodeNew(const std::vector<uint8_t>& file, int bpp) {
  auto bitmap = std::make_unique<CMemBitmap>();
  BodyDecoder<Decoder>().Decode(file, *bitmap, bpp);
  return bitmap;
}

template <typename Decoder>
std::unique_ptr<CMemBitmap> DecodeNew32(const std::vector<uint8_t>& file) {
  return DecodeNew<Decoder>(file, 32);
}

// The code and bare text a failing decode reports; {0, "decoded"} when the file decodes.
template <typename Decoder, typename Bytes = std::vector<uint8_t>>
std::pair<int, std::string> FailureOf(const Bytes& file) {
  return BodyDecoder<Decoder>().Failure(file);
}

}  // namespace fwtest
