// Colour profiles: what counts as sRGB, which profiles a picture may keep, and the conversion of
// 32-bit and palette bitmaps to sRGB, held to Little CMS's own transforms made in the test.
#include "bitmap/color_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "support/icc_profiles.h"

namespace {

using fw::ProfileSpace;

// Saturated, dark, light and grey colours, red, green, blue.
const std::vector<uint8_t> kColours = {
    200, 60,  40, 40, 180, 90, 30,  60,  200, 230, 230, 40,  128, 128, 128, 250, 20, 20,
    20,  240, 20, 5,  5,   5,  240, 240, 240, 0,   0,   255, 255, 255, 255, 0,   0,  0,
};

// A 32-bit bitmap of the colours on one row, with a different alpha byte on each pixel.
void FillBitmap(CMemBitmap& bitmap, const std::vector<uint8_t>& rgb) {
  const int32_t count = static_cast<int32_t>(rgb.size() / 3);
  bitmap.Create(count, 2, 32, true);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < count; ++x) {
      uint8_t* pixel = bitmap.Row(y) + 4 * x;
      pixel[0] = rgb[3 * size_t(x) + 2];
      pixel[1] = rgb[3 * size_t(x) + 1];
      pixel[2] = rgb[3 * size_t(x)];
      pixel[3] = static_cast<uint8_t>(17 * x + y);
    }
  }
}

// Each converted pixel within one step of Little CMS's floating-point transform of the colour, and
// its alpha byte as it was.
void ExpectConverted(const CMemBitmap& bitmap, const std::vector<uint8_t>& profile,
                     const std::vector<uint8_t>& rgb) {
  const std::vector<uint8_t> expected = fwtest::ToSrgb(profile, rgb);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const uint8_t* pixel = bitmap.Row(y) + 4 * x;
      const uint8_t* want = expected.data() + 3 * x;
      EXPECT_NEAR(pixel[2], want[0], 1) << "red of " << x;
      EXPECT_NEAR(pixel[1], want[1], 1) << "green of " << x;
      EXPECT_NEAR(pixel[0], want[2], 1) << "blue of " << x;
      EXPECT_EQ(pixel[3], static_cast<uint8_t>(17 * x + y)) << "alpha of " << x;
    }
  }
}

TEST(ColorProfileTest, RecognisesSrgbByItsColorantsAndCurves) {
  struct Case {
    const char* name;
    std::vector<uint8_t> profile;
    bool srgb;
  } cases[] = {
      {"Little CMS's sRGB", fwtest::SaveProfile(cmsCreate_sRGBProfile()), true},
      {"an sRGB of its own, version 2", fwtest::SrgbLookalikeProfile(), true},
      {"grey with sRGB's curve", fwtest::GreyProfile(fwtest::SrgbToneCurve()), true},
      {"Display P3", fwtest::DisplayP3Profile(), false},
      {"sRGB's primaries with gamma 2.2", fwtest::GammaRgbProfile(2.2), false},
      {"Adobe RGB (1998)",
       fwtest::RgbProfile(0.64, 0.33, 0.21, 0.71, 0.15, 0.06, cmsBuildGamma(nullptr, 2.19921875)),
       false},
      {"grey with gamma 2.2", fwtest::GreyProfile(cmsBuildGamma(nullptr, 2.2)), false},
  };
  EXPECT_TRUE(fw::IsSrgbEquivalent({}));
  for (const Case& c : cases) {
    ASSERT_FALSE(c.profile.empty()) << c.name;
    EXPECT_EQ(fw::IsSrgbEquivalent(c.profile), c.srgb) << c.name;
    // Asked again, the cache answers the same.
    EXPECT_EQ(fw::IsSrgbEquivalent(c.profile), c.srgb) << c.name;
  }
}

