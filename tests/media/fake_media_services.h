#pragma once

// Media services with scripted answers, so that the frame paths' step sequences, codes and
// failure lists can be checked exactly. Each fake records what it was asked.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/dib_header.h"
#include "core/heap_block.h"
#include "media/media_services.h"

namespace fwtest {

// What a scripted position delivers.
enum class Shot { None, Flat, Textured };

// A packed 32-bit DIB: flat frames are black, textured ones black on the left half and white on
// the right half (the right half's fourth byte 255 too). first gives the blue byte of pixel 0 of
// the bottom row, so tests can tell frames apart.
inline fw::HeapBlock MakeFrame(int32_t width, int32_t height, Shot shot, uint8_t first = 0) {
  // A 40-byte info header followed straight by width × height × 4 pixel bytes with no palette; 160
  // × 120 gives 40 + 76800 = 76840 bytes.
  fw::HeapBlock dib(40 + size_t(width) * height * 4);
  fw::PutInfoHeader(dib.data(), width, height, 32);
  uint8_t* pixels = dib.data() + 40;
  if (shot == Shot::Textured) {
    for (int32_t y = 0; y < height; ++y) {
      // The right half starts at column width / 2, so for width 5 columns 2 to 4 are white; all
      // four bytes of those pixels are set to 255.
      for (int32_t x = width / 2; x < width; ++x) std::memset(pixels + (y * width + x) * 4, 255, 4);
    }
  }
  // Written after the fill, so it overrides even a white pixel 0, as happens at width 1 where
  // column 0 lies in the right half.
  pixels[0] = first;
  return dib;
}

struct FakeAvi : fw::AviService {
  // dwWidth and dwHeight size every frame the decompressor builds.
  fw::AviFileInfo info{160, 120, 1, 25};
  int32_t start = 0;
  int32_t length = 1000;
  bool openFails = false;
  bool noStream = false;
  // Asked for every GetFrame position; Shot::None makes GetFrame return null.
  std::function<Shot(int32_t)> script = [](int32_t) { return Shot::Flat; };
  // Shared by every decompressor of this fake, so it collects positions across all of them in call
  // order.
  std::vector<int32_t> asked;  // GetFrame positions

  struct Decompressor : fw::AviFrameDecompressor {
    FakeAvi& owner;
    fw::HeapBlock frame;
    explicit Decompressor(FakeAvi& o) : owner(o) {}
    fw::MediaResult Begin(int32_t, int32_t, int32_t) override { return fw::kMediaOk; }
    const uint8_t* GetFrame(int32_t position, size_t& size) override {
      // Recorded before the script is asked, so positions that deliver nothing are listed too.
      owner.asked.push_back(position);
      const Shot shot = owner.script(position);
      if (shot == Shot::None) return nullptr;
      // The position is cast to uint8_t as the first byte, so position 300 gives 44; the returned
      // pointer is into frame and is replaced by the next GetFrame on this decompressor.
      frame = MakeFrame(int32_t(owner.info.dwWidth), int32_t(owner.info.dwHeight), shot,
                        uint8_t(position));
      size = frame.size();
      return frame.data();
    }
    void End() override {}
  };
  struct Stream : fw::AviStream {
    FakeAvi& owner;
    explicit Stream(FakeAvi& o) : owner(o) {}
    int32_t Start() override { return owner.start; }
    int32_t Length() override { return owner.length; }
    int32_t TimeToSample(int32_t) override { return -1; }
    int32_t SampleToTime(int32_t) override { return -1; }
    int32_t SampleSize(int32_t) override { return -1; }
    std::unique_ptr<fw::AviFrameDecompressor> GetFrameOpen(const uint8_t*) override {
      return std::make_unique<Decompressor>(owner);
    }
  };
  struct File : fw::AviFile {
    FakeAvi& owner;
    explicit File(FakeAvi& o) : owner(o) {}
    std::unique_ptr<fw::AviStream> GetStream(fw::AviStreamType, int32_t) override {
      // noStream fails GetStream here, and OpenStream below also fails on it or on openFails.
      if (owner.noStream) return nullptr;
      return std::make_unique<Stream>(owner);
    }
    fw::MediaResult Info(fw::AviFileInfo& out) override {
      out = owner.info;
      return fw::kMediaOk;
    }
  };
  std::unique_ptr<fw::AviFile> OpenFile(const char*) override {
    if (openFails) return nullptr;
    return std::make_unique<File>(*this);
  }
  std::unique_ptr<fw::AviStream> OpenStream(const char*, fw::AviStreamType, int32_t) override {
    if (openFails || noStream) return nullptr;
    return std::make_unique<Stream>(*this);
  }
};

struct FakeGraph : fw::FilterGraphService {
  int32_t width = 160;
  int32_t height = 120;
  bool seekable = true;
  bool frameFormat = true;  // TIME_FORMAT_FRAME supported
  int64_t fps = 25;
  double seconds = 10.0;
  bool videoWindow = true;
  bool stuckRun = false;  // Run answers 1 and the state never becomes running
  bool stuckPause = false;
  std::function<Shot(int64_t)> script = [](int64_t) { return Shot::Textured; };
  std::vector<int64_t> positions;  // SetPositions current values, in the format then in use
  // Counts GetState calls; waitTimeouts lists their timeouts in the same order.
  int stateWaits = 0;
  std::vector<int32_t> waitTimeouts;

