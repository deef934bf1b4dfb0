// Resizing and rotation of a photograph-like picture, single-threaded: the triangle resize
// (CResizeOperation) and the sinc resize of FastResize from 6000 x 4000 to 600 x 400 and from
// 1000 x 667 to 3000 x 2000, each with the selected inner loops and with the plain ones, and
// rotations of 6000 x 4000 by 30, 90 and 137.5 degrees; and the thumbnail resampler (Lanczos-3)
// from the 1500 x 1000 of a JPEG decoded at 1/4 and from 6000 x 4000 to 600 x 400, with and
// without alpha. Each iteration writes a freshly created
// destination, as a resize that returns a new picture does. bench/compare_resize.py sets these
// beside Pillow and ImageMagick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numbers>

#include "bitmap/fast_resize_operation.h"
#include "bitmap/mem_bitmap.h"
#include "bitmap/resampler.h"
#include "bitmap/resize_operation.h"
#include "bitmap/rotate_operation.h"
#include "bitmap/thumbnail_resampler.h"
#include "support/natural_picture.h"

namespace {

// The two source pictures, made once, with alpha bytes that vary like the colour ones.
CMemBitmap& Picture(int width) {
  auto make = [](int w, int h) {
    auto* bitmap = new CMemBitmap;
    fwtest::FillBitmap(*bitmap, fwtest::NaturalPictureRgb(w, h, 7), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bitmap->Row(y)[4 * x + 3] = uint8_t(x * 7 + y * 3);
    return bitmap;
  };
  static CMemBitmap* large = make(6000, 4000);
  static CMemBitmap* reduced = make(1500, 1000);
  static CMemBitmap* small = make(1000, 667);
  return width == 6000 ? *large : width == 1500 ? *reduced : *small;
}

// Arguments: source width, source height, target width, target height.
void SizeArguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({6000, 4000, 600, 400})->Args({1000, 667, 3000, 2000});
  benchmark->ArgNames({"w", "h", "W", "H"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

template <typename Operation, typename... Extra>
void RunOperation(benchmark::State& state, Extra... extra) {
  CMemBitmap& source = Picture(int(state.range(0)));
  for (auto _ : state) {
    CMemBitmap destination;
    Operation(int32_t(state.range(2)), int32_t(state.range(3)), extra...)
        .RunInto(source, destination);
    benchmark::DoNotOptimize(destination.Row(0));
  }
}

void Resize(benchmark::State& state) {
  RunOperation<CResizeOperation>(state);
}

void FastResize(benchmark::State& state) {
  RunOperation<CFastResizeOperation>(state, 0.5);
}

// The same work through the plain loops, to show what the vector loops gain.
void ResizePlainLoops(benchmark::State& state) {
  const CMemBitmap& source = Picture(int(state.range(0)));
  for (auto _ : state) {
    CMemBitmap destination;
    fw::ResampleInto(source, destination, int32_t(state.range(2)), int32_t(state.range(3)),
                     {fw::ResampleFilter::Shape::kTriangle, 1.0}, fw::PlainResampleRows());
    benchmark::DoNotOptimize(destination.Row(0));
  }
}

// Arguments: source width, whether the picture counts its alpha (then filtered premultiplied),
// and whether the plain loops run instead of the selected ones.
void Thumbnail(benchmark::State& state) {
  const CMemBitmap& picture = Picture(int(state.range(0)));
  CMemBitmap source;
  source.Create(picture.Width(), picture.Height(), 32, state.range(1) != 0);
  for (int32_t y = 0; y < picture.Height(); ++y)
    std::memcpy(source.Row(y), picture.Row(y), 4 * size_t(picture.Width()));
  const fw::ThumbnailRows& rows =
      state.range(2) != 0 ? fw::PlainThumbnailRows() : fw::SelectedThumbnailRows();
  for (auto _ : state) {
    CMemBitmap destination;
    fw::ResampleThumbnail(source, destination, 600, 400, fw::WholeSourceBox(source), rows);
    benchmark::DoNotOptimize(destination.Row(0));
  }
}

// Argument: the angle in tenths of a degree. A quarter turn reads the source down its columns,
// the other angles on a slant.
void Rotate(benchmark::State& state) {
  CMemBitmap& source = Picture(6000);
  const double angle = double(state.range(0)) / 10 * std::numbers::pi / 180;
  for (auto _ : state) {
    CMemBitmap destination;
    CRotateOperation(angle, 0xFF000000).RunInto(source, destination);
    benchmark::DoNotOptimize(destination.Row(0));
  }
}

BENCHMARK(Resize)->Apply(SizeArguments);
BENCHMARK(FastResize)->Apply(SizeArguments);
BENCHMARK(ResizePlainLoops)->Apply(SizeArguments);
BENCHMARK(Thumbnail)
    ->ArgsProduct({{1500, 6000}, {0, 1}, {0, 1}})
    ->ArgNames({"w", "alpha", "plain"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Rotate)
    ->Arg(300)
    ->Arg(900)
    ->Arg(1375)
    ->ArgName("tenths")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
