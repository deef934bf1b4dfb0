// Video frames through LoadFromFile, and the media-service switches of
// FRAMEWRIGHT_MEDIA_SERVICES. The videos are those of scripts/make_media_fixtures: 160 x 120.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "module_client.h"

namespace {

class VideoTest : public fwtest::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_EQ(m.registerServer(), S_OK);
  }
  void TearDown() override {
    if (fw != nullptr) fw->Release();
    ModuleTest::TearDown();
  }

  // The object is made on first use, so that a child process can set the services list first.
  IFramewright* Object() {
    if (fw == nullptr) fw = CreateFramewright();
    return fw;
  }

  // Loads a file at a start time; returns the HRESULT and, for a failure, the description.
  std::pair<HRESULT, std::string> Load(const std::string& path, double startTime) {
    Object()->put_StartTime(startTime);
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = Object()->LoadFromFile(wide);
    m.sysFreeString(wide);
    return {hr, hr < 0 ? ErrorDescription() : std::string()};
  }

  std::pair<int32_t, int32_t> Size() {
    int32_t width = 0;
    int32_t height = 0;
    Object()->get_Width(&width);
    Object()->get_Height(&height);
    return {width, height};
  }

  // The media services are read once per process: a test that needs another list runs itself
  // again in a fresh process with the list set. Returns true in that child; in the parent it
  // waits, expects the child to pass and keeps its standard output.
  bool RunAsChildWith(const char* services, const char* maxPixels = nullptr) {
    if (std::getenv("FW_VIDEO_CHILD") != nullptr) return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    const pid_t child = fork();
    if (child == 0) {
      dup2(pipe[1], 1);
      ::close(pipe[0]);
      ::setenv("FW_VIDEO_CHILD", "1", 1);
      ::setenv("FRAMEWRIGHT_MEDIA_SERVICES", services, 1);
      if (maxPixels != nullptr) ::setenv("FRAMEWRIGHT_MAX_PIXELS", maxPixels, 1);
      execl("/proc/self/exe", "module_test", filter.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(pipe[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
      childOutput.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << childOutput;
    return false;
  }

  IFramewright* fw = nullptr;
  std::string childOutput;
};

const std::string kPrefix = "Can't load picture from file: ";

TEST_F(VideoTest, OneFrameOfEachKindOfVideoIsAPictureOfTheVideosSize) {
  for (const char* video : {"video/colours_mjpeg.avi", "video/colours_h264.mp4",
                            "video/colours_moov_first.mov", "video/colours_mpeg1.mpg"}) {
    for (double start : {-1.0, 2.5}) {
      const auto [hr, description] = Load(fwtest::FixturePath(video), start);
      EXPECT_EQ(hr, S_OK) << video << " " << description;
      EXPECT_EQ(Size(), (std::pair<int32_t, int32_t>{160, 120})) << video;
    }
    // At 2.5 seconds the left half is green (0, 255, 0): read it back from a saved 24-bit BMP,
    // whose rows are stored bottom row first.
    const std::string saved = (m_dir / "frame.bmp").string();
    BSTR wide = Wide(saved.c_str());
    ASSERT_EQ(Object()->SaveToFileAsBmp(wide), S_OK);
    m.sysFreeString(wide);
    const std::string bmp = fwtest::ReadFileBytes<std::string>(saved);
    ASSERT_GT(bmp.size(), 54u);
    const size_t pixels = static_cast<uint8_t>(bmp[10]) | static_cast<uint8_t>(bmp[11]) << 8;
    const size_t at = pixels + (119 - 60) * 480 + 20 * 3;
    ASSERT_LT(at + 2, bmp.size());
    EXPECT_LT(static_cast<uint8_t>(bmp[at]), 40) << video;       // blue
    EXPECT_GT(static_cast<uint8_t>(bmp[at + 1]), 215) << video;  // green
    EXPECT_LT(static_cast<uint8_t>(bmp[at + 2]), 40) << video;   // red
  }
}

TEST_F(VideoTest, AudioFilesAreKnownButNotSupported) {
  for (const char* audio : {"audio/plain_tone.wav", "audio/plain_tone.mp3"}) {
    const std::string path = fwtest::FixturePath(audio);
    EXPECT_EQ(Load(path, -1.0),
              (std::pair<HRESULT, std::string>{
                  FW_E_LOAD_FAILED, kPrefix + path + ". Format is known but not supported."}));
  }
}

TEST_F(VideoTest, EveryServiceIsOnByDefault) {
  VARIANT_BOOL quickTime = 0;
  VARIANT_BOOL directX = 0;
  ASSERT_EQ(Object()->get_QuickTimeInstalled(&quickTime), S_OK);
  ASSERT_EQ(Object()->get_DirectXInstalled(&directX), S_OK);
  EXPECT_EQ(quickTime, VARIANT_TRUE);
  EXPECT_EQ(directX, VARIANT_TRUE);
}

TEST_F(VideoTest, WithoutQuickTimeAMoovFirstMovieIsNoVideo) {
  if (!RunAsChildWith("avi,graph,mediadet")) return;
  VARIANT_BOOL quickTime = -1;
  ASSERT_EQ(Object()->get_QuickTimeInstalled(&quickTime), S_OK);
  EXPECT_EQ(quickTime, VARIANT_FALSE);
  // Movie files are left to QuickTime alone, so nothing else claims it.
  const std::string movie = fwtest::FixturePath("video/colours_moov_first.mov");
  EXPECT_EQ(Load(movie, 2.5),
            (std::pair<HRESULT, std::string>{
                FW_E_LOAD_FAILED, kPrefix + movie + ". Couldn't recognize the file type."}));
  // An MP4 still loads through the graph.
  EXPECT_EQ(Load(fwtest::FixturePath("video/colours_h264.mp4"), 2.5).first, S_OK);
}

TEST_F(VideoTest, WithoutGraphAndDetectorOnlyTheAviFileLibraryIsAsked) {
  if (!RunAsChildWith("avi,quicktime")) {
    EXPECT_EQ(childOutput.find("dpnhpast"), std::string::npos);
    return;
  }
  VARIANT_BOOL directX = -1;
  ASSERT_EQ(Object()->get_DirectXInstalled(&directX), S_OK);
  EXPECT_EQ(directX, VARIANT_FALSE);
  // Only the graph took MPEG program streams.
  const std::string mpeg = fwtest::FixturePath("video/colours_mpeg1.mpg");
  EXPECT_EQ(Load(mpeg, 2.5),
            (std::pair<HRESULT, std::string>{
                FW_E_LOAD_FAILED, kPrefix + mpeg + ". Couldn't recognize the file type."}));
  EXPECT_EQ(Load(fwtest::FixturePath("video/colours_mjpeg.avi"), 2.5).first, S_OK);
}

TEST_F(VideoTest, WithoutTheDetectorTheDirectXRuntimeTestSaysSo) {
  if (!RunAsChildWith("avi,graph")) {
    EXPECT_NE(childOutput.find("Can't load library dpnhpast.dll\n"), std::string::npos);
    return;
  }
  EXPECT_EQ(Load(fwtest::FixturePath("video/colours_mpeg1.mpg"), 2.5).first, S_OK);
}

TEST_F(VideoTest, FramesBeyondThePixelLimitAreRefused) {
  if (!RunAsChildWith("avi,graph,quicktime,mediadet", "10000")) return;
  // 160 x 120 = 19200 pixels.
  for (const char* video : {"video/colours_mjpeg.avi", "video/colours_h264.mp4"}) {
    EXPECT_EQ(Load(fwtest::FixturePath(video), 2.5).first, FW_E_LOAD_FAILED) << video;
    int32_t width = 0;
    EXPECT_NE(Object()->get_Width(&width), S_OK) << video;
  }
}

}  // namespace