TEST(ColorProfileTest, KeepsOnlyProfilesThatOpenAndFitThePixels) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  const std::vector<uint8_t> grey = fwtest::GreyProfile(cmsBuildGamma(nullptr, 2.2));
  const std::vector<uint8_t> cmyk = fwtest::CmykProfile();
  ASSERT_FALSE(cmyk.empty());
  EXPECT_EQ(fw::ColorProfileSpace(p3), ProfileSpace::kRgb);
  EXPECT_EQ(fw::ColorProfileSpace(grey), ProfileSpace::kGrey);
  EXPECT_EQ(fw::ColorProfileSpace(cmyk), ProfileSpace::kOther);
  EXPECT_EQ(fw::ColorProfileSpace({1, 2, 3}), ProfileSpace::kNone);
  // A colour space no ICC version names, straight from a damaged file: another space, not a
  // value forced into Little CMS's enumeration (which UBSan, in the sanitizer build, would catch).
  std::vector<uint8_t> unknown = p3;
  for (size_t i = 0; i < 4; ++i) unknown[16 + i] = uint8_t(0xA9 + i);
  EXPECT_EQ(fw::ColorProfileSpace(unknown), ProfileSpace::kOther);
  EXPECT_TRUE(fw::UsableColorProfile(unknown, ProfileSpace::kRgb).empty());

  EXPECT_EQ(fw::UsableColorProfile(p3, ProfileSpace::kRgb), p3);
  EXPECT_EQ(fw::UsableColorProfile(grey, ProfileSpace::kGrey), grey);
  // A profile of the wrong kind for the pixels, or of a kind we do not convert.
  EXPECT_TRUE(fw::UsableColorProfile(grey, ProfileSpace::kRgb).empty());
  EXPECT_TRUE(fw::UsableColorProfile(p3, ProfileSpace::kGrey).empty());
  EXPECT_TRUE(fw::UsableColorProfile(cmyk, ProfileSpace::kRgb).empty());

  // Damaged: cut short, a tag table pointing past the end, garbage after a good header, and
  // one beyond the size cap (Little CMS would open it: only its size is wrong).
  std::vector<uint8_t> truncated(p3.begin(), p3.begin() + 140);
  // Little CMS opens this one: it passes over tags that point outside the profile.
  std::vector<uint8_t> badTags = p3;
  const size_t tags =
      (size_t{p3[128]} << 24) | (size_t{p3[129]} << 16) | (size_t{p3[130]} << 8) | p3[131];
  for (size_t i = 0; i < tags && 132 + 12 * i + 12 <= badTags.size(); ++i) {
    badTags[132 + 12 * i + 4] = 0x7F;  // the top byte of each tag's offset
  }
  std::vector<uint8_t> garbage(p3.begin(), p3.begin() + 128);
  for (int i = 0; i < 4000; ++i) garbage.push_back(static_cast<uint8_t>(i * 37 + 11));
  std::vector<uint8_t> huge = p3;
  huge.resize(fw::kMaxColorProfileBytes + 1, 0);
  for (const auto& damaged : {truncated, badTags, garbage, huge}) {
    EXPECT_TRUE(fw::UsableColorProfile(damaged, ProfileSpace::kRgb).empty()) << damaged.size();
  }
}

TEST(ColorProfileTest, ConvertsThirtyTwoBitPixelsAndLeavesAlpha) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  CMemBitmap bitmap;
  FillBitmap(bitmap, kColours);
  bitmap.SetColorProfile(p3);
  fw::ConvertToSrgb(bitmap);
  EXPECT_TRUE(bitmap.ColorProfile().empty());
  ExpectConverted(bitmap, p3, kColours);
  // The conversion did something: P3's red is far outside sRGB.
  EXPECT_NE(bitmap.Row(0)[4 * 5 + 2], 250);
}

