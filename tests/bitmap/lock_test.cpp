/*
 * Tests lock counting. Explicit Lock and Unlock calls each move LockCount by one, and
 * fw::BitmapLock releases its lock when an exception unwinds past it. A packed DIB keeps one lock
 * of its own, which a failed Create drops and a successful Create or CopyFrom restores.
 */
#include <gtest/gtest.h>

#include "bitmap_test_util.h"
#include "core/text_exception.h"

namespace bitmap_test {
namespace {

TEST(BitmapLockTest, LockAndUnlockCount) {
  for (const Kind kind : {Kind::kMem, Kind::kPackedDib}) {
    SCOPED_TRACE(KindName(kind));
    const auto bitmap = MakeBitmap(kind);
    // A packed DIB holds one lock of its own while it has storage.
    const int32_t base = kind == Kind::kPackedDib ? 1 : 0;
    EXPECT_EQ(bitmap->LockCount(), base);
    bitmap->Lock(true, false);
    bitmap->Lock(false, true);
    EXPECT_EQ(bitmap->LockCount(), base + 2);
    bitmap->Unlock();
    EXPECT_EQ(bitmap->LockCount(), base + 1);
    bitmap->Unlock();
    EXPECT_EQ(bitmap->LockCount(), base);
  }
}

TEST(BitmapLockTest, ScopedLockIsReleasedWhenAnExceptionPasses) {
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto bitmap = MakeBitmap(kind);
    const int32_t base = bitmap->LockCount();
    try {
      // Both scoped locks are destroyed as the exception leaves the try block, so the count is
      // back at base in the catch path.
      const fw::BitmapLock outer(*bitmap, true, false);
      const fw::BitmapLock inner(*bitmap, false, true);
      EXPECT_EQ(bitmap->LockCount(), base + 2);
      throw CTextException(7, "failure while locked");
    } catch (const CTextException&) {
    }
    EXPECT_EQ(bitmap->LockCount(), base);
  }
}

TEST(BitmapLockTest, PackedDibHoldsOneLockWhileItHasStorage) {
  CPackedDibBitmap bitmap;
  EXPECT_EQ(bitmap.LockCount(), 1);
  bitmap.Create(5, 3, 1, false);
  EXPECT_EQ(bitmap.LockCount(), 1);
  // The refused Create also removes the bitmap's own lock, so the count drops to 0 until the next
  // successful Create.
  EXPECT_THROW(bitmap.Create(-1, 3, 8, false), CTextException);
  EXPECT_EQ(bitmap.LockCount(), 0);
  bitmap.Create(4, 4, 8, false);
  EXPECT_EQ(bitmap.LockCount(), 1);

  CMemBitmap source;
  source.Create(3, 2, 8, false);
  bitmap.CopyFrom(source, 0);
  EXPECT_EQ(bitmap.LockCount(), 1);
  bitmap.CopyFrom(source, 32);
  EXPECT_EQ(bitmap.LockCount(), 1);
  // Converting the bitmap into itself must also finish with exactly the one lock of its own.
  bitmap.CopyFrom(bitmap, 1);
  EXPECT_EQ(bitmap.LockCount(), 1);
}

}  // namespace
}  // namespace bitmap_test
