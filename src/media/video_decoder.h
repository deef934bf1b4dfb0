#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "decoders/image_decoder.h"
#include "media/media_result.h"
#include "media/media_services.h"

// Takes one frame of a video file through the media services: the AVI, filter-graph and
// QuickTime paths in that order, as far as the probe flags allow, and converts the first good
// frame into a 32-bit bitmap. The bpp argument of DecodeSource carries the probe flags.
class CVideoDecoder : public CImageDecoder {
 public:
  // services: the media services to use; null means the process-wide ones, which are taken
  // only when a frame path runs (making a decoder must not open the media module).
  explicit CVideoDecoder(const fw::MediaServices* services = nullptr) : m_services(services) {}

  void SetMediaServices(const fw::MediaServices* services) { m_services = services; }

  // Seconds from the start of the movie; negative asks for an automatically chosen frame.
  void SetStartTime(double seconds) { m_startTime = seconds; }
  double StartTime() const { return m_startTime; }
  // Tests fix the frame test's random sampling; without a seed it is seeded with the time.
  void SetRandomSeed(std::optional<uint32_t> seed) { m_seed = seed; }

  int32_t BestContrast() const { return m_bestContrast; }
  int32_t PathResultCode() const { return m_pathCode; }

  // The frame paths; each leaves its code in PathResultCode and returns 0 or more on success.
  int32_t GrabAviFrame(CImageBitmap& bitmap, const char* name);
  int32_t GrabGraphFrame(CImageBitmap& bitmap, const char* name);
  int32_t GrabQuickTimeFrame(CImageBitmap& bitmap, const char* name);

  // Whether an automatically chosen frame is worth taking (not black, blank or flat). pixels
  // holds available bytes; n bytes are summed per sample, c is the bytes per pixel, d the
  // threshold factor.
  bool IsInterestingFrame(const uint8_t* pixels, size_t available, int32_t width, int32_t height,
                          int n, int c, int d);
  // The offsets the last IsInterestingFrame sampled (bytes from the start of the pixels).
  const int32_t* SampleTable() const { return m_samples.get(); }
  int32_t SampleCount() const { return m_sampleCount; }

  // Converts a packed DIB of size bytes into a 32-bit bitmap; step is the distance in bytes from
  // one pixel to the next. Returns 0 or E_FAIL.
  static int32_t DibToBitmap(const uint8_t* frame, size_t size, CImageBitmap& bitmap, int step);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;

 private:
  int32_t Fail(int32_t code, int32_t result = fw::kMediaFail) {
    m_pathCode = code;
    return result;
  }
  void ReleaseSampleTable();
  const fw::MediaServices& Services() const {
    return m_services != nullptr ? *m_services : fw::GetMediaServices();
  }

  const fw::MediaServices* m_services;
  int32_t m_bestContrast = 0;
  int32_t m_pathCode = 0;
  double m_startTime = -1.0;
  std::optional<uint32_t> m_seed;
  std::unique_ptr<int32_t[]> m_samples;
  int32_t m_sampleCapacity = 0;
  int32_t m_sampleCount = 0;
};
