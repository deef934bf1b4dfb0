// The FFmpeg-backed media services on the committed video and audio files.
//
// The "colours" videos (scripts/make_media_fixtures) are 160 x 120, 5 seconds, with one flat
// colour per second on their left half: 0 black, 1 red, 2 green, 3 blue, 4 white, and ffmpeg's
// test pattern on the right half from second 1. Sizes and container kinds are ffprobe's
// (tests/fixtures/video/EXPECTED.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "media/ffmpeg_services.h"
#include "media/media_probe.h"
#include "media/probe_flags.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(FIXTURES_DIR) + "/" + name;
}

// Every FFmpeg service, whatever FRAMEWRIGHT_MEDIA_SERVICES says.
struct AllServices {
  std::unique_ptr<fw::AviService> avi = fw::MakeFfmpegAviService();
  std::unique_ptr<fw::FilterGraphService> graph = fw::MakeFfmpegFilterGraphService();
  std::unique_ptr<fw::QuickTimeService> quickTime = fw::MakeFfmpegQuickTimeService();
  std::unique_ptr<fw::MediaDetectorService> mediaDet = fw::MakeFfmpegMediaDetectorService();
  fw::MediaServices view{avi.get(), graph.get(), quickTime.get(), mediaDet.get()};
};

struct Rgb {
  int red, green, blue;
};

// The left half's colour at a point well inside it.
Rgb LeftColour(const CImageBitmap& bitmap) {
  const uint8_t* pixel = bitmap.Row(60) + 4 * 20;
  return Rgb{pixel[2], pixel[1], pixel[0]};
}

bool Near(Rgb actual, Rgb wanted) {
  return std::abs(actual.red - wanted.red) <= 40 && std::abs(actual.green - wanted.green) <= 40 &&
         std::abs(actual.blue - wanted.blue) <= 40;
}

class VideoFilesTest : public ::testing::Test {
 protected:
  // Loads a frame; returns the failure's code (0 on success).
  int Load(const std::string& file, double startTime) {
    CAutoDecoder decoder;
    decoder.SetMediaServices(&services.view);
    decoder.SetQuickTimeAvailable(true);
    decoder.SetDirectXAvailable(true);
    decoder.SetStartTime(startTime);
    ClearLastError();
    try {
      decoder.DecodeFile(file.c_str(), bitmap, 32);
      mediaType = decoder.MediaType();
    } catch (const CTextException& failure) {
      return failure.GetCode();
    }
    return 0;
  }

  AllServices services;
  CMemBitmap bitmap;
  int32_t mediaType = 0;
};

const char* const kColourVideos[] = {"video/colours_mjpeg.avi", "video/colours_h264.mp4",
                                     "video/colours_moov_first.mov", "video/colours_mpeg1.mpg"};

TEST_F(VideoFilesTest, StartTimePicksTheFrameShownThen) {
  const struct {
    double seconds;
    Rgb colour;
  } times[] = {{1.5, {255, 0, 0}}, {2.5, {0, 255, 0}}, {3.2, {0, 0, 255}}};
  for (const char* video : kColourVideos) {
    for (const auto& t : times) {
      ASSERT_EQ(Load(Fixture(video), t.seconds), 0) << video << " " << LastError().text;
      EXPECT_EQ(mediaType, 2);
      EXPECT_EQ(bitmap.Width(), 160) << video;
      EXPECT_EQ(bitmap.Height(), 120) << video;
      EXPECT_EQ(bitmap.BitsPerPixel(), 32) << video;
      const Rgb colour = LeftColour(bitmap);
      EXPECT_TRUE(Near(colour, t.colour)) << video << " at " << t.seconds << ": " << colour.red
                                          << "," << colour.green << "," << colour.blue;
    }
  }
}

TEST_F(VideoFilesTest, AutomaticChoiceSkipsTheBlackFirstSecond) {
  for (const char* video : kColourVideos) {
    ASSERT_EQ(Load(Fixture(video), -1.0), 0) << video << " " << LastError().text;
    const Rgb colour = LeftColour(bitmap);
    EXPECT_GT(std::max({colour.red, colour.green, colour.blue}), 150) << video;
  }
}

TEST_F(VideoFilesTest, AllBlackVideoStillYieldsABlackPicture) {
  // The AVI path rejects every frame and counts for nothing; the graph path ends its search
  // with the last image it obtained.
  ASSERT_EQ(Load(Fixture("video/black_mjpeg.avi"), -1.0), 0) << LastError().text;
  EXPECT_EQ(bitmap.Width(), 160);
  EXPECT_TRUE(Near(LeftColour(bitmap), Rgb{0, 0, 0}));
}

