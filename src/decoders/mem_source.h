#pragma once

#include <cstddef>

#include "decoders/data_source.h"

// A source over a block the caller holds; the block must outlive the source.
class CMemSource : public CDataSource {
 public:
  CMemSource() = default;
  ~CMemSource() override;

  // Returns 0, or code 9 when the block is larger than a source can address (2 GiB - 1).
  virtual int OpenMemory(const void* data, size_t size);
  void Close() override;
};
