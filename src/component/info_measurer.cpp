/*
 * Measures a video's width, height, duration and frame rate, or an audio file's duration and bit
 * rate, by asking a media detector, a filter graph and an AVI reader, and QuickTime for movies.
 * Each service has a helper that fills plain values and returns a MediaResult; a value the helper
 * cannot get stays negative. For video, GetVideoInfo merges the helpers' answers through
 * VideoValues and stops once all four values are known; for audio, GetAudioInfo keeps the first
 * helper that succeeds. Both ask only services whose probe bit is set and which exist, and both
 * turn unknown values into 0.
 */
#include "component/info_measurer.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "media/id3_tag_list.h"
#include "media/id3_v1_reader.h"
#include "media/probe_flags.h"

namespace fw {
namespace {

// Values above these are not believed: they come from damaged headers.
constexpr int64_t kLargestSize = 10000000;
// Bounds the frame count GraphFrameRate reads for one second; kLargestSize bounds the AVI width,
// height and frame rate through Believable.
constexpr int64_t kLargestFrameCount = 1000000000;

// Holds one service's answer or the merged answer; any value not above 0 counts as unknown, so a 0
// from a service is treated like -1.
struct VideoValues {
  int32_t width = -1;
  int32_t height = -1;
  double duration = -1.0;
  int32_t frameRate = -1;

  // All four values must be positive; GetVideoInfo stops asking further services once this holds.
  bool Complete() const { return width > 0 && height > 0 && duration > 0 && frameRate > 0; }

