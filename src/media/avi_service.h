#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/media_result.h"

namespace fw {

// Stands for the AVI file library: RIFF AVI files only, their first video or audio stream counted
// in stream samples, and a frame decompressor that hands out one video sample as a 32-bit
// bottom-up packed DIB (40-byte header, then the rows).

enum class AviStreamType { Video, Audio };

// The file information block's fields the callers use. For a file with a video stream they
// describe its first video stream; otherwise its first audio stream (rate = samples per second,
// scale 1). Frames per second = dwRate / dwScale.
struct AviFileInfo {
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwScale = 0;
  uint32_t dwRate = 0;
};

// Delivers decoded video samples. The block GetFrame returns belongs to the decompressor and stays
// valid until the next GetFrame, End or the decompressor's destruction.
class AviFrameDecompressor {
 public:
  virtual ~AviFrameDecompressor() = default;
  virtual MediaResult Begin(int32_t first, int32_t last, int32_t rate) = 0;
  // The packed DIB of the sample at position and its size in bytes, or null when it cannot be
  // delivered.
  virtual const uint8_t* GetFrame(int32_t position, size_t& size) = 0;
  virtual void End() = 0;
};

class AviStream {
 public:
  virtual ~AviStream() = default;
  virtual int32_t Start() = 0;   // first sample index
  virtual int32_t Length() = 0;  // number of samples
  virtual int32_t TimeToSample(int32_t milliseconds) = 0;
  virtual int32_t SampleToTime(int32_t sample) = 0;  // milliseconds
  // Byte size of one sample (AVIStreamRead without a buffer); negative when unknown.
  virtual int32_t SampleSize(int32_t sample) = 0;
  // A decompressor delivering the format described by the 40-byte info header wanted (only
  // 32-bit BI_RGB of the stream's own size is offered); null when none can be made.
  virtual std::unique_ptr<AviFrameDecompressor> GetFrameOpen(const uint8_t* wanted) = 0;
};

class AviFile {
 public:
  virtual ~AviFile() = default;
  // The index-th stream of that type, or null.
  virtual std::unique_ptr<AviStream> GetStream(AviStreamType type, int32_t index) = 0;
  virtual MediaResult Info(AviFileInfo& info) = 0;
};

class AviService {
 public:
  virtual ~AviService() = default;
  // AVIFileOpenA: null when the file is not a RIFF AVI file the service can read.
  virtual std::unique_ptr<AviFile> OpenFile(const char* name) = 0;
  // AVIStreamOpenFromFileA: the index-th stream of that type of the named file, or null.
  virtual std::unique_ptr<AviStream> OpenStream(const char* name, AviStreamType type,
                                                int32_t index) = 0;
};

}  // namespace fw
