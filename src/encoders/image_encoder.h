#pragma once

#include <cstdint>
#include <memory>

#include "bitmap/image_bitmap.h"
#include "core/root_object.h"
#include "encoders/data_sink.h"
#include "encoders/mem_sink.h"

// Common flow of the picture writers: the whole output is collected in one buffer whose size is
// estimated from the bitmap before encoding starts.
class CImageEncoder : public CRootObject {
 public:
  virtual void EncodeToFile(const char* path, const CImageBitmap& bitmap);
  // Encodes into a memory sink that the encoder keeps until the next call or its destruction.
  virtual void EncodeToMemory(const char* name, const CImageBitmap& bitmap);
  virtual void Encode(const CImageBitmap& bitmap, CDataSink& sink);

  int64_t GetMemSize() const;
  const uint8_t* GetMemData() const;

  // The buffer size for a bitmap: its storage size + 4096 up to 19999 bytes, 1.2 times it above;
  // plus the size of its colour profile and 1/64 of it + 1024 for the framing when it has one.
  static int64_t EstimateOutputSize(const CImageBitmap& bitmap);

 protected:
  // The most bytes this encoder may write for the bitmap: EstimateOutputSize, unless a format
  // can need more (an embedded colour profile, a format whose worst case exceeds the estimate).
  virtual int64_t OutputCapacity(const CImageBitmap& bitmap) const;
  virtual void EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) = 0;

 private:
  std::unique_ptr<CMemSink> m_memSink;
};
