/*
 * Tests CBitmapOperation's two default routes for every bitmap kind and kind pair. An operation
 * that overrides only RunInto must still run in place, and one that overrides only RunInPlace must
 * still run into another bitmap. Each helper counts its runs, so a test sees the override called
 * exactly once. Results are compared by snapshot against an inverted copy of the original, and
 * running in place must leave the lock count as it was.
 */
#include "bitmap/bitmap_operation.h"

#include <gtest/gtest.h>

#include "bitmap_test_util.h"

namespace bitmap_test {
namespace {

void InvertPixels(CImageBitmap& bitmap) {
  // Only the bytes that hold pixels are inverted. Row padding stays as it was, which the snapshots
  // skip anyway.
  const fw::BitmapLock lock(bitmap, true, true);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (size_t i = 0; i < UsedRowBytes(bitmap); ++i)
      bitmap.Row(y)[i] = static_cast<uint8_t>(~bitmap.Row(y)[i]);
  }
}

Snapshot Inverted(Snapshot snapshot) {
  for (auto& row : snapshot.rows)
    for (uint8_t& byte : row) byte = static_cast<uint8_t>(~byte);
  return snapshot;
}

// Writes an inverted copy; relies on the base class for running in place.
class InvertInto : public CBitmapOperation {
 public:
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override {
    ++runs;
    // The destination takes the source's contents first, so the inversion works on the copy and
    // leaves the source alone.
    destination.CopyFrom(source, 0);
    InvertPixels(destination);
  }
  int runs = 0;
};

// Inverts in place; relies on the base class for running into another bitmap.
class InvertInPlace : public CBitmapOperation {
 public:
  void RunInPlace(CImageBitmap& bitmap) override {
    ++runs;
    InvertPixels(bitmap);
  }
  int runs = 0;
};

TEST(BitmapOperationTest, RunInPlaceGoesThroughRunInto) {
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto bitmap = MakeBitmap(kind, 5, 3, 8, false);
    FillPattern(*bitmap, 21);
    const Snapshot before = TakeSnapshot(*bitmap);
    const int32_t locks = bitmap->LockCount();

    InvertInto operation;
    operation.RunInPlace(*bitmap);
    EXPECT_EQ(operation.runs, 1);
    ExpectSameSnapshot(TakeSnapshot(*bitmap), Inverted(before));
    EXPECT_EQ(bitmap->LockCount(), locks);
  }
}

TEST(BitmapOperationTest, RunIntoGoesThroughRunInPlace) {
  for (const Kind sourceKind : kAllKinds) {
    for (const Kind destinationKind : kAllKinds) {
      SCOPED_TRACE(testing::Message()
                   << KindName(sourceKind) << " -> " << KindName(destinationKind));
      const auto source = MakeBitmap(sourceKind, 9, 2, 1, false);
      FillPattern(*source, 5);
      const Snapshot before = TakeSnapshot(*source);
      const auto destination = MakeBitmap(destinationKind);

      InvertInPlace operation;
      operation.RunInto(*source, *destination);
      EXPECT_EQ(operation.runs, 1);
      // The source must be unchanged, which shows the default RunInto inverted a copy.
      ExpectSameSnapshot(TakeSnapshot(*source), before);
      ExpectSameSnapshot(TakeSnapshot(*destination), Inverted(before));
    }
  }
}

}  // namespace
}  // namespace bitmap_test