// Grey pixels go through the profile's grey levels; so does each channel of a colour drawn on
// the grey picture.
TEST(ColorProfileTest, ConvertsGreyPixelsWithAGreyProfile) {
  const std::vector<uint8_t> grey = fwtest::GreyProfile(cmsBuildGamma(nullptr, 1.8));
  std::vector<uint8_t> levels;
  for (int v = 0; v < 256; v += 15) {
    levels.insert(levels.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  }
  levels.insert(levels.end(), {200, 60, 40});
  CMemBitmap bitmap;
  FillBitmap(bitmap, levels);
  bitmap.SetColorProfile(grey);
  fw::ConvertToSrgb(bitmap);

  cmsHPROFILE source = cmsOpenProfileFromMem(grey.data(), cmsUInt32Number(grey.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM reference =
      cmsCreateTransform(source, TYPE_GRAY_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(reference, nullptr);
  // sRGB's level for a grey level, from the green of the result (all three agree).
  const auto level = [&](uint8_t value) {
    const double in = value / 255.0;
    double out[3] = {};
    cmsDoTransform(reference, &in, out, 1);
    EXPECT_NEAR(out[0], out[2], 0.002) << int(value);
    return std::lround(std::clamp(out[1], 0.0, 1.0) * 255);
  };
  for (int32_t x = 0; x < bitmap.Width(); ++x) {
    const uint8_t* pixel = bitmap.Row(1) + 4 * x;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixel[2 - c], level(levels[3 * size_t(x) + size_t(c)]), 1)
          << x << " channel " << c;
    }
    EXPECT_EQ(pixel[3], static_cast<uint8_t>(17 * x + 1));
  }
  cmsDeleteTransform(reference);
  cmsCloseProfile(source);
  cmsCloseProfile(srgb);
}

// Palette bitmaps have their colour table converted, and their indices left alone.
TEST(ColorProfileTest, ConvertsTheColourTableOfPaletteBitmaps) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  CMemBitmap bitmap;
  bitmap.Create(4, 1, 8, false);
  const size_t count = kColours.size() / 3;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* entry = bitmap.Palette() + 4 * i;
    entry[0] = kColours[3 * i + 2];
    entry[1] = kColours[3 * i + 1];
    entry[2] = kColours[3 * i];
  }
  bitmap.Row(0)[2] = 5;
  bitmap.SetColorProfile(p3);
  fw::ConvertToSrgb(bitmap);
  EXPECT_TRUE(bitmap.ColorProfile().empty());
  EXPECT_EQ(bitmap.Row(0)[2], 5);
  const std::vector<uint8_t> expected = fwtest::ToSrgb(p3, kColours);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = bitmap.Palette() + 4 * i;
    EXPECT_NEAR(entry[2], expected[3 * i], 1) << i;
    EXPECT_NEAR(entry[1], expected[3 * i + 1], 1) << i;
    EXPECT_NEAR(entry[0], expected[3 * i + 2], 1) << i;
  }
}

// sRGB profiles, profiles of other spaces and ones that make no transform: the profile goes,
// the pixels stay.
TEST(ColorProfileTest, LeavesPixelsWhenNothingIsToBeConverted) {
  std::vector<uint8_t> lab = fwtest::SaveProfile(cmsCreateLab4Profile(nullptr));
  for (const auto& profile : {fwtest::SrgbLookalikeProfile(), fwtest::CmykProfile(), lab}) {
    CMemBitmap bitmap;
    FillBitmap(bitmap, kColours);
    CMemBitmap original;
    original.CopyFrom(bitmap, 0);
    bitmap.SetColorProfile(profile);
    fw::ConvertToSrgb(bitmap);
    EXPECT_TRUE(bitmap.ColorProfile().empty());
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
      EXPECT_EQ(0, std::memcmp(bitmap.Row(y), original.Row(y), 4 * size_t(bitmap.Width())))
          << profile.size();
    }
  }
}

// Objects on several threads convert with the same cached transform at once, and with
// profiles that push each other out of the cache.
TEST(ColorProfileThreadsTest, ConvertsOnSeveralThreadsAtOnce) {
  std::vector<std::vector<uint8_t>> profiles;
  for (int i = 0; i < 12; ++i) profiles.push_back(fwtest::GammaRgbProfile(1.6 + 0.1 * i));
  profiles.push_back(fwtest::DisplayP3Profile());
  std::vector<std::vector<uint8_t>> expected;
  for (const auto& profile : profiles) expected.push_back(fwtest::ToSrgb(profile, kColours));

  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        const size_t which = (round % 3 == 0) ? profiles.size() - 1 : size_t(round + t) % 12;
        CMemBitmap bitmap;
        FillBitmap(bitmap, kColours);
        bitmap.SetColorProfile(profiles[which]);
        fw::ConvertToSrgb(bitmap);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
          const uint8_t* pixel = bitmap.Row(0) + 4 * x;
          const uint8_t* want = expected[which].data() + 3 * x;
          if (std::abs(pixel[2] - want[0]) > 1 || std::abs(pixel[1] - want[1]) > 1 ||
              std::abs(pixel[0] - want[2]) > 1) {
            ++mismatches[size_t(t)];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

}  // namespace
