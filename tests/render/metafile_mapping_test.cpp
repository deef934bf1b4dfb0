// Logical-to-device mapping: every expected value comes from the mapping formula
//   device = (logical - window origin) * viewport extent / window extent + viewport origin
// with the extents a device context keeps for each mapping mode, worked out by hand in the
// comments.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "render/metafile_mapping.h"

namespace {

using fw::MetafileMapping;

// A 96 dpi screen ten inches wide and high.
constexpr fw::MetafileReferenceDevice kScreen{960, 960, 254, 254};

struct Scale {
  double sx, sy, tx, ty;  // device x = sx * x + tx, device y = sy * y + ty
};

struct MappingCase {
  const char* name;
  std::function<void(MetafileMapping&)> records;
  Scale expected;
};

void ExpectMapping(const MetafileMapping& mapping, const Scale& expected) {
  const cairo_matrix_t m = mapping.LogicalToDevice();
  EXPECT_DOUBLE_EQ(m.xx, expected.sx);
  EXPECT_DOUBLE_EQ(m.yy, expected.sy);
  EXPECT_DOUBLE_EQ(m.x0, expected.tx);
  EXPECT_DOUBLE_EQ(m.y0, expected.ty);
  EXPECT_EQ(m.xy, 0);
  EXPECT_EQ(m.yx, 0);
}

class DeviceContextMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(DeviceContextMapping, FollowsTheFormula) {
  MetafileMapping mapping = MetafileMapping::ForDeviceContext(kScreen);
  GetParam().records(mapping);
  ExpectMapping(mapping, GetParam().expected);
}

const MappingCase kDeviceContextCases[] = {
    {"StartsInTextMode", [](MetafileMapping&) {}, {1, 1, 0, 0}},
    // Extents mean nothing in MM_TEXT, and stay 1 when the anisotropic mode takes over.
    {"TextModeIgnoresExtents",
     [](MetafileMapping& m) {
       m.SetWindowExt(200, 200);
       m.SetViewportExt(50, 100);
       m.ScaleViewportExt(3, 1, 3, 1);
       m.SetMapMode(fw::kMapAnisotropic);
     },
     {1, 1, 0, 0}},
    // (x - 10) + 100, (y - 20) + 200.
    {"TextModeKeepsOrigins",
     [](MetafileMapping& m) {
       m.SetWindowOrg(10, 20);
       m.SetViewportOrg(100, 200);
     },
     {1, 1, 90, 180}},
    // (x - 200) * 200 / 100 + 100 = 2x - 300; (y - 100) * 50 / 100 + 100 = y / 2 + 50.
    {"AnisotropicWindowAndViewport",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapAnisotropic);
       m.SetWindowOrg(200, 100);
       m.SetWindowExt(100, 100);
       m.SetViewportExt(200, 50);
       m.SetViewportOrg(100, 100);
     },
     {2, 0.5, -300, 50}},
    // Viewport 400 x -200 over window 100 x 100: x units would be twice as long as y units, so
    // the x extent shrinks to 200; the sign of y stays.
    {"IsotropicShrinksTheLongerAxis",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapIsotropic);
       m.SetWindowExt(100, 100);
       m.SetViewportExt(400, -200);
     },
     {2, -2, 0, 0}},
    // Window 3 x 7, viewport 100 x 100: x shrinks to 100 * (100 / 7) / (100 / 3) = 42.86,
    // kept as the whole number 43.
    {"IsotropicKeepsWholeExtents",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapIsotropic);
       m.SetWindowExt(3, 7);
       m.SetViewportExt(100, 100);
     },
     {43.0 / 3, 100.0 / 7, 0, 0}},
    // Entering the isotropic mode brings the metric extents: 960 pixels per 2540 tenths of mm.
    {"IsotropicStartsFromMetricExtents",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapAnisotropic);
       m.SetWindowExt(10, 10);
       m.SetViewportExt(30, 30);
       m.SetMapMode(fw::kMapIsotropic);
     },
     {960.0 / 2540, -960.0 / 2540, 0, 0}},
    // The anisotropic mode keeps what it finds: the twips extents, 14400 twips to 960 pixels.
    {"AnisotropicKeepsFixedModeExtents",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapTwips);
       m.SetMapMode(fw::kMapAnisotropic);
       m.SetWindowOrg(150, 0);
     },
     {1.0 / 15, -1.0 / 15, -10, 0}},
    // 0.1 mm at 96 dpi is 96 / 254 pixels; y grows upwards; extents are fixed.
    {"LoMetric",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapLoMetric);
       m.SetWindowExt(1, 1);
       m.SetWindowOrg(100, 100);
     },
     {96.0 / 254, -96.0 / 254, -9600.0 / 254, 9600.0 / 254}},
    {"HiMetric",
     [](MetafileMapping& m) { m.SetMapMode(fw::kMapHiMetric); },
     {96.0 / 2540, -96.0 / 2540, 0, 0}},
    {"LoEnglish", [](MetafileMapping& m) { m.SetMapMode(fw::kMapLoEnglish); }, {0.96, -0.96, 0, 0}},
    {"HiEnglish",
     [](MetafileMapping& m) { m.SetMapMode(fw::kMapHiEnglish); },
     {0.096, -0.096, 0, 0}},
    {"Twips", [](MetafileMapping& m) { m.SetMapMode(fw::kMapTwips); }, {1.0 / 15, -1.0 / 15, 0, 0}},
    // Back to MM_TEXT: extents 1 again, origins as they were.
    {"TextModeAgain",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapAnisotropic);
       m.SetWindowExt(10, 10);
       m.SetViewportExt(50, 50);
       m.SetViewportOrg(7, 8);
       m.SetMapMode(fw::kMapText);
     },
     {1, 1, 7, 8}},
    // Viewport 100 x 100 scaled by 3/2 and 1/4: 150 x 25. Window origin offset twice by
    // (10, -20): (20, -40); viewport origin (5, 5). x: (x - 20) * 1.5 + 5, y: (y + 40) / 4 + 5.
    {"ScaleAndOffset",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapAnisotropic);
       m.SetWindowExt(100, 100);
       m.SetViewportExt(100, 100);
       m.ScaleViewportExt(3, 2, 1, 4);
       m.OffsetWindowOrg(10, -20);
       m.OffsetWindowOrg(10, -20);
       m.OffsetViewportOrg(5, 5);
     },
     {1.5, 0.25, -25, 15}},
    // Window 7 x 7 scaled by 1/2 and 1/3: whole numbers 3 x 2.
    {"ScaleTruncates",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapAnisotropic);
       m.SetWindowExt(7, 7);
       m.ScaleWindowExt(1, 2, 1, 3);
     },
     {1.0 / 3, 1.0 / 2, 0, 0}},
    // Zero extents, zero denominators, results that truncate to zero, unknown modes: refused.
    {"RefusesWhatWouldBeSingular",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapAnisotropic);
       m.SetWindowExt(4, 4);
       m.SetWindowExt(0, 5);
       m.SetViewportExt(5, 0);
       m.ScaleWindowExt(1, 0, 1, 1);
       m.ScaleWindowExt(1, 5, 1, 1);
       m.SetMapMode(0);
       m.SetMapMode(9);
     },
     {0.25, 0.25, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Records, DeviceContextMapping, ::testing::ValuesIn(kDeviceContextCases),
                         [](const ::testing::TestParamInfo<MappingCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DeviceContextMapping, ThousandsOfRecordsKeepItFiniteAndInvertible) {
  MetafileMapping mapping = MetafileMapping::ForDeviceContext(kScreen);
  mapping.SetMapMode(fw::kMapIsotropic);
  for (int i = 0; i < 100000; ++i) {
    mapping.OffsetWindowOrg(32767, -32768);
    mapping.OffsetViewportOrg(-32768, 32767);
    mapping.ScaleViewportExt(32767, 1, -32768, 1);
    mapping.ScaleWindowExt(1, 32767, 1, -32768);
    mapping.SetMapMode(i % 2 == 0 ? fw::kMapAnisotropic : fw::kMapIsotropic);
  }
  const cairo_matrix_t m = mapping.LogicalToDevice();
  for (double v : {m.xx, m.yy, m.x0, m.y0}) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NE(m.xx, 0);
  EXPECT_NE(m.yy, 0);
  // Origins stop at the ends of the 32-bit range, as a device context keeps them.
  EXPECT_EQ(mapping.WindowOrg().x, 2147483647.0);
  EXPECT_EQ(mapping.WindowOrg().y, -2147483648.0);
  EXPECT_EQ(mapping.ViewportOrg().x, -2147483648.0);
}

// Enhanced metafiles keep the values as their records give them and work the scale out when
// mapping, with the fixed modes measured on their own reference device (here 10 pixels per mm).
class RecordedMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(RecordedMapping, FollowsTheFormula) {
  MetafileMapping mapping = MetafileMapping::AsRecorded(10, 10);
  GetParam().records(mapping);
  ExpectMapping(mapping, GetParam().expected);
}

const MappingCase kRecordedCases[] = {
    // Extents given in MM_TEXT count once the anisotropic mode is on.
    {"ExtentsFromTextModeCount",
     [](MetafileMapping& m) {
       m.SetWindowExt(100, 100);
       m.SetViewportExt(200, 100);
       m.SetMapMode(fw::kMapAnisotropic);
     },
     {2, 1, 0, 0}},
    // min(400 / 100, 200 / 100) on both axes, signs kept.
    {"IsotropicTakesTheSmallerScale",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapIsotropic);
       m.SetWindowExt(100, 100);
       m.SetViewportExt(400, -200);
     },
     {2, -2, 0, 0}},
    // 0.1 mm at 10 pixels per mm, whatever the extents say; origins still count.
    {"FixedModeOnTheReferenceDevice",
     [](MetafileMapping& m) {
       m.SetMapMode(fw::kMapLoMetric);
       m.SetWindowExt(3, 3);
       m.SetViewportOrg(5, 6);
     },
     {1, -1, 5, 6}},
};

