#pragma once

#include <cstddef>
#include <string>

#include "bitmap/image_bitmap.h"
#include "core/heap_block.h"
#include "core/root_object.h"
#include "decoders/data_source.h"
#include "decoders/progress_listener.h"

// Base of every picture decoder: turns a file or a memory block into a data source, runs the
// format's DecodeBody and turns every failure into a reported CTextException.
//
// bpp is the requested depth: 0 lets the decoder choose, 8 or 32 ask for that depth where the
// format can deliver it.
class CImageDecoder : public CRootObject {
 public:
  virtual void DecodeFile(const char* path, CImageBitmap& bitmap, int bpp,
                          CProgressListener* notifier = nullptr);
  virtual void DecodeMemory(const void* data, size_t size, CImageBitmap& bitmap, int bpp);
  // Runs DecodeBody. Failures reported with code 12 (the decoder's own text for the caller) or
  // 9 (the size limit) pass unchanged; every other failure becomes "Decoder error." under the
  // thread's last system error number, or 13 when there is none.
  virtual void DecodeSource(CDataSource& source, CImageBitmap& bitmap, int bpp);

  // The file being decoded.
  const char* Name() const { return m_name.c_str(); }

 protected:
  // The format's own step. auxiliary is a block the caller releases after the call, also on
  // failure; bpp may be replaced by the depth the decoder chose.
  virtual void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                          CDataSource& source);

 private:
  void DecodeOpenedSource(CDataSource& source, CImageBitmap& bitmap, int bpp);

  std::string m_name;
};
