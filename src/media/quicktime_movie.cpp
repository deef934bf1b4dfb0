/*
 * Opens a movie through the QuickTime service to answer two questions: whether its first picture
 * converts to a non-empty packed DIB, and what its size and duration are.
 */
#include "media/quicktime_service.h"

namespace fw {

int QuickTimeCanOpenMovie(QuickTimeService& service, const char* name) {
  std::unique_ptr<QtMovie> movie;
  if (service.OpenMovie(name, movie) != 0 || !movie) return -1;
  std::unique_ptr<QtPicture> picture = movie->GetMoviePict(0);
  if (!picture) return -1;
  return picture->ToPackedDib().empty() ? -1 : 1;
}

MediaResult MeasureQuickTimeMovie(QuickTimeService& service, const char* name, int32_t& width,
                                  int32_t& height, double& duration, int32_t& frameRate) {
  // Every output is -1 until measured, so an early failure leaves all at -1.
  width = height = frameRate = -1;
  duration = -1.0;
  std::unique_ptr<QtMovie> movie;
  if (service.OpenMovie(name, movie) != 0 || !movie) return kMediaFail;
  QtRect bounds;
  if (movie->GetNaturalBounds(bounds) != kMediaOk) return kMediaFail;
  width = bounds.right - bounds.left;
  if (width < 0) width = -1;
  height = bounds.bottom - bounds.top;
  if (height < 0) height = -1;
  const int32_t scale = movie->TimeScale();
  // For example, a duration of 6000 at scale 600 gives 10.0 seconds. Scale 0 gives -1, and the
  // next check also turns NaN or negatives into -1.
  duration = scale != 0 ? static_cast<double>(movie->Duration()) / scale : -1.0;
  if (!(duration >= 0.0)) duration = -1.0;
  frameRate = 0;
  return kMediaOk;
}

}  // namespace fw
