// The order in which the media services are asked and how their answers merge, against fake
// services with scripted answers; and the graph's measured audio bit rate on a real file.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "component/info_measurer.h"
#include "media/ffmpeg_services.h"
#include "media/probe_flags.h"
#include "media/quicktime_service.h"

namespace {

using fw::kMediaFail;
using fw::kMediaOk;
using fw::MediaResult;

// Each fake service's factory appends its name here when it is asked, so a test can compare the
// exact order in which services were consulted. SetUp clears it, and a test that measures twice
// clears it between the measurements.
std::vector<std::string> g_asked;  // which service was asked, in order

// Scripted answers for FakeDetector. A negative length or rate makes the matching getter return
// kMediaFail, but the negative value is still written to the output.
struct DetectorScript {
  bool video = true;
  int32_t width = 0, height = 0;
  double length = -1, rate = -1;  // -1: the call fails
  uint32_t bytesPerSecond = 0;
};

// Answers as a media detector with a single output stream whose answers all come from the script
// copied in at construction.
class FakeDetector final : public fw::MediaDetector {
 public:
  explicit FakeDetector(const DetectorScript& s) : m_s(s) {}
  MediaResult PutFilename(const char*) override { return kMediaOk; }
  MediaResult GetOutputStreams(int32_t& count) override {
    count = 1;
    return kMediaOk;
  }
  MediaResult PutCurrentStream(int32_t) override { return kMediaOk; }
  // Always succeeds and fills the video size and the audio bytes per second together; only
  // formatType tells which kind of stream this is.
  MediaResult GetStreamMediaType(fw::StreamMediaType& type) override {
    type.formatType =
        m_s.video ? fw::MediaFormatType::VideoInfo : fw::MediaFormatType::WaveFormatEx;
    type.biWidth = m_s.width;
    type.biHeight = m_s.height;
    type.nAvgBytesPerSec = m_s.bytesPerSecond;
    return kMediaOk;
  }
  // Writes the scripted value before failing. The audio test below relies on this: a detector that
  // fails here has already reported its bit rate.
  MediaResult GetStreamLength(double& seconds) override {
    seconds = m_s.length;
    return m_s.length < 0 ? kMediaFail : kMediaOk;
  }
  MediaResult GetFrameRate(double& rate) override {
    rate = m_s.rate;
    return m_s.rate < 0 ? kMediaFail : kMediaOk;
  }

 private:
  DetectorScript m_s;
};

// Create copies the script at the moment it is called. A test can therefore set script at any
// point before the measurement runs.
class FakeDetectorService final : public fw::MediaDetectorService {
 public:
  DetectorScript script;
  std::unique_ptr<fw::MediaDetector> Create() override {
    g_asked.push_back("mediadet");
    return std::make_unique<FakeDetector>(script);
  }
};

// Scripted answers for FakeGraph. For example, a duration of 52000000 in 100-ns units is 5.2 s.
struct GraphScript {
  bool renders = true;
  int32_t width = 0, height = 0;
  int64_t duration = 0;  // 100-ns units
  int64_t framesInOneSecond = 0;
};

// Only RenderFile follows the script's outcome. GetAvailable and GetCurrentImage always fail, and
// every other call succeeds.
class FakeGraph final : public fw::FilterGraph {
 public:
  explicit FakeGraph(const GraphScript& s) : m_s(s) {}
  MediaResult RenderFile(const char*) override { return m_s.renders ? kMediaOk : kMediaFail; }
  bool HasFilter(const char*) override { return true; }
  bool HasInterface(fw::GraphInterface) override { return true; }
  MediaResult Run() override { return kMediaOk; }
  MediaResult Pause() override { return kMediaOk; }
  MediaResult GetState(int32_t, int32_t& state) override {
    state = fw::kStatePaused;
    return kMediaOk;
  }
  MediaResult CheckCapabilities(uint32_t) override { return kMediaOk; }
  MediaResult IsFormatSupported(fw::GraphTimeFormat) override { return kMediaOk; }
  // Remembers the format so that GetPositions can answer in frames or in media time.
  MediaResult SetTimeFormat(fw::GraphTimeFormat format) override {
    m_format = format;
    return kMediaOk;
  }
  // Any range other than 0 up to kMediaTimeUnits fails. A measurer that asked for a different span
  // would see a failure instead of a silently wrong answer.
  MediaResult SetPositions(int64_t current, int64_t stop) override {
    // Only the first second is ever asked for.
    return current == 0 && stop == fw::kMediaTimeUnits ? kMediaOk : kMediaFail;
  }
  MediaResult GetPositions(int64_t& current, int64_t& stop) override {
    current = 0;
    // In frame format, one second spans framesInOneSecond frames, for example 30. Otherwise it
    // reports one second of media time.
    stop = m_format == fw::GraphTimeFormat::Frame ? m_s.framesInOneSecond : fw::kMediaTimeUnits;
    return kMediaOk;
  }
  MediaResult GetAvailable(int64_t&, int64_t&) override { return kMediaFail; }
  MediaResult GetDuration(int64_t& duration) override {
    duration = m_s.duration;
    return kMediaOk;
  }
  MediaResult GetRate(double& rate) override {
    rate = 1.0;
    return kMediaOk;
  }
  MediaResult GetVideoSize(int32_t& width, int32_t& height) override {
    width = m_s.width;
    height = m_s.height;
    return kMediaOk;
  }
  MediaResult GetCurrentImage(int32_t&, uint8_t*) override { return kMediaFail; }

