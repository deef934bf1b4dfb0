/*
 * Grabs a still image from a video file through a filter graph and converts it into the decoder's
 * bitmap. After rendering the file and checking the required interfaces, GrabGraphFrame sizes a
 * buffer from an image-size query. It then takes one of three routes. When the graph cannot seek,
 * it takes the image shown after run and pause. When a start time is set, it seeks there.
 * Otherwise it samples the first twelve seconds until IsInterestingFrame accepts a frame. Each
 * failure returns its own code through Fail.
 */
#include "bitmap/dib_header.h"
#include "core/trace.h"
#include "media/filter_graph_service.h"
#include "media/video_decoder.h"

namespace {

using fw::FilterGraph;
using fw::GraphInterface;
using fw::GraphTimeFormat;

constexpr int32_t kStateWaitMs = 500;
constexpr int kStateWaits = 6;
constexpr int kExplicitPasses = 20;
constexpr int kAutomaticPasses = 50;

// Run or pause; a change that does not complete at once is waited for, six times at most.
bool ChangeState(FilterGraph& graph, int32_t target) {
  // A graph that reports success has reached the state. Otherwise GetState is polled up to six
  // times with a 500 ms timeout, about three seconds in all.
  const fw::MediaResult result = target == fw::kStateRunning ? graph.Run() : graph.Pause();
  if (result == fw::kMediaOk) return true;
  for (int wait = 0; wait < kStateWaits; ++wait) {
    int32_t state = -1;
    graph.GetState(kStateWaitMs, state);
    if (state == target) return true;
  }
  return false;
}

// The graph's frame rate: frames in the first second, 25 when the graph cannot tell.
int64_t GraphFrameRate(FilterGraph& graph) {
  // Positions are set as 0 to one second in media time and read back in frame format, so stop
  // minus current is the frame count of that second: at 25 fps, stop reads 25. Any failure here
  // falls back to 25.
  if (graph.SetTimeFormat(GraphTimeFormat::MediaTime) < 0 ||
      graph.SetPositions(0, fw::kMediaTimeUnits) < 0 ||
      graph.SetTimeFormat(GraphTimeFormat::Frame) < 0) {
    return 25;
  }
  int64_t current = 0;
  int64_t stop = 0;
  graph.GetPositions(current, stop);
  if (stop == 0) stop = 25;
  return static_cast<int32_t>(stop - current);
}

}  // namespace