  struct Graph : fw::FilterGraph {
    FakeGraph& owner;
    fw::GraphTimeFormat format = fw::GraphTimeFormat::MediaTime;
    int32_t state = fw::kStateStopped;
    // Set by SetPositions and read by GetCurrentImage, which gives it to the script and uses its
    // low byte as the frame's first byte.
    int64_t position = 0;  // in the current format
    explicit Graph(FakeGraph& o) : owner(o) {}
    // Ticks per second in the current format: with fps 25 and seconds 10, GetDuration gives 250 in
    // frame format and 10 × kMediaTimeUnits in media time.
    int64_t Units() const {
      return format == fw::GraphTimeFormat::Frame ? owner.fps : fw::kMediaTimeUnits;
    }
    fw::MediaResult RenderFile(const char*) override { return fw::kMediaOk; }
    bool HasFilter(const char* name) override { return std::strcmp(name, "Video Renderer") == 0; }
    bool HasInterface(fw::GraphInterface which) override {
      return which != fw::GraphInterface::VideoWindow || owner.videoWindow;
    }
    fw::MediaResult Run() override {
      if (owner.stuckRun) return fw::kMediaFalse;
      state = fw::kStateRunning;
      return fw::kMediaOk;
    }
    fw::MediaResult Pause() override {
      if (owner.stuckPause) return fw::kMediaFalse;
      state = fw::kStatePaused;
      return fw::kMediaOk;
    }
    fw::MediaResult GetState(int32_t timeout, int32_t& out) override {
      ++owner.stateWaits;
      owner.waitTimeouts.push_back(timeout);
      // Always stopped and kMediaFalse, whatever Run or Pause did, so any wait on the state never
      // sees it change and the tests can count the waits.
      out = fw::kStateStopped;
      return fw::kMediaFalse;
    }
    fw::MediaResult CheckCapabilities(uint32_t) override {
      return owner.seekable ? fw::kMediaOk : fw::kMediaFalse;
    }
    fw::MediaResult IsFormatSupported(fw::GraphTimeFormat f) override {
      // Parsed as (f == MediaTime) || frameFormat: media time is always accepted, frame format
      // only when frameFormat is set.
      return f == fw::GraphTimeFormat::MediaTime || owner.frameFormat ? fw::kMediaOk
                                                                      : fw::kMediaFail;
    }
    fw::MediaResult SetTimeFormat(fw::GraphTimeFormat f) override {
      // A refused format leaves format unchanged, so later positions and units stay in the
      // previous one.
      if (IsFormatSupported(f) < 0) return fw::kMediaFail;
      format = f;
      return fw::kMediaOk;
    }
    fw::MediaResult SetPositions(int64_t current, int64_t) override {
      owner.positions.push_back(current);
      position = current;
      return fw::kMediaOk;
    }
    fw::MediaResult GetPositions(int64_t& current, int64_t& stop) override {
      // After the one-second probe: the frames of the first second.
      current = 0;
      stop = format == fw::GraphTimeFormat::Frame ? owner.fps : fw::kMediaTimeUnits;
      return fw::kMediaOk;
    }
    fw::MediaResult GetAvailable(int64_t& earliest, int64_t& latest) override {
      earliest = 0;
      latest = static_cast<int64_t>(owner.seconds * Units());
      return fw::kMediaOk;
    }
    fw::MediaResult GetDuration(int64_t& d) override {
      d = static_cast<int64_t>(owner.seconds * Units());
      return fw::kMediaOk;
    }
    fw::MediaResult GetRate(double& r) override {
      r = 1.0;
      return fw::kMediaOk;
    }
    fw::MediaResult GetVideoSize(int32_t& w, int32_t& h) override {
      w = owner.width;
      h = owner.height;
      return fw::kMediaOk;
    }
    // Two calls: a null buffer only reports the size needed (76840 at 160 × 120); the second call
    // fills a buffer of at least that size.
    fw::MediaResult GetCurrentImage(int32_t& size, uint8_t* buffer) override {
      const int32_t needed = 40 + owner.width * owner.height * 4;
      if (buffer == nullptr) {
        size = needed;
        return fw::kMediaOk;
      }
      const Shot shot = owner.script(position);
      // Fails when the script delivers nothing at the current position or when the caller's size
      // is smaller than needed.
      if (shot == Shot::None || size < needed) return fw::kMediaFail;
      const fw::HeapBlock frame = MakeFrame(owner.width, owner.height, shot, uint8_t(position));
      std::memcpy(buffer, frame.data(), frame.size());
      return fw::kMediaOk;
    }
  };
  std::unique_ptr<fw::FilterGraph> CreateGraph() override { return std::make_unique<Graph>(*this); }
};

struct FakeQuickTime : fw::QuickTimeService {
  // Units per second: the default duration of 600 × 60 is 60 seconds.
  int32_t scale = 600;
  int32_t duration = 600 * 60;
  bool mpeg = false;
  int16_t width = 160;
  int16_t height = 120;
  std::function<Shot(int32_t)> script = [](int32_t) { return Shot::Flat; };
  std::vector<int32_t> asked;  // picture times; -1 stands for the poster

