/*
 * Works out which media services can handle a file by asking each in turn and setting a PATH_* bit
 * for every service that succeeds. The video probe asks QuickTime first and then, unless the file
 * starts like a QuickTime movie, asks the AVI reader, a filter graph that must contain a video
 * renderer, and the media detector. The audio probe gives up at once on QuickTime-looking files.
 * Otherwise it asks the detector, the AVI reader and a graph with a sound device. Graph and
 * detector are used only when the caller reports DirectX available.
 */
#include "media/media_probe.h"

#include <cstdio>

#include "core/ascii_case.h"
#include "media/probe_flags.h"

namespace fw {
namespace {

// The DirectX 8 runtime test; its absence is told on standard output, as the platform did.
bool DirectX8RuntimeLoads(const MediaServices& services) {
  if (DirectX8RuntimePresent(services)) return true;
  // Printed on every failed call, so each probe that reaches the detector without one repeats the
  // message.
  std::fputs("Can't load library dpnhpast.dll\n", stdout);
  std::fflush(stdout);
  return false;
}

bool GraphHasFilter(const MediaServices& services, const char* name, const char* filter) {
  if (services.graph == nullptr) return false;
  std::unique_ptr<FilterGraph> graph = services.graph->CreateGraph();
  // A negative RenderFile result counts as lacking the filter; the graph is destroyed on return.
  return graph && graph->RenderFile(name) >= 0 && graph->HasFilter(filter);
}

bool DetectorFindsStream(const MediaServices& services, const char* name, bool video) {
  if (services.mediaDet == nullptr) return false;
  std::unique_ptr<MediaDetector> detector = services.mediaDet->Create();
  int32_t count = 0;
  if (!detector || detector->PutFilename(name) < 0 || detector->GetOutputStreams(count) < 0 ||
      count < 1) {
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    StreamMediaType type;
    // A stream whose selection or type query fails is skipped; the search goes on with the next
    // index.
    if (detector->PutCurrentStream(i) < 0 || detector->GetStreamMediaType(type) < 0) continue;
    if (!video) {
      if (type.formatType == MediaFormatType::WaveFormatEx) return true;
      continue;
    }
    const bool videoFormat = type.formatType == MediaFormatType::VideoInfo ||
                             type.formatType == MediaFormatType::VideoInfo2 ||
                             type.formatType == MediaFormatType::MpegVideo ||
                             type.formatType == MediaFormatType::Mpeg2Video;
    // Video formats flagged quickTimeOnly do not count for the detector path.
    if (videoFormat && !type.quickTimeOnly) return true;
  }
  return false;
}

}  // namespace

int IsQuickTimeMovieFile(const char* name) {
  if (name == nullptr) return -1;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return -1;
  int result = -1;
  // More than 10 bytes are required; the 9 bytes read hold the first atom's size and, at bytes 4
  // to 7, its type.
  if (std::fseek(file, 0, SEEK_END) == 0 && ftello(file) > 10 &&
      std::fseek(file, 0, SEEK_SET) == 0) {
    char head[9];
    if (std::fread(head, 1, sizeof head, file) == sizeof head) {
      static const char* const kFirstAtoms[] = {"free", "skip", "pnot", "moov", "mdat", "wide"};
      for (const char* atom : kFirstAtoms) {
        // No early exit: once any name matches, result stays 1.
        if (EqualsIgnoringAsciiCase({head + 4, 4}, atom)) result = 1;
      }
    }
  }
  std::fclose(file);
  return result;
}

uint32_t ProbeVideoPaths(const MediaServices& services, const char* name, bool quickTimeAvailable,
                         bool directXAvailable) {
  uint32_t flags = 0;
  if (quickTimeAvailable && services.quickTime != nullptr &&
      QuickTimeCanOpenMovie(*services.quickTime, name) > -1) {
    flags |= PATH_QUICKTIME;
  }
  // A movie whose first atom is moov returns 8 or 0 here, and the AVI, graph and detector services
  // are never opened for it.
  if (IsQuickTimeMovieFile(name) == 1) return flags;
  if (services.avi != nullptr && services.avi->OpenStream(name, AviStreamType::Video, 0)) {
    flags |= PATH_AVIFILE;
  }
  if (directXAvailable && GraphHasFilter(services, name, "Video Renderer")) flags |= PATH_GRAPH;
  if (directXAvailable && DirectX8RuntimeLoads(services) &&
      DetectorFindsStream(services, name, true)) {
    flags |= PATH_MEDIADET;
  }
  return flags;
}

uint32_t ProbeAudioPaths(const MediaServices& services, const char* name, bool directXAvailable) {
  // QuickTime movies get no audio path at all; QuickTime itself is not asked about sound.
  if (IsQuickTimeMovieFile(name) == 1) return 0;
  uint32_t flags = 0;
  if (directXAvailable && DirectX8RuntimeLoads(services) &&
      DetectorFindsStream(services, name, false)) {
    flags |= PATH_MEDIADET;
  }
  if (services.avi != nullptr && services.avi->OpenStream(name, AviStreamType::Audio, 0)) {
    flags |= PATH_AVIFILE;
  }
  if (directXAvailable && GraphHasFilter(services, name, "Default DirectSound Device")) {
    flags |= PATH_GRAPH;
  }
  return flags;
}

}  // namespace fw