 private:
  GraphScript m_s;
  fw::GraphTimeFormat m_format = fw::GraphTimeFormat::MediaTime;
};

class FakeGraphService final : public fw::FilterGraphService {
 public:
  GraphScript script;
  std::unique_ptr<fw::FilterGraph> CreateGraph() override {
    g_asked.push_back("graph");
    return std::make_unique<FakeGraph>(script);
  }
};

// Scripted answers for the AVI fakes: info is what AviFile::Info returns, and the stream answers
// from the other fields.
struct AviScript {
  fw::AviFileInfo info;
  int32_t samplesInOneSecond = 0;
  int32_t length = 0;  // samples
  int32_t millisecondsPerSample = 0;
  int32_t sampleSize = 0;
};

class FakeAviStream final : public fw::AviStream {
 public:
  explicit FakeAviStream(const AviScript& s) : m_s(s) {}
  int32_t Start() override { return 0; }
  int32_t Length() override { return m_s.length; }
  // Only the one-second question (1000 ms) has an answer. Any other time gives -1.
  int32_t TimeToSample(int32_t ms) override { return ms == 1000 ? m_s.samplesInOneSecond : -1; }
  // Time is linear in the sample index. For example, 30 samples at 100 ms each end at 3000 ms.
  int32_t SampleToTime(int32_t sample) override { return sample * m_s.millisecondsPerSample; }
  int32_t SampleSize(int32_t) override { return m_s.sampleSize; }
  std::unique_ptr<fw::AviFrameDecompressor> GetFrameOpen(const uint8_t*) override {
    return nullptr;
  }

 private:
  AviScript m_s;
};

class FakeAviFile final : public fw::AviFile {
 public:
  explicit FakeAviFile(const AviScript& s) : m_s(s) {}
  // Any stream type and index get a new stream built from the same script.
  std::unique_ptr<fw::AviStream> GetStream(fw::AviStreamType, int32_t) override {
    return std::make_unique<FakeAviStream>(m_s);
  }
  MediaResult Info(fw::AviFileInfo& info) override {
    info = m_s.info;
    return kMediaOk;
  }

