// Colour profiles: converting a Display P3 picture to sRGB at camera size (24 Mpx) and at
// thumbnail size (600 x 400), and recognising an sRGB profile, the common case of phone photos,
// both when it was seen before (the cache) and at first sight.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bitmap/color_profile.h"
#include "bitmap/mem_bitmap.h"
#include "support/icc_profiles.h"

namespace {

void FillGradient(CMemBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.Row(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      row[4 * x] = static_cast<uint8_t>(x);
      row[4 * x + 1] = static_cast<uint8_t>(y);
      row[4 * x + 2] = static_cast<uint8_t>(x + y);
      row[4 * x + 3] = 0;
    }
  }
}

void BM_ConvertDisplayP3(benchmark::State& state) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  CMemBitmap bitmap;
  bitmap.Create(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), 32,
                false);
  FillGradient(bitmap);
  bitmap.SetColorProfile(p3);
  fw::ConvertToSrgb(bitmap);  // the transform is made once per profile, as in a server
  for (auto _ : state) {
    bitmap.SetColorProfile(p3);
    fw::ConvertToSrgb(bitmap);
    benchmark::DoNotOptimize(bitmap.Row(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_ConvertDisplayP3)->Args({6000, 4000})->Args({600, 400})->Unit(benchmark::kMillisecond);

void BM_RecogniseSrgbSeenBefore(benchmark::State& state) {
  const std::vector<uint8_t> srgb = fwtest::SrgbLookalikeProfile();
  benchmark::DoNotOptimize(fw::IsSrgbEquivalent(srgb));
  for (auto _ : state) benchmark::DoNotOptimize(fw::IsSrgbEquivalent(srgb));
}
BENCHMARK(BM_RecogniseSrgbSeenBefore)->Unit(benchmark::kMicrosecond);

// Each profile differs in its description, so each is examined afresh.
void BM_RecogniseSrgbFirstSight(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> profiles;
  for (int i = 0; i < 4096; ++i) {
    profiles.push_back(fwtest::RgbProfile(0.64, 0.33, 0.30, 0.60, 0.15, 0.06,
                                          fwtest::SrgbToneCurve(), 2.1,
                                          ("sRGB " + std::to_string(i)).c_str()));
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fw::IsSrgbEquivalent(profiles[next]));
    next = (next + 1) % profiles.size();
  }
}
BENCHMARK(BM_RecogniseSrgbFirstSight)->Unit(benchmark::kMicrosecond)->Iterations(4096);

// A profile other than sRGB seen for the first time: examined and given its transform, which the
// cache then keeps.
void BM_DisplayP3FirstSight(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> profiles;
  for (int i = 0; i < 512; ++i) {
    profiles.push_back(fwtest::RgbProfile(0.680, 0.320, 0.265, 0.690, 0.150, 0.060,
                                          fwtest::SrgbToneCurve(), 4.3,
                                          ("Display P3 " + std::to_string(i)).c_str()));
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fw::IsSrgbEquivalent(profiles[next]));
    next = (next + 1) % profiles.size();
  }
}
BENCHMARK(BM_DisplayP3FirstSight)->Unit(benchmark::kMicrosecond)->Iterations(512);

}  // namespace

BENCHMARK_MAIN();
