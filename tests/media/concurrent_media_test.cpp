// The media services and the tag reader used by several threads at once, as a server's request
// threads use the one process-wide set: every thread must see what one thread alone sees. The
// sizes and durations that anchor the single-thread results are ffprobe's
// (tests/fixtures/video/EXPECTED.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "media/ffmpeg_services.h"
#include "media/id3_tag_list.h"
#include "media/media_services.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(FIXTURES_DIR) + "/" + name;
}

// One set of services shared by every thread, like the process-wide set.
struct SharedServices {
  std::unique_ptr<fw::AviService> avi = fw::MakeFfmpegAviService();
  std::unique_ptr<fw::FilterGraphService> graph = fw::MakeFfmpegFilterGraphService();
  std::unique_ptr<fw::QuickTimeService> quickTime = fw::MakeFfmpegQuickTimeService();
  std::unique_ptr<fw::MediaDetectorService> mediaDet = fw::MakeFfmpegMediaDetectorService();
  fw::MediaServices view{avi.get(), graph.get(), quickTime.get(), mediaDet.get()};
};

// What the media detector says of a file's first stream.
struct Measurement {
  int32_t streams = -1;
  int32_t width = 0, height = 0;
  uint32_t bytesPerSecond = 0;
  double seconds = -1;
  bool operator==(const Measurement&) const = default;
};

Measurement Measure(fw::MediaDetectorService& service, const std::string& file) {
  Measurement m;
  const std::unique_ptr<fw::MediaDetector> detector = service.Create();
  if (!detector || detector->PutFilename(file.c_str()) != fw::kMediaOk) return m;
  fw::StreamMediaType type;
  if (detector->GetOutputStreams(m.streams) != fw::kMediaOk ||
      detector->GetStreamMediaType(type) != fw::kMediaOk ||
      detector->GetStreamLength(m.seconds) != fw::kMediaOk) {
    return m;
  }
  m.width = type.biWidth;
  m.height = type.biHeight;
  m.bytesPerSecond = type.nAvgBytesPerSec;
  return m;
}

// A frame decoded at a start time: its failure code, or its size and every pixel.
struct Frame {
  int code = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Frame&) const = default;
};

Frame Decode(const fw::MediaServices& services, const std::string& file, double startTime) {
  Frame frame;
  CAutoDecoder decoder;
  decoder.SetMediaServices(&services);
  decoder.SetQuickTimeAvailable(true);
  decoder.SetDirectXAvailable(true);
  decoder.SetStartTime(startTime);
  CMemBitmap bitmap;
  try {
    decoder.DecodeFile(file.c_str(), bitmap, 32);
  } catch (const CTextException& failure) {
    frame.code = failure.GetCode();
    return frame;
  }
  frame.width = bitmap.Width();
  frame.height = bitmap.Height();
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    frame.pixels.insert(frame.pixels.end(), bitmap.Row(y), bitmap.Row(y) + 4 * bitmap.Width());
  return frame;
}

// The tags as one string: versions, frame names and contents, and the ID3v1 fields.
std::string Tags(const std::string& file) {
  const std::optional<fw::Id3TagList> tags = fw::TagListFromFile(file.c_str());
  if (!tags) return "(none)";
  std::string text;
  for (const fw::Id3Tag& tag : *tags) {
    text += "v" + std::to_string(tag.version) + ":";
    for (const fw::Id3v2Frame& frame : tag.frames) {
      text += std::string(frame.id.data()) + "=";
      if (frame.content)
        text.append(reinterpret_cast<const char*>(frame.content.get()), frame.size);
      text += ";";
    }
    for (const auto* field : {&tag.v1.title, &tag.v1.artist, &tag.v1.album, &tag.v1.comment})
      text += (*field ? **field : "-") + "|";
    text += std::to_string(tag.v1.genre) + "\n";
  }
  return text;
}

const char* const kVideos[] = {"video/colours_mjpeg.avi", "video/colours_h264.mp4",
                               "video/colours_moov_first.mov", "video/colours_mpeg1.mpg"};
const char* const kTagged[] = {"audio/tagged_v1.mp3", "audio/tagged_v23.mp3",
                               "audio/tagged_v24.mp3", "audio/tagged_both.mp3",
                               "audio/tagged_v1.wav"};

// Everything one thread finds in the fixtures.
struct Findings {
  std::vector<Measurement> measurements;
  std::vector<Frame> frames;
  std::vector<std::string> tags;
  bool operator==(const Findings&) const = default;
};

Findings Survey(const fw::MediaServices& services) {
  Findings findings;
  if (services.mediaDet == nullptr) return findings;
  for (const char* video : kVideos) {
    findings.measurements.push_back(Measure(*services.mediaDet, Fixture(video)));
    findings.frames.push_back(Decode(services, Fixture(video), 2.5));
  }
  findings.measurements.push_back(Measure(*services.mediaDet, Fixture("audio/plain_tone.wav")));
  for (const char* audio : kTagged) findings.tags.push_back(Tags(Fixture(audio)));
  return findings;
}

constexpr int kThreads = 3;

TEST(ConcurrentMedia, ThreadsMeasuringDecodingAndReadingTagsAtOnceSeeWhatOneThreadSees) {
  SharedServices services;
  const Findings alone = Survey(services.view);
  // The single-thread findings are the real ones, so that agreeing with them means something.
  ASSERT_EQ(alone.frames.size(), 4u);
  for (size_t i = 0; i < alone.frames.size(); ++i) {
    EXPECT_EQ(alone.frames[i].code, 0) << kVideos[i];
    EXPECT_EQ(alone.frames[i].width, 160) << kVideos[i];
    EXPECT_EQ(alone.frames[i].height, 120) << kVideos[i];
    EXPECT_EQ(alone.measurements[i].width, 160) << kVideos[i];
    EXPECT_EQ(alone.measurements[i].height, 120) << kVideos[i];
    const double duration = i == 3 ? 4.96 : 5.0;
    EXPECT_NEAR(alone.measurements[i].seconds, duration, 0.1) << kVideos[i];
  }
  EXPECT_NEAR(alone.measurements[4].seconds, 1.0, 0.01);  // plain_tone.wav, 1 s
  EXPECT_NE(alone.tags[0].find("Title One|Artist One|Album One|"), std::string::npos)
      << alone.tags[0];

  std::vector<Findings> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&services, &found, t] { found[t] = Survey(services.view); });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(found[t] == alone) << "thread " << t;
}

// The process-wide set is opened (the media module loaded) by whichever thread uses it first;
// threads that start at once all get the one set, and what one thread alone finds afterwards.
TEST(ConcurrentMedia, ThreadsOpeningTheProcessWideServicesAtOnceShareThem) {
  std::vector<Findings> found(kThreads);
  std::vector<const fw::MediaServices*> sets(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&found, &sets, t] {
      sets[t] = &fw::GetMediaServices();
      found[t] = Survey(*sets[t]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const Findings alone = Survey(fw::GetMediaServices());
  ASSERT_EQ(alone.frames.size(), 4u) << "no media services";
  EXPECT_EQ(alone.frames[1].width, 160);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(sets[t], &fw::GetMediaServices()) << "thread " << t;
    EXPECT_TRUE(found[t] == alone) << "thread " << t;
  }
}

}  // namespace