 private:
  AviScript m_s;
};

class FakeAviService final : public fw::AviService {
 public:
  AviScript script;
  // Only OpenFile records that the AVI library was asked. OpenStream returns nothing and leaves no
  // trace in g_asked.
  std::unique_ptr<fw::AviFile> OpenFile(const char*) override {
    g_asked.push_back("avi");
    return std::make_unique<FakeAviFile>(script);
  }
  std::unique_ptr<fw::AviStream> OpenStream(const char*, fw::AviStreamType, int32_t) override {
    return nullptr;
  }
};

class FakeMovie final : public fw::QtMovie {
 public:
  MediaResult GetNaturalBounds(fw::QtRect& bounds) override {
    // The test below reads these bounds as width 120 and height 90.
    bounds = {0, 0, 90, 120};
    return kMediaOk;
  }
  // With 600 units per second, the 1800-unit duration below is 3.0 s.
  int32_t TimeScale() override { return 600; }
  int32_t Duration() override { return 1800; }
  int32_t TrackCount() override { return 1; }
  bool HasMpegTrack() override { return false; }
  std::unique_ptr<fw::QtPicture> GetMoviePict(int32_t) override { return nullptr; }
  std::unique_ptr<fw::QtPicture> GetMoviePosterPict() override { return nullptr; }
};

class FakeQuickTime final : public fw::QuickTimeService {
 public:
  // Returns 0 together with a movie, and the test treats that as a movie that opened.
  int OpenMovie(const char*, std::unique_ptr<fw::QtMovie>& movie) override {
    g_asked.push_back("quicktime");
    movie = std::make_unique<FakeMovie>();
    return 0;
  }
};

// Every field starts at -9, so a value the measurer never wrote shows up in the expectations.
struct Video {
  int32_t width = -9, height = -9, frameRate = -9;
  double duration = -9;
  bool measured = false;
};

class InfoMeasurerTest : public ::testing::Test {
 protected:
  // services holds pointers to the fixture's own fakes. Any measurer built from it must therefore
  // not outlive the fixture.
  void SetUp() override {
    g_asked.clear();
    services.mediaDet = &detector;
    services.graph = &graph;
    services.avi = &avi;
    services.quickTime = &quickTime;
  }

  // Builds a fresh InfoMeasurer for each call. As a result, no state carries over between two
  // measurements in one test.
  Video MeasureVideo(uint32_t flags) {
    Video v;
    fw::InfoMeasurer measurer(services);
    v.measured = measurer.GetVideoInfo("movie", flags, v.width, v.height, v.duration, v.frameRate);
    return v;
  }