  struct Picture : fw::QtPicture {
    fw::HeapBlock dib;
    fw::HeapBlock ToPackedDib() override { return std::move(dib); }
  };
  struct Movie : fw::QtMovie {
    FakeQuickTime& owner;
    explicit Movie(FakeQuickTime& o) : owner(o) {}
    fw::MediaResult GetNaturalBounds(fw::QtRect& b) override {
      b = fw::QtRect{0, 0, owner.height, owner.width};
      return fw::kMediaOk;
    }
    int32_t TimeScale() override { return owner.scale; }
    int32_t Duration() override { return owner.duration; }
    int32_t TrackCount() override { return 1; }
    bool HasMpegTrack() override { return owner.mpeg; }
    // Shared by GetMoviePict and GetMoviePosterPict; it records the time before returning null for
    // Shot::None.
    std::unique_ptr<fw::QtPicture> At(int32_t time, Shot shot) {
      owner.asked.push_back(time);
      if (shot == Shot::None) return nullptr;
      auto picture = std::make_unique<Picture>();
      picture->dib = MakeFrame(owner.width, owner.height, shot, uint8_t(time));
      return picture;
    }
    std::unique_ptr<fw::QtPicture> GetMoviePict(int32_t time) override {
      return At(time, owner.script(time));
    }
    std::unique_ptr<fw::QtPicture> GetMoviePosterPict() override {
      return At(-1, owner.script(-1));
    }
  };
  // Always succeeds with 0 and a new movie bound to this fake.
  int OpenMovie(const char*, std::unique_ptr<fw::QtMovie>& movie) override {
    movie = std::make_unique<Movie>(*this);
    return 0;
  }
};

}  // namespace fwtest