INSTANTIATE_TEST_SUITE_P(Records, RecordedMapping, ::testing::ValuesIn(kRecordedCases),
                         [](const ::testing::TestParamInfo<MappingCase>& info) {
                           return std::string(info.param.name);
                         });

// World transform records: the current transform scales by 2, the record's transform xform
// moves by (10, 5), and the point (1, 1) goes through the result. Left multiply applies xform
// first: 2 * ((1, 1) + (10, 5)) = (22, 12); right multiply applies it after: (2, 2) + (10, 5).
struct WorldCase {
  const char* name;
  uint32_t mode;
  cairo_matrix_t xform;
  double x, y;
};

constexpr cairo_matrix_t kMove{1, 0, 0, 1, 10, 5};

const WorldCase kWorldCases[] = {
    {"Identity", fw::kWorldIdentity, kMove, 1, 1},
    {"LeftMultiply", fw::kWorldLeftMultiply, kMove, 22, 12},
    {"RightMultiply", fw::kWorldRightMultiply, kMove, 12, 7},
    {"Set", fw::kWorldSet, kMove, 11, 6},
    // Refused: the current transform stays.
    {"UnknownMode", 5, kMove, 2, 2},
    {"Singular", fw::kWorldSet, {1, 2, 2, 4, 0, 0}, 2, 2},
    {"NotFinite", fw::kWorldSet, {NAN, 0, 0, 1, 0, 0}, 2, 2},
    // 6e5 alone is usable; times 2 it passes the largest scale, 1e6.
    {"ResultTooLarge", fw::kWorldLeftMultiply, {6e5, 0, 0, 1, 0, 0}, 2, 2},
};