  FakeDetectorService detector;
  FakeGraphService graph;
  FakeAviService avi;
  FakeQuickTime quickTime;
  fw::MediaServices services;
};

// Every path flag except the QuickTime one.
constexpr uint32_t kAllButQuickTime = PATH_MEDIADET | PATH_GRAPH | PATH_AVIFILE;

TEST_F(InfoMeasurerTest, QuickTimeMoviesAreAskedOfQuickTimeOnly) {
  detector.script = {.width = 320, .height = 240, .length = 9, .rate = 30};
  // The detector script would answer, but once QuickTime is among the flags the detector is never
  // asked.
  const Video v = MeasureVideo(kAllButQuickTime | PATH_QUICKTIME);
  EXPECT_EQ(g_asked, std::vector<std::string>{"quicktime"});
  // 120 x 90, 1800 units at 600 per second; QuickTime tells no frame rate.
  EXPECT_EQ(v.width, 120);
  EXPECT_EQ(v.height, 90);
  EXPECT_DOUBLE_EQ(v.duration, 3.0);
  EXPECT_EQ(v.frameRate, 0);
  EXPECT_TRUE(v.measured);
}

TEST_F(InfoMeasurerTest, LaterServicesFillOnlyWhatEarlierOnesCouldNotTell) {
  // The detector knows size and rate but not the length; the graph has another size and the
  // length; the AVI library is not asked once all four are known.
  detector.script = {.width = 160, .height = 120, .length = -1, .rate = 25.9};
  // The graph's 640 x 480 loses to the detector's size. Its duration fills the gap: 52000000 x 100
  // ns = 5.2 s.
  graph.script = {.width = 640, .height = 480, .duration = 52000000, .framesInOneSecond = 30};
  // These AVI values would show up in the result if the AVI library were asked; the g_asked check
  // proves it is not.
  avi.script.info = {.dwWidth = 1, .dwHeight = 1, .dwScale = 1, .dwRate = 1};
  const Video v = MeasureVideo(kAllButQuickTime);
  EXPECT_EQ(g_asked, (std::vector<std::string>{"mediadet", "graph"}));
  EXPECT_EQ(v.width, 160);
  EXPECT_EQ(v.height, 120);
  EXPECT_EQ(v.frameRate, 25);  // truncated
  EXPECT_DOUBLE_EQ(v.duration, 5.2);
}

TEST_F(InfoMeasurerTest, OnlyFlaggedServicesAreAskedAndUnbelievableValuesBecomeZero) {
  // The graph fails to render, so every value comes from the AVI library.
  graph.script.renders = false;
  // Rate 10 over scale 1 gives 10 frames per second. 30 samples x 100 ms gives 3.0 s. The
  // 20,000,000 width is above the limit and reads as 0.
  avi.script = {.info = {.dwWidth = 20000000, .dwHeight = 48, .dwScale = 1, .dwRate = 10},
                .samplesInOneSecond = 10,
                .length = 30,
                .millisecondsPerSample = 100};
  const Video v = MeasureVideo(PATH_GRAPH | PATH_AVIFILE);
  EXPECT_EQ(g_asked, (std::vector<std::string>{"graph", "avi"}));
  EXPECT_EQ(v.width, 0);  // above 10,000,000
  EXPECT_EQ(v.height, 48);
  EXPECT_EQ(v.frameRate, 10);
  EXPECT_DOUBLE_EQ(v.duration, 3.0);
  EXPECT_TRUE(v.measured);

  g_asked.clear();
  // With only the failing graph flagged, nothing is measured: the result is false and the values
  // are zero.
  const Video nothing = MeasureVideo(PATH_GRAPH);
  EXPECT_EQ(g_asked, std::vector<std::string>{"graph"});
  EXPECT_EQ(nothing.width, 0);
  EXPECT_EQ(nothing.duration, 0.0);
  EXPECT_FALSE(nothing.measured);
}

TEST_F(InfoMeasurerTest, AudioTakesTheFirstServiceThatSucceeds) {
  fw::InfoMeasurer measurer(services);
  double duration = -9;
  int32_t bitRate = -9;
  // The detector fails after the bit rate (no stream length): the AVI library's values stand.
  detector.script = {.video = false, .length = -1, .bytesPerSecond = 16000};
  // 8000 samples of 2 bytes, 1 ms each.
  avi.script = {
      .info = {.dwRate = 8000}, .length = 8000, .millisecondsPerSample = 1, .sampleSize = 2};
  EXPECT_TRUE(measurer.GetAudioInfo("song", kAllButQuickTime, duration, bitRate));
  EXPECT_EQ(g_asked, (std::vector<std::string>{"mediadet", "avi"}));
  EXPECT_EQ(bitRate, 8000 * 2 * 8);
  EXPECT_DOUBLE_EQ(duration, 8.0);

  // When every service fails, what they measured before failing is kept.
  g_asked.clear();
  // Only the detector is flagged. Its 16000 bytes/s x 8 = 128000 bit/s stands. The duration reads
  // 0.0 rather than the -1 that the failing call wrote.
  EXPECT_TRUE(measurer.GetAudioInfo("song", PATH_MEDIADET, duration, bitRate));
  EXPECT_EQ(bitRate, 128000);
  EXPECT_EQ(duration, 0.0);
}

// The graph does not tell a bit rate; it is measured as the audio bytes over the duration.
// ffprobe: 2.063673 s at 48000 bit/s (audio/tagged_expected.tsv).
TEST(InfoMeasurerGraph, AudioBitRateIsMeasured) {
  // A real graph service. Only the graph slot of onlyGraph is set, so PATH_GRAPH is the only path
  // that can answer.
  const std::unique_ptr<fw::FilterGraphService> graph = fw::MakeFfmpegFilterGraphService();
  fw::MediaServices onlyGraph;
  onlyGraph.graph = graph.get();
  ASSERT_NE(onlyGraph.graph, nullptr);
  fw::InfoMeasurer measurer(onlyGraph);
  for (const char* file : {"tagged_v23.mp3", "tagged_both.mp3"}) {
    const std::string path = std::string(FIXTURES_DIR "/audio/") + file;
    double duration = 0;
    int32_t bitRate = 0;
    EXPECT_TRUE(measurer.GetAudioInfo(path.c_str(), PATH_GRAPH, duration, bitRate)) << file;
    // Both the duration and the bit rate are allowed 2 % off the ffprobe reading.
    EXPECT_NEAR(duration, 2.063673, 2.063673 * 0.02) << file;
    EXPECT_NEAR(bitRate, 48000, 48000 * 0.02) << file;
  }
}

}  // namespace
