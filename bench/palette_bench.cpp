// Reducing a 6000 x 4000 natural picture to 8 bits in each palette mode, with and without
// dithering.
#include <benchmark/benchmark.h>

#include "bitmap/mem_bitmap.h"
#include "bitmap/palette_reducer.h"
#include "support/natural_picture.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const CMemBitmap& Picture() {
  // Built on first use, outside the timed loop. It is never freed, so it lives through every
  // benchmark case.
  static const CMemBitmap* picture = [] {
    auto* bitmap = new CMemBitmap;
    fwtest::FillBitmap(*bitmap, fwtest::NaturalPictureRgb(kWidth, kHeight), kWidth, kHeight);
    return bitmap;
  }();
  return *picture;
}

void Reduce(benchmark::State& state) {
  // Indices into kPalettes and kDithers below, so the label is right only while the enum values
  // are 0, 1 and 2 in that order.
  const auto paletteMode = static_cast<int>(state.range(0));
  const auto ditherMode = static_cast<int>(state.range(1));
  const CMemBitmap& picture = Picture();
  // Reused across iterations, so each Reduce writes into the bitmap that the previous one filled.
  CMemBitmap reduced;
  for (auto _ : state) {
    CPaletteReducer(paletteMode, ditherMode).Reduce(picture, reduced);
    benchmark::DoNotOptimize(reduced.Row(0));
  }
  static const char* const kPalettes[] = {"median cut", "popularity", "fixed"};
  static const char* const kDithers[] = {"no dithering", "ordered", "error diffusion"};
  state.SetLabel(std::string(kPalettes[paletteMode]) + ", " + kDithers[ditherMode]);
}

// ArgsProduct runs all nine pairs of palette mode and dither mode.
BENCHMARK(Reduce)
    ->ArgsProduct({{CPaletteReducer::kMedianCut, CPaletteReducer::kPopularity,
                    CPaletteReducer::kFixedPalette},
                   {CPaletteReducer::kNoDither, CPaletteReducer::kOrderedDither,
                    CPaletteReducer::kErrorDiffusion}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
