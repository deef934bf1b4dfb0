#pragma once

#include <cstdint>
#include <memory>

#include "core/heap_block.h"
#include "media/media_result.h"

namespace fw {

// Stands for QuickTime's Movie Toolbox: files FFmpeg opens with its QuickTime/MP4 demuxer. The
// time scale is the video track's time base, the natural bounds the display size; a movie picture
// is the frame shown at a time, the poster picture the first frame.

struct QtRect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};

// A picture of the movie (GetMoviePict). Disposed with the object.
class QtPicture {
 public:
  virtual ~QtPicture() = default;
  // The picture conversion: the picture as a packed DIB (40-byte header, then 32-bit rows,
  // bottom row first); an empty block when it cannot be converted.
  virtual HeapBlock ToPackedDib() = 0;
};

class QtMovie {
 public:
  virtual ~QtMovie() = default;
  virtual MediaResult GetNaturalBounds(QtRect& bounds) = 0;
  virtual int32_t TimeScale() = 0;  // units per second
  virtual int32_t Duration() = 0;   // in time-scale units
  virtual int32_t TrackCount() = 0;
  // Whether the movie has a track of media type "MPEG" (MPEG-1/2 video).
  virtual bool HasMpegTrack() = 0;
  // The picture at time, or null (GetMoviesError not 0).
  virtual std::unique_ptr<QtPicture> GetMoviePict(int32_t time) = 0;
  virtual std::unique_ptr<QtPicture> GetMoviePosterPict() = 0;
};

class QuickTimeService {
 public:
  virtual ~QuickTimeService() = default;
  // Opens a movie (file specification, movie file, NewMovieFromFile). Returns 0 and the movie,
  // or the failing step: 1 the name cannot be made a file specification, 2 the file cannot be
  // opened, 3 no movie can be made from it.
  virtual int OpenMovie(const char* name, std::unique_ptr<QtMovie>& movie) = 0;
};

// The movie probe: 1 when the movie opens and its first picture renders and converts, else -1.
int QuickTimeCanOpenMovie(QuickTimeService& service, const char* name);

// The movie measurement: width, height and duration (seconds) of the movie; the frame rate is
// always 0. Every output starts at -1; returns kMediaOk or kMediaFail.
MediaResult MeasureQuickTimeMovie(QuickTimeService& service, const char* name, int32_t& width,
                                  int32_t& height, double& duration, int32_t& frameRate);

}  // namespace fw
