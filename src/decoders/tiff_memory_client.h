#pragma once

#include <cstdint>

// The same declaration as tiffio.h's, so that users of this header need not include libtiff.
typedef struct tiff TIFF;

namespace fw {

// libtiff reading a block of memory through client routines (the "MemSource" client). Reads are
// clamped to the block, so a truncated file surfaces as a library error, never as a read outside
// it; libtiff never writes to the block. The handle is closed by Close or the destructor, also when
// an exception passes.
class TiffMemoryFile {
 public:
  TiffMemoryFile(const uint8_t* data, int32_t size);
  ~TiffMemoryFile();
  TiffMemoryFile(const TiffMemoryFile&) = delete;
  TiffMemoryFile& operator=(const TiffMemoryFile&) = delete;

  // Reads the header and the first directory. False when libtiff refuses them; LastTiffError
  // then says why.
  bool Open();
  void Close();
  TIFF* Handle() const { return m_tiff; }

  // What the client routines work on: the block, and the position libtiff reads from. Positions
  // are 64-bit like BigTIFF's offsets; libtiff may seek anywhere a file's offsets point, and a
  // position past the end of the block reads nothing.
  struct Client {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
    // libtiff's largest single allocation is what is left of the memory budget, so a refusal
    // of libtiff's is the budget's.
    bool limitFromBudget = false;
  };

 private:
  Client m_client;
  TIFF* m_tiff = nullptr;
};

// The calling thread's last libtiff error message, with a trailing newline; empty when libtiff
// has reported no error since the last Open on this thread. libtiff's handlers are process-wide,
// the text is kept per thread so that decodes on different threads do not mix their messages.
const char* LastTiffError();

// The last error, or fallback when libtiff gave none.
const char* LastTiffErrorOr(const char* fallback);

// Forgets the calling thread's last error, so that a failure is not blamed on an earlier message
// that libtiff recovered from.
void ClearTiffError();

}  // namespace fw