int32_t CVideoDecoder::GrabGraphFrame(CImageBitmap& bitmap, const char* name) {
  fw::FilterGraphService* service = Services().graph;
  std::unique_ptr<FilterGraph> graph = service != nullptr ? service->CreateGraph() : nullptr;
  if (!graph) return Fail(1);
  if (const fw::MediaResult result = graph->RenderFile(name); result < 0) return Fail(2, result);
  // Nothing plays aloud or shows a window here, so there is nothing to silence or hide; the
  // interfaces are still required as the platform's graph would offer them.
  if (!graph->HasInterface(GraphInterface::VideoWindow)) return Fail(3);
  if (!graph->HasInterface(GraphInterface::MediaControl)) return Fail(4);
  if (!graph->HasInterface(GraphInterface::MediaSeeking)) return Fail(5);
  if (!graph->HasInterface(GraphInterface::BasicVideo)) return Fail(6);

  int32_t size = 0;
  if (graph->GetCurrentImage(size, nullptr) < 0 || size <= 0) return Fail(7);
  // An image smaller than its own header cannot be read.
  if (size < fw::kInfoHeaderSize) return Fail(7);
  // Fallback size when the graph cannot report one; it feeds bytesPerPixel and IsInterestingFrame.
  int32_t width = 280;
  int32_t height = 200;
  {
    int32_t measuredWidth = 0;
    int32_t measuredHeight = 0;
    if (graph->GetVideoSize(measuredWidth, measuredHeight) >= 0 && measuredWidth > 0 &&
        measuredHeight > 0) {
      width = measuredWidth;
      height = measuredHeight;
    }
  }
  fw::HeapBlock buffer;
  if (!buffer.Allocate(static_cast<size_t>(size))) return Fail(8);
  const size_t pixelBytes = static_cast<size_t>(size) - fw::kInfoHeaderSize;
  // Call only once an image is in the buffer. It reads the header's size field and divides the
  // remaining bytes by the pixel count, e.g. (1228840 - 40) / 640 / 480 = 4; a result outside 1..4
  // becomes 4.
  auto bytesPerPixel = [&] {
    const int64_t headerSize = fw::GetLE32(buffer.data());
    const int64_t value = (size - headerSize) / width / height;
    return static_cast<int>(value > 0 && value <= 4 ? value : 4);
  };

  int step = 4;
  // Any missing seeking capability selects the non-seeking path.
  if (graph->CheckCapabilities(fw::kGraphSeekingAll) != fw::kMediaOk) {
    // Not seekable: whatever the renderer shows after run and pause.
    if (!ChangeState(*graph, fw::kStateRunning)) return Fail(9);
    if (!ChangeState(*graph, fw::kStatePaused)) return Fail(10);
    if (const fw::MediaResult result = graph->GetCurrentImage(size, buffer.data()); result < 0) {
      return Fail(11, result);
    }
    step = bytesPerPixel();
  } else {
    const int64_t fps = GraphFrameRate(*graph);
    int64_t unitsPerSecond = fw::kMediaTimeUnits;
    // Frame format needs both support and a positive rate; otherwise positions stay in 100-ns
    // units.
    if (graph->IsFormatSupported(GraphTimeFormat::Frame) < 0 || fps <= 0) {
      // A frame count of 0 or less per second gives no usable time base.
      graph->SetTimeFormat(GraphTimeFormat::MediaTime);
    } else {
      graph->SetTimeFormat(GraphTimeFormat::Frame);
      unitsPerSecond = fps;
    }
    int64_t earliest = 0;
    // If GetAvailable fails, the range stays 0..1.
    int64_t latest = 1;
    graph->GetAvailable(earliest, latest);

    if (m_startTime >= 0.0) {
      double start = m_startTime;
      // Integer division comes first, so the clamp uses whole seconds: latest 250 frames at 25 fps
      // gives 10, and a start of 12.5 s is sought as frame 250.
      const double last = static_cast<double>(latest / unitsPerSecond);
      const double first = static_cast<double>(earliest / unitsPerSecond);
      if (start > last) start = last;
      if (start < first) start = first;
      // The clamped start is written back to m_startTime.
      m_startTime = start;
      const int64_t position = static_cast<int64_t>(start * static_cast<double>(unitsPerSecond));
      bool obtained = false;
      // Up to 20 tries at the same position, stopping as soon as an image is returned.
      for (int pass = 0; pass < kExplicitPasses && !obtained; ++pass) {
        graph->SetPositions(position, position);
        if (!ChangeState(*graph, fw::kStateRunning)) return Fail(12);
        if (!ChangeState(*graph, fw::kStatePaused)) return Fail(13);
        obtained = graph->GetCurrentImage(size, buffer.data()) >= 0;
      }
      // No image came: the buffer holds no frame and must not be converted.
      if (!obtained) return Fail(11);
      step = bytesPerPixel();
    } else {
      // Sampling covers at most the first 12 seconds in steps of 2.4 s. At 25 fps that is a stride
      // of 60 frames, so the positions are 0, 60, ... 300.
      if (latest > 12 * unitsPerSecond) latest = 12 * unitsPerSecond;
      // Starts past latest so it marks that no image has come yet.
      int64_t lastGood = latest + 10;
      const int64_t stride = (12 * unitsPerSecond) / 5;
      int64_t position = earliest;
      bool measured = false;
      int sampleBytes = 4;
      for (int pass = 0; pass < kAutomaticPasses; ++pass) {
        graph->SetPositions(position, position);
        if (!ChangeState(*graph, fw::kStateRunning)) return Fail(14);
        if (!ChangeState(*graph, fw::kStatePaused)) return Fail(15);
        if (graph->GetCurrentImage(size, buffer.data()) >= 0) {
          lastGood = position;
          if (!measured) {
            measured = true;
            step = bytesPerPixel();
            // Bytes per sample come from the header's bit-count field at offset 14, e.g. 32 bits
            // gives 4.
            sampleBytes = fw::GetLE16(buffer.data() + 14) / 8;
          }
          if (IsInterestingFrame(buffer.data() + fw::kInfoHeaderSize, pixelBytes, width, height,
                                 sampleBytes, step, 27)) {
            break;
          }
        }
        position += stride;
        if (position > latest) {
          // Leaving the range without any image is a failure; otherwise the buffer's last contents
          // are converted.
          if (lastGood > latest) return Fail(16);
          break;
        }
      }
    }
  }
  m_pathCode = 0;
  const int32_t result = DibToBitmap(buffer.data(), buffer.size(), bitmap, step);
  Trace(3, "Decoding finished.\n");
  return result;
}
