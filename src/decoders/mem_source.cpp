/*
 * Presents a caller-held memory block as a data source: OpenMemory hands the block to the base
 * class and opens it, and Close clears the block before the base close.
 */
#include "decoders/mem_source.h"

#include <cstdint>
#include <limits>

#include "core/error_codes.h"

CMemSource::~CMemSource() {
  if (IsOpen()) CMemSource::Close();
}

int CMemSource::OpenMemory(const void* data, size_t size) {
  // The base class counts sizes in int32_t, so larger blocks are refused before any state changes.
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return ERR_IMAGE_TOO_LARGE;
  SetBlock(static_cast<const uint8_t*>(data), static_cast<int32_t>(size));
  Open("Mem", static_cast<int32_t>(size));
  return 0;
}

void CMemSource::Close() {
  ClearBlock();
  CDataSource::Close();
}