class WorldTransform : public ::testing::TestWithParam<WorldCase> {};

TEST_P(WorldTransform, CombinesByTheMode) {
  const cairo_matrix_t world{2, 0, 0, 2, 0, 0};
  const cairo_matrix_t result =
      fw::ModifiedWorldTransform(world, GetParam().xform, GetParam().mode);
  double x = 1, y = 1;
  cairo_matrix_transform_point(&result, &x, &y);
  EXPECT_DOUBLE_EQ(x, GetParam().x);
  EXPECT_DOUBLE_EQ(y, GetParam().y);
}

INSTANTIATE_TEST_SUITE_P(Records, WorldTransform, ::testing::ValuesIn(kWorldCases),
                         [](const ::testing::TestParamInfo<WorldCase>& info) {
                           return std::string(info.param.name);
                         });

// World first, then the mapping, then the canvas placement: (4, 6) moves by (1, 0) to (5, 6),
// doubles to (10, 12) and lands, halved and moved by (3, 4), at (8, 10). The other order
// would give (7.5, 10).
TEST(LogicalToCanvas, AppliesWorldThenMappingThenPlacement) {
  MetafileMapping mapping = MetafileMapping::AsRecorded(10, 10);
  mapping.SetMapMode(fw::kMapAnisotropic);
  mapping.SetWindowExt(100, 100);
  mapping.SetViewportExt(200, 200);
  const cairo_matrix_t world{1, 0, 0, 1, 1, 0};
  const cairo_matrix_t placement{0.5, 0, 0, 0.5, 3, 4};
  const cairo_matrix_t m = fw::LogicalToCanvasTransform(world, mapping, placement);
  double x = 4, y = 6;
  cairo_matrix_transform_point(&m, &x, &y);
  EXPECT_DOUBLE_EQ(x, 8);
  EXPECT_DOUBLE_EQ(y, 10);
}