  // What one service measured fills what is still unknown; earlier answers stand.
  void Merge(const VideoValues& other) {
    // A field is taken only when the new value is positive and the current one is not. Example:
    // the detector gives 640, 480, duration -1 and frame rate 25; the graph then gives 640, 480,
    // 12.5 s and frame rate 0; the merge is 640, 480, 12.5 and 25, which is complete.
    if (other.width > 0 && width < 1) width = other.width;
    if (other.height > 0 && height < 1) height = other.height;
    if (other.frameRate > 0 && frameRate < 1) frameRate = other.frameRate;
    // Written as !(duration > 0) so that a stored NaN also counts as unknown and is replaced.
    if (other.duration > 0 && !(duration > 0)) duration = other.duration;
  }
};

// Clamps to the int32_t range: 2,400,000,000 becomes 2,147,483,647.
int32_t Saturate(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t Truncate(double value) {
  // NaN fails both comparisons and, like any value outside int32_t, gives -1 instead of an
  // undefined conversion; inside the range the cast truncates toward zero, so 29.97 becomes 29.
  if (!(value > -2147483648.0 && value < 2147483648.0)) return -1;
  return static_cast<int32_t>(value);
}

bool IsVideoFormat(MediaFormatType type) {
  return type == MediaFormatType::MpegVideo || type == MediaFormatType::Mpeg2Video ||
         type == MediaFormatType::VideoInfo || type == MediaFormatType::VideoInfo2;
}

// Opens a fresh detector on the file and walks its streams until one of a video format answers.
// Any failure before that point returns early and leaves the values untouched.
MediaResult VideoFromDetector(MediaDetectorService& service, const char* name, VideoValues& v) {
  const std::unique_ptr<MediaDetector> detector = service.Create();
  if (!detector) return kMediaFail;
  if (const MediaResult r = detector->PutFilename(name); !Succeeded(r)) return r;
  int32_t count = 0;
  if (const MediaResult r = detector->GetOutputStreams(count); !Succeeded(r)) return r;
  if (count < 1) return kMediaFail;
  // The first stream, in index order, that can be asked and is a video stream.
  StreamMediaType type;
  bool found = false;
  // A stream whose selection or type query fails is skipped; it does not end the search.
  for (int32_t i = 0; i < count && !found; ++i) {
    found = Succeeded(detector->PutCurrentStream(i)) &&
            Succeeded(detector->GetStreamMediaType(type)) && IsVideoFormat(type.formatType);
  }
  if (!found) return kMediaFail;
  // Width and height come straight from the stream's format; Merge later ignores values that are
  // not positive.
  v.width = type.biWidth;
  v.height = type.biHeight;
  double seconds = -1.0;
  // A failed length or frame-rate query leaves that value unknown but still returns success, so
  // the other values are merged.
  v.duration = Succeeded(detector->GetStreamLength(seconds)) ? seconds : -1.0;
  double rate = 0;
  if (Succeeded(detector->GetFrameRate(rate))) v.frameRate = Truncate(rate);
  return kMediaOk;
}

// The frame rate as the number of frames the graph counts in the first second.
int32_t GraphFrameRate(FilterGraph& graph) {
  int64_t current = 0;
  int64_t stop = 0;
  // The span is set in media time first and read back in frame format, so the graph converts one
  // second into a frame count; the four calls only work in this order.
  if (!Succeeded(graph.SetTimeFormat(GraphTimeFormat::MediaTime)) ||
      !Succeeded(graph.SetPositions(0, kMediaTimeUnits)) ||
      !Succeeded(graph.SetTimeFormat(GraphTimeFormat::Frame)) ||
      !Succeeded(graph.GetPositions(current, stop))) {
    return -1;
  }
  const int64_t frames = stop - current;
  // A negative span, or one above kLargestFrameCount, counts as unknown.
  return frames < 0 || frames > kLargestFrameCount ? -1 : static_cast<int32_t>(frames);
}

// Renders the file into a new graph. Without the seeking and basic-video interfaces the graph can
// report neither size nor time, so the helper returns kMediaNoInterface.
MediaResult VideoFromGraph(FilterGraphService& service, const char* name, VideoValues& v) {
  const std::unique_ptr<FilterGraph> graph = service.CreateGraph();
  if (!graph) return kMediaFail;
  if (const MediaResult r = graph->RenderFile(name); !Succeeded(r)) return r;
  if (!graph->HasInterface(GraphInterface::MediaSeeking) ||
      !graph->HasInterface(GraphInterface::BasicVideo)) {
    return kMediaNoInterface;
  }
  if (const MediaResult r = graph->GetVideoSize(v.width, v.height); !Succeeded(r)) {
    // Cleared so that a partial size from the failed call is not merged.
    v.width = v.height = -1;
    return r;
  }
  if (const MediaResult r = graph->SetTimeFormat(GraphTimeFormat::MediaTime); !Succeeded(r)) {
    return r;
  }
  int64_t units = 0;
  if (const MediaResult r = graph->GetDuration(units); !Succeeded(r)) return r;
  // Media time counts units of 1e-7 seconds: 125,000,000 units is 12.5 s.
  v.duration = units >= 0 ? static_cast<double>(units) * 1e-7 : -1.0;
  // Measured last because it moves the graph's positions and leaves the time format on frames.
  v.frameRate = GraphFrameRate(*graph);
  return kMediaOk;
}

// Maps negative or over-large values to -1 (unknown).
int32_t Believable(int64_t value) {
  return value < 0 || value > kLargestSize ? -1 : static_cast<int32_t>(value);
}

MediaResult VideoFromAvi(AviService& service, const char* name, VideoValues& v) {
  const std::unique_ptr<AviFile> file = service.OpenFile(name);
  if (!file) return kMediaFail;
  const std::unique_ptr<AviStream> stream = file->GetStream(AviStreamType::Video, 0);
  if (!stream) return kMediaFail;
  AviFileInfo info;
  if (const MediaResult r = file->Info(info); !Succeeded(r)) return r;
  // The file information holds unsigned numbers that a damaged header can make absurd.
  v.width = Believable(static_cast<int32_t>(info.dwWidth));
  v.height = Believable(static_cast<int32_t>(info.dwHeight));
  // The frame rate is the sample index reached at 1000 ms, which is the number of frames in the
  // first second.
  v.frameRate = Believable(stream->TimeToSample(1000));
  // Length is counted in samples, and SampleToTime gives milliseconds, hence the factor of 0.001.
  const double seconds = stream->SampleToTime(stream->Length()) * 0.001;
  v.duration = seconds >= 0 ? seconds : -1.0;
  return kMediaOk;
}

// Uses the stream the detector has current after the file is set, without choosing one. bitRate is
// written before the length query, so if that query fails bitRate stays set.
MediaResult AudioFromDetector(MediaDetectorService& service, const char* name, double& duration,
                              int32_t& bitRate) {
  const std::unique_ptr<MediaDetector> detector = service.Create();
  if (!detector) return kMediaFail;
  if (const MediaResult r = detector->PutFilename(name); !Succeeded(r)) return r;
  StreamMediaType type;
  if (const MediaResult r = detector->GetStreamMediaType(type); !Succeeded(r)) return r;
  // Average bytes per second times 8. The value is widened to 64 bits before the multiplication so
  // it cannot overflow, then saturated.
  bitRate = Saturate(int64_t{type.nAvgBytesPerSec} * 8);
  double seconds = 0;
  if (const MediaResult r = detector->GetStreamLength(seconds); !Succeeded(r)) return r;
  duration = seconds;
  return kMediaOk;
}

MediaResult AudioFromAvi(AviService& service, const char* name, double& duration,
                         int32_t& bitRate) {
  const std::unique_ptr<AviFile> file = service.OpenFile(name);
  if (!file) return kMediaFail;
  const std::unique_ptr<AviStream> stream = file->GetStream(AviStreamType::Audio, 0);
  if (!stream) return kMediaFail;
  AviFileInfo info;
  if (const MediaResult r = file->Info(info); !Succeeded(r)) return r;
  // Samples per second times the bytes of one sample.
  const int32_t sampleSize = stream->SampleSize(0);
  // A negative sample size gives 0. Example: 44,100 per second times 4 bytes times 8 is 1,411,200
  // bits per second.
  bitRate = sampleSize < 0 ? 0 : Saturate(int64_t{info.dwRate} * sampleSize * 8);
  duration = stream->SampleToTime(stream->Length()) * 0.001;
  return kMediaOk;
}

// The audio bytes of a file: everything but its ID3 tags.
int64_t AudioBytes(const char* name) {
  struct stat status {};
  // Returns -1 when the file cannot be stat'ed.
  if (::stat(name, &status) != 0) return -1;
  int64_t bytes = status.st_size;
  if (const std::optional<Id3TagList> tags = TagListFromFile(name)) {
    for (const Id3Tag& tag : *tags) {
      // A version-1 tag subtracts its fixed size; any other tag subtracts the offset where its
      // header ends.
      bytes -= tag.version == 1 ? static_cast<int64_t>(kId3v1Size)
                                : static_cast<int64_t>(tag.header.end);
    }
  }
  return bytes;
}

MediaResult AudioFromGraph(FilterGraphService& service, const char* name, double& duration,
                           int32_t& bitRate) {
  const std::unique_ptr<FilterGraph> graph = service.CreateGraph();
  if (!graph) return kMediaFail;
  if (const MediaResult r = graph->RenderFile(name); !Succeeded(r)) return r;
  if (!graph->HasInterface(GraphInterface::MediaSeeking)) return kMediaNoInterface;
  if (const MediaResult r = graph->SetTimeFormat(GraphTimeFormat::MediaTime); !Succeeded(r)) {
    return r;
  }
  int64_t units = 0;
  if (const MediaResult r = graph->GetDuration(units); !Succeeded(r)) return r;
  // There is no sign check here; a duration that is not positive gives a bit rate of 0 below.
  duration = static_cast<double>(units) * 1e-7;
  // The graph plays the file but does not tell its bit rate; the average over the file's audio
  // bytes is what players show for it (the playback rate, 1, would say nothing).
  const int64_t bytes = AudioBytes(name);
  // Example: 4,000,000 audio bytes over 100 s give 320,000 bits per second. A failed stat, zero
  // bytes or no duration leaves the rate at 0.
  bitRate = duration > 0 && bytes > 0 ? Truncate(static_cast<double>(bytes) * 8.0 / duration) : 0;
  return kMediaOk;
}

}  // namespace

bool InfoMeasurer::GetVideoInfo(const char* name, uint32_t probeFlags, int32_t& width,
                                int32_t& height, double& duration, int32_t& frameRate) {
  const MediaServices& services = Services();
  VideoValues merged;
  // Runs one helper on fresh values, merges them into what earlier services gave and reports
  // whether the merge is now complete. The helper's MediaResult is ignored, because Merge keeps
  // only positive values.
  const auto ask = [&](auto measure) {
    VideoValues one;
    measure(one);
    merged.Merge(one);
    return merged.Complete();
  };
  bool complete = false;
  // The QuickTime bit excludes every other service, even when QuickTime is absent and so nothing
  // is measured.
  if ((probeFlags & PATH_QUICKTIME) != 0) {
    // A movie QuickTime can open is asked of QuickTime only.
    if (services.quickTime != nullptr) {
      complete = ask([&](VideoValues& v) {
        MeasureQuickTimeMovie(*services.quickTime, name, v.width, v.height, v.duration,
                              v.frameRate);
      });
    }
  } else {
    // The order is fixed: detector, then graph, then AVI. Each is asked only while some value is
    // still missing.
    if (!complete && (probeFlags & PATH_MEDIADET) != 0 && services.mediaDet != nullptr) {
      complete = ask([&](VideoValues& v) { VideoFromDetector(*services.mediaDet, name, v); });
    }
    if (!complete && (probeFlags & PATH_GRAPH) != 0 && services.graph != nullptr) {
      complete = ask([&](VideoValues& v) { VideoFromGraph(*services.graph, name, v); });
    }
    if (!complete && (probeFlags & PATH_AVIFILE) != 0 && services.avi != nullptr) {
      complete = ask([&](VideoValues& v) { VideoFromAvi(*services.avi, name, v); });
    }
  }
  // Unknown values become 0; the result is true when at least one value is positive.
  width = merged.width > 0 ? merged.width : 0;
  height = merged.height > 0 ? merged.height : 0;
  frameRate = merged.frameRate > 0 ? merged.frameRate : 0;
  duration = merged.duration > 0 ? merged.duration : 0.0;
  return width > 0 || height > 0 || frameRate > 0 || duration > 0;
}

bool InfoMeasurer::GetAudioInfo(const char* name, uint32_t probeFlags, double& duration,
                                int32_t& bitRate) {
  // Services are tried in the order detector, AVI, graph. The first one that succeeds ends the
  // search with its values, even when those are 0.
  const MediaServices& services = Services();
  duration = 0.0;
  bitRate = 0;
  if ((probeFlags & PATH_MEDIADET) != 0 && services.mediaDet != nullptr &&
      Succeeded(AudioFromDetector(*services.mediaDet, name, duration, bitRate))) {
    return true;
  }
  if ((probeFlags & PATH_AVIFILE) != 0 && services.avi != nullptr &&
      Succeeded(AudioFromAvi(*services.avi, name, duration, bitRate))) {
    return true;
  }
  if ((probeFlags & PATH_GRAPH) != 0 && services.graph != nullptr &&
      Succeeded(AudioFromGraph(*services.graph, name, duration, bitRate))) {
    return true;
  }
  // Reached only when every service asked has failed. Values a failed helper wrote before failing
  // remain, and they still make the result true when positive.
  if (!(duration > 0)) duration = 0.0;
  if (bitRate < 1) bitRate = 0;
  return duration > 0 || bitRate >= 1;
}

}  // namespace fw
