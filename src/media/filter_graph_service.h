#pragma once

#include <cstdint>
#include <memory>

#include "media/media_result.h"

namespace fw {

// Stands for a DirectShow filter graph: plays any file FFmpeg opens with a video or an audio
// stream, seeks it and hands out the picture at the current position as a packed DIB (40-byte
// header, then 32-bit rows, bottom row first). Playback is instant: run and pause reach their
// state at once.

// Interfaces a rendered graph may offer (QueryInterface). A graph without a video stream has no
// video window and no basic video.
enum class GraphInterface { BasicAudio, VideoWindow, MediaControl, MediaSeeking, BasicVideo };

enum class GraphTimeFormat { MediaTime, Frame };  // 100-ns units, or frames

enum GraphState : int32_t { kStateStopped = 0, kStatePaused = 1, kStateRunning = 2 };

// AM_SEEKING capability bits; all of kGraphSeekingAll means "seekable".
inline constexpr uint32_t kGraphSeekingAll = 0x37;
inline constexpr int64_t kMediaTimeUnits = 10000000;  // per second

class FilterGraph {
 public:
  virtual ~FilterGraph() = default;
  // Builds the graph for the file; the failure carries FFmpeg's error.
  virtual MediaResult RenderFile(const char* name) = 0;
  // Whether a filter of exactly that name is in the graph ("Video Renderer" when the file has a
  // video stream, "Default DirectSound Device" when it has an audio stream).
  virtual bool HasFilter(const char* name) = 0;
  virtual bool HasInterface(GraphInterface which) = 0;

  // IMediaControl
  virtual MediaResult Run() = 0;
  virtual MediaResult Pause() = 0;
  virtual MediaResult GetState(int32_t timeoutMs, int32_t& state) = 0;

  // IMediaSeeking; positions are in the current time format.
  virtual MediaResult CheckCapabilities(uint32_t capabilities) = 0;  // 0 when all are there
  virtual MediaResult IsFormatSupported(GraphTimeFormat format) = 0;
  virtual MediaResult SetTimeFormat(GraphTimeFormat format) = 0;
  virtual MediaResult SetPositions(int64_t current, int64_t stop) = 0;  // absolute
  virtual MediaResult GetPositions(int64_t& current, int64_t& stop) = 0;
  virtual MediaResult GetAvailable(int64_t& earliest, int64_t& latest) = 0;
  virtual MediaResult GetDuration(int64_t& duration) = 0;
  virtual MediaResult GetRate(double& rate) = 0;

  // IBasicVideo
  virtual MediaResult GetVideoSize(int32_t& width, int32_t& height) = 0;
  // With a null buffer: size receives the byte count of the image (header included). Otherwise
  // copies the image into buffer, which holds size bytes.
  virtual MediaResult GetCurrentImage(int32_t& size, uint8_t* buffer) = 0;
};

class FilterGraphService {
 public:
  virtual ~FilterGraphService() = default;
  // CoCreateInstance(CLSID_FilterGraph); null when no graph can be made.
  virtual std::unique_ptr<FilterGraph> CreateGraph() = 0;
};

}  // namespace fw