TEST_F(VideoFilesTest, ProbesSetTheBitsOfTheServicesThatOpenTheFile) {
  const struct {
    const char* file;
    uint32_t video;
    uint32_t audio;
  } cases[] = {
      // RIFF AVI: AVI file library, graph, detector; QuickTime's demuxer does not take it.
      {"video/colours_mjpeg.avi", PATH_AVIFILE | PATH_GRAPH | PATH_MEDIADET, 0},
      // MP4 (first atom ftyp): every service but the AVI one.
      {"video/colours_h264.mp4", PATH_QUICKTIME | PATH_GRAPH | PATH_MEDIADET, 0},
      // First atom moov: QuickTime alone, and never audio.
      {"video/colours_moov_first.mov", PATH_QUICKTIME, 0},
      {"video/colours_mpeg1.mpg", PATH_GRAPH | PATH_MEDIADET, 0},
      {"audio/plain_tone.wav", 0, PATH_GRAPH | PATH_MEDIADET},
      {"audio/plain_tone.mp3", 0, PATH_GRAPH | PATH_MEDIADET},
  };
  for (const auto& c : cases) {
    const std::string file = Fixture(c.file);
    EXPECT_EQ(fw::ProbeVideoPaths(services.view, file.c_str(), true, true), c.video) << c.file;
    EXPECT_EQ(fw::ProbeAudioPaths(services.view, file.c_str(), true), c.audio) << c.file;
  }
  // Without DirectX neither the graph nor the detector is asked.
  EXPECT_EQ(
      fw::ProbeVideoPaths(services.view, Fixture("video/colours_mpeg1.mpg").c_str(), true, false),
      0u);
}

TEST_F(VideoFilesTest, AudioFilesAreKnownButNotDecoded) {
  for (const char* audio : {"audio/plain_tone.wav", "audio/plain_tone.mp3"}) {
    EXPECT_EQ(Load(Fixture(audio), -1.0), 6) << audio;
    EXPECT_STREQ(LastError().text, "Library not compiled for this file type.") << audio;
  }
}

TEST_F(VideoFilesTest, QuickTimeMovieFilesByTheirFirstAtom) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fw-qt-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const struct {
    std::string bytes;
    int expected;
  } cases[] = {
      {std::string("\0\0\0\x08MoOv\0\0\0", 11), 1},  // any letter case
      {std::string("\0\0\0\x08wide\0\0\0", 11), 1},
      {std::string("\0\0\0\x08moov\0\0", 10), -1},  // 10 bytes are too few
      {std::string("\0\0\0\x08"
                   "ftyp\0\0\0",
                   11),
       -1},
  };
  for (const auto& c : cases) {
    const std::string file = (dir / "movie").string();
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(fw::IsQuickTimeMovieFile(file.c_str()), c.expected) << c.bytes.size();
  }
  EXPECT_EQ(fw::IsQuickTimeMovieFile((dir / "missing").c_str()), -1);
  std::filesystem::remove_all(dir);
}

TEST_F(VideoFilesTest, DamagedFilesFailCleanly) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fw-damaged-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto read = [](const std::string& name) {
    std::ifstream in(Fixture(name), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  auto write = [&](const char* name, const std::vector<char>& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  };
  // An AVI cut inside its header: no service opens it, so it is no video at all.
  std::vector<char> avi = read("video/colours_mjpeg.avi");
  avi.resize(600);
  EXPECT_EQ(Load(write("cut.avi", avi), -1.0), 8);
  // An MP4 whose picture data (after its moov atom, which ends at byte 1590) is overwritten: it
  // opens, but no frame decodes (ffmpeg -ss 2 -i FILE -frames:v 1 writes nothing). QuickTime's
  // probe needs a first picture, so only the graph path is tried, and none of its passes at the
  // explicit time yields an image.
  std::vector<char> mp4 = read("video/colours_h264.mp4");
  for (size_t i = mp4.size() / 2; i < mp4.size(); ++i) mp4[i] = '\x5A';
  for (size_t i = 2000; i < mp4.size() / 2; ++i) mp4[i] = '\0';
  EXPECT_EQ(Load(write("zeroed.mp4", mp4), 2.0), 12);
  EXPECT_STREQ(LastError().text, "[oi:11]");
  std::filesystem::remove_all(dir);
}

}  // namespace
