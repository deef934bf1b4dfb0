#include <cstring>

#include "bitmap/dib_header.h"
#include "core/checked_math.h"
#include "core/pixel_limit.h"
#include "media/quicktime_service.h"
#include "media/video_decoder.h"

namespace {

constexpr int kQuickTimePasses = 30;

// Bytes per pixel of a converted picture, 0 when its header is unusable or it is too small for
// rows of width x height at that depth.
int PictureBytesPerPixel(const fw::HeapBlock& picture, int32_t width, int32_t height) {
  if (picture.size() < static_cast<size_t>(fw::kInfoHeaderSize)) return 0;
  const uint32_t headerSize = fw::GetLE32(picture.data());
  const int bytes = fw::GetLE16(picture.data() + 14) / 8;
  if (headerSize < static_cast<uint32_t>(fw::kInfoHeaderSize) || headerSize > picture.size() ||
      bytes < 1 || bytes > 4) {
    return 0;
  }
  if (picture.size() - headerSize < static_cast<size_t>(width) * height * bytes) return 0;
  return bytes;
}

}  // namespace

int32_t CVideoDecoder::GrabQuickTimeFrame(CImageBitmap& bitmap, const char* name) {
  fw::QuickTimeService* service = Services().quickTime;
  if (service == nullptr) return Fail(1);
  std::unique_ptr<fw::QtMovie> movie;
  if (const int failedStep = service->OpenMovie(name, movie); failedStep != 0 || !movie) {
    return Fail(failedStep != 0 ? failedStep : 3);
  }
  fw::QtRect bounds;
  movie->GetNaturalBounds(bounds);
  const int32_t width = bounds.right - bounds.left;
  const int32_t height = bounds.bottom - bounds.top;
  // A movie without a picture area has nothing to grab, and one beyond the pixel limit is not
  // given memory for its kept copy.
  if (width <= 0 || height <= 0 || !fw::WithinPixelLimit(width, height)) {
    return Fail(3);
  }
  const int64_t scale = movie->TimeScale();
  int64_t step = static_cast<int64_t>(static_cast<double>(scale) * 0.2);
  int64_t position = 0;
  const int64_t duration = movie->Duration();
  int64_t end = duration;
  int64_t lastGood = duration + 100;
  if (m_startTime >= 0.0) {
    const double wanted = static_cast<double>(scale) * m_startTime;
    const int64_t t = wanted >= 9e18 ? INT64_MAX : static_cast<int64_t>(wanted);
    if (t >= 0) position = t;
    if (position >= end) position = end;
  }
  if (end >= 13 * scale) end = 13 * scale;
  const bool mpeg = movie->TrackCount() > 0 && movie->HasMpegTrack();

  // The kept copy holds the last rejected picture; without it the path cannot work.
  fw::HeapBlock kept;
  if (!kept.Allocate(size_t(width) * size_t(height) * 4 + fw::kInfoHeaderSize)) return Fail(3);

  auto advance = [&] {
    position += step;
    step = step * 2 < 2 * scale ? step * 2 : 2 * scale;
  };
  auto pictureAt = [&](int64_t time) -> std::unique_ptr<fw::QtPicture> {
    if (time < INT32_MIN || time > INT32_MAX) return nullptr;
    return movie->GetMoviePict(static_cast<int32_t>(time));
  };

  fw::HeapBlock frame;
  int bytesPerPixel = 4;
  bool firstTry = true;
  for (int pass = 0; pass < kQuickTimePasses; ++pass) {
    std::unique_ptr<fw::QtPicture> picture;
    if (mpeg && m_startTime < 0.0 && firstTry) {
      // MPEG movies carry a poster frame chosen by their author: look at it first.
      firstTry = false;
      picture = movie->GetMoviePosterPict();
    } else {
      picture = pictureAt(position);
    }
    if (!picture) {
      advance();
      if (position > end) {
        if (end < lastGood) return Fail(5);
        frame.Release();
        std::unique_ptr<fw::QtPicture> last = pictureAt(lastGood);
        if (!last) return Fail(7);
        frame = last->ToPackedDib();
        bytesPerPixel = PictureBytesPerPixel(frame, width, height);
        if (bytesPerPixel == 0) return Fail(6);
        break;
      }
      continue;
    }
    lastGood = position;
    frame.Release();
    frame = picture->ToPackedDib();
    picture.reset();
    const int bytes = PictureBytesPerPixel(frame, width, height);
    if (bytes == 0) {
      // No usable picture came: this pass ends without advancing.
      frame.Release();
      continue;
    }
    bytesPerPixel = bytes;
    if (m_startTime >= 0.0) break;
    const uint32_t headerSize = fw::GetLE32(frame.data());
    if (IsInterestingFrame(frame.data() + headerSize, frame.size() - headerSize, width, height,
                           bytesPerPixel, bytesPerPixel, 27)) {
      break;
    }
    std::memset(kept.data(), 0, kept.size());
    const size_t copy = headerSize + size_t(height) * bytesPerPixel * width;
    std::memcpy(kept.data(), frame.data(), copy < kept.size() ? copy : kept.size());
    advance();
    if (position > end) {
      if (end < lastGood) return Fail(4);
      frame = std::move(kept);
      break;
    }
    frame.Release();
  }
  const int32_t result = DibToBitmap(frame.data(), frame.size(), bitmap, bytesPerPixel);
  m_pathCode = 8;
  return result;
}
