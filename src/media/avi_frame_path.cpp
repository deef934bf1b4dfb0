#include <cstring>

#include "bitmap/dib_header.h"
#include "core/pixel_limit.h"
#include "media/avi_service.h"
#include "media/video_decoder.h"

namespace {

constexpr int kAviPasses = 30;

// The 40-byte header asking the decompressor for 32-bit uncompressed rows of the stream's size.
void PutWantedFormat(uint8_t* header, uint32_t width, uint32_t height) {
  fw::PutInfoHeader(header, static_cast<int32_t>(width), static_cast<int32_t>(height), 32);
  fw::PutLE32(header + 20, width * height * 4);
  fw::PutLE32(header + 24, 0xFFFFFFFFu);
  fw::PutLE32(header + 28, 0xFFFFFFFFu);
}

// Whether a delivered frame is what was asked for, so that the reads below stay inside it.
bool FrameMatches(const uint8_t* frame, size_t size, uint32_t width, uint32_t height) {
  if (frame == nullptr || size < static_cast<size_t>(fw::kInfoHeaderSize)) return false;
  const uint32_t headerSize = fw::GetLE32(frame);
  const int32_t rows = static_cast<int32_t>(fw::GetLE32(frame + 8));
  const uint64_t absRows = rows < 0 ? -int64_t{rows} : rows;
  return headerSize >= static_cast<uint32_t>(fw::kInfoHeaderSize) &&
         fw::GetLE32(frame + 4) == width && absRows == height && fw::GetLE16(frame + 14) == 32 &&
         size - headerSize >= uint64_t{width} * height * 4;
}

}  // namespace

int32_t CVideoDecoder::GrabAviFrame(CImageBitmap& bitmap, const char* name) {
  fw::AviService* service = Services().avi;
  std::unique_ptr<fw::AviFile> file = service != nullptr ? service->OpenFile(name) : nullptr;
  if (!file) return Fail(1);
  std::unique_ptr<fw::AviStream> stream = file->GetStream(fw::AviStreamType::Video, 0);
  if (!stream) return Fail(2);
  fw::AviFileInfo info;
  if (const fw::MediaResult result = file->Info(info); result < 0) return Fail(3, result);
  // Without a scale there is no frame rate: the file information is unusable.
  if (info.dwScale == 0) return Fail(3);
  const int64_t fps = info.dwRate / info.dwScale;
  // Sizes the requested format cannot describe are refused like a missing decompressor.
  if (info.dwWidth == 0 || info.dwHeight == 0 || info.dwWidth > INT32_MAX / 4 ||
      uint64_t{info.dwWidth} * info.dwHeight * 4 > UINT32_MAX - 40 ||
      !fw::WithinPixelLimit(info.dwWidth, info.dwHeight)) {
    return Fail(4);
  }

  int64_t position = stream->Start();
  int64_t end = int64_t{stream->Start()} + stream->Length();
  int64_t lastGood = end + 100;
  int64_t step = 2;
  if (m_startTime >= 0.0) {
    const double wanted = m_startTime * static_cast<double>(fps);
    const int64_t t = wanted >= 9e18 ? INT64_MAX : static_cast<int64_t>(wanted);
    if (t >= position) position = t;
    if (position >= end) position = end;
  }
  // The automatic search looks at the first 13 seconds only. Without a frame rate that bound
  // would be no samples at all, so the stream's own end stays.
  if (fps > 0 && end >= 13 * fps) end = 13 * fps;

  uint8_t wanted[fw::kInfoHeaderSize];
  PutWantedFormat(wanted, info.dwWidth, info.dwHeight);
  std::unique_ptr<fw::AviFrameDecompressor> decompressor = stream->GetFrameOpen(wanted);
  if (!decompressor) return Fail(4);

  const int32_t rate = static_cast<int32_t>(info.dwRate);
  const size_t frameBytes = size_t{info.dwWidth} * info.dwHeight * 4;
  auto advance = [&] {
    position += step;
    step = step * 2 < 2 * fps ? step * 2 : 2 * fps;
  };
  auto grab = [&](int64_t at, size_t& size) -> const uint8_t* {
    size = 0;
    if (at < INT32_MIN || at > INT32_MAX) return nullptr;
    const int32_t sample = static_cast<int32_t>(at);
    if (decompressor->Begin(sample, sample, rate) < 0) return nullptr;
    const uint8_t* delivered = decompressor->GetFrame(sample, size);
    return FrameMatches(delivered, size, info.dwWidth, info.dwHeight) ? delivered : nullptr;
  };

  fw::HeapBlock kept;
  const uint8_t* frame = nullptr;
  size_t frameSize = 0;
  for (int pass = 0; pass < kAviPasses; ++pass) {
    frame = grab(position, frameSize);
    if (frame != nullptr) {
      lastGood = position;
      if (m_startTime >= 0.0) break;
      const uint32_t headerSize = fw::GetLE32(frame);
      if (IsInterestingFrame(
              frame + headerSize, frameSize - headerSize, static_cast<int32_t>(info.dwWidth),
              static_cast<int32_t>(info.dwHeight), fw::GetLE16(frame + 14) / 8, 4, 27)) {
        break;
      }
      // Keep the rejected frame: the decompressor's block is gone after the next GetFrame.
      if (kept.empty() && !kept.Allocate(headerSize + frameBytes)) return Fail(5);
      std::memset(kept.data(), 0, kept.size());
      std::memcpy(kept.data(), frame, frameSize < kept.size() ? frameSize : kept.size());
      advance();
      if (position > end) {
        if (end < lastGood) return Fail(6);
        frame = kept.data();
        frameSize = kept.size();
        break;
      }
      decompressor->End();
      frame = nullptr;
    } else {
      advance();
      if (position > end) {
        if (end < lastGood) return Fail(7);
        decompressor->End();
        frame = grab(lastGood, frameSize);
        if (frame == nullptr) return Fail(8);
        break;
      }
    }
  }
  const int32_t result = DibToBitmap(frame, frameSize, bitmap, 4);
  decompressor->End();
  m_pathCode = 9;
  return result;
}
