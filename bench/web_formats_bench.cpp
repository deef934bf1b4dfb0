// The settings of the web picture writers, measured: bytes out and encoding time of one picture
// for each PNG compression level, WebP method and AVIF speed, so that the defaults the component
// uses can be checked against the alternatives. The picture is the file given (a 600 x 400
// thumbnail of a photograph is the case that matters for a server), else the procedural one.
//
//   web_formats_bench [PICTURE] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "decoders/auto_decoder.h"
#include "encoders/avif_encoder.h"
#include "encoders/png_encoder.h"
#include "encoders/webp_encoder.h"
#include "support/natural_picture.h"

namespace {

// The median time of `runs` encodings into memory, and the bytes of the last.
void Measure(const char* label, CImageEncoder& encoder, const CImageBitmap& bitmap, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    encoder.EncodeToMemory("bench", bitmap);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%-28s %10lld bytes %9.1f ms\n", label, static_cast<long long>(encoder.GetMemSize()),
              times[times.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  CMemBitmap bitmap;
  if (argc > 1 && argv[1][0] != '\0') {
    CAutoDecoder decoder;
    decoder.DecodeFile(argv[1], bitmap, 32, nullptr);
  } else {
    fwtest::FillBitmap(bitmap, fwtest::NaturalPictureRgb(600, 400, 7), 600, 400);
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::printf("picture %d x %d, median of %d runs\n", bitmap.Width(), bitmap.Height(), runs);

  for (int level = 1; level <= 9; ++level) {
    CPNGEncoder png;
    png.SetCompressionLevel(level);
    Measure(("PNG level " + std::to_string(level)).c_str(), png, bitmap, runs);
  }
  for (const int quality : {80, 100}) {
    for (int method = 2; method <= 6; ++method) {
      CWebPEncoder webp;
      webp.SetQuality(quality);
      webp.SetMethod(method);
      Measure(("WebP q" + std::to_string(quality) + " method " + std::to_string(method)).c_str(),
              webp, bitmap, runs);
    }
  }
  for (const int quality : {CAVIFEncoder::kDefaultQuality, 80}) {
    for (int speed = 6; speed <= 9; ++speed) {
      CAVIFEncoder avif;
      avif.SetQuality(quality);
      avif.SetSpeed(speed);
      Measure(("AVIF q" + std::to_string(quality) + " speed " + std::to_string(speed)).c_str(),
              avif, bitmap, runs);
    }
  }
  return 0;
}