// Usable: finite, |determinant| above 1e-12, every factor below 1e6, offsets below 1e9.
// Measurable: 32768 * (|xx| + |xy|) + |x0| below 2^22 = 4194304, and the same for y.
struct RangeCase {
  const char* name;
  cairo_matrix_t m;
  bool usable;
  bool measurable;
};

const RangeCase kRangeCases[] = {
    {"Identity", {1, 0, 0, 1, 0, 0}, true, true},
    // 32768 * 100 = 3276800 is within reach; 32768 * 200 = 6553600 is not.
    {"Scale100", {100, 0, 0, 100, 0, 0}, true, true},
    {"Scale200", {200, 0, 0, 200, 0, 0}, true, false},
    // 32768 + 5e6 is beyond the reach.
    {"FarOffset", {1, 0, 0, 1, 5e6, 0}, true, false},
    {"TurnedOver", {0, 1, 1, 0, -10, 10}, true, true},
    {"Singular", {1, 2, 2, 4, 0, 0}, false, true},
    // Determinant 1e-7 * 1e-6 = 1e-13.
    {"NearlySingular", {1e-7, 0, 0, 1e-6, 0, 0}, false, true},
    {"ScaleTooLarge", {2e6, 0, 0, 1, 0, 0}, false, false},
    {"OffsetTooLarge", {1, 0, 0, 1, 0, 2e9}, false, false},
    {"Infinite", {1, 0, 0, 1, INFINITY, 0}, false, false},
};

class TransformRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TransformRange, IsJudgedByItsLimits) {
  EXPECT_EQ(fw::UsableTransform(GetParam().m), GetParam().usable);
  EXPECT_EQ(fw::MeasurableTransform(GetParam().m), GetParam().measurable);
}

INSTANTIATE_TEST_SUITE_P(Limits, TransformRange, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
