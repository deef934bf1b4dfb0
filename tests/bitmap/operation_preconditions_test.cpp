// The checks the operations share: each operation still names itself in the depth failure, with
// the texts callers have always seen, and a source that is also the destination is read from a
// copy.
#include "bitmap/operation_preconditions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bitmap/blend_operation.h"
#include "bitmap/fast_resize_operation.h"
#include "bitmap/flip_operation.h"
#include "bitmap/mem_bitmap.h"
#include "bitmap/palette_reducer.h"
#include "bitmap/resize_operation.h"
#include "bitmap/rotate_operation.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"

namespace bitmap_test {
namespace {

// The depth check must throw a CTextException carrying ERR_UNSUPPORTED_FORMAT and also record that
// code and the exact text as the last error; each call sits in a lambda so that one loop can check
// all three.
TEST(OperationPreconditionsTest, DepthFailuresNameTheOperation) {
  CMemBitmap grey;
  grey.Create(3, 2, 8, false);
  CMemBitmap colour;
  colour.Create(3, 2, 32, false);
  CMemBitmap destination;
  struct Case {
    const char* text;
    std::function<void()> run;
  };
  // The blend texts list the depths in argument order, so swapping the 32-bit and 8-bit bitmaps
  // changes the message.
  const Case cases[] = {
      {"Resizing needs 32 bits per pixel, not 8.",
       [&] { CResizeOperation(2, 2).RunInto(grey, destination); }},
      {"Resizing needs 32 bits per pixel, not 8.",
       [&] { CFastResizeOperation(2, 2, 0.5).RunInto(grey, destination); }},
      {"Mirroring needs 32 bits per pixel, not 8.",
       [&] { CFlipOperation(true, false).RunInto(grey, destination); }},
      {"Rotation needs 32 bits per pixel, not 8.",
       [&] { CRotateOperation(1.0, 0).RunInto(grey, destination); }},
      {"Palette reduction needs 32 bits per pixel, not 8.",
       [&] { CPaletteReducer(0, 0).Reduce(grey, destination); }},
      {"Blending needs 32 bits per pixel, not 32 and 8.",
       [&] { CBlendOperation(0, 0, 255).Blend(colour, grey); }},
      {"Blending needs 32 bits per pixel, not 8 and 32.",
       [&] { CBlendOperation(0, 0, 255).Blend(grey, colour); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared first, so a text left by an earlier case cannot satisfy the last-error checks.
    ClearLastError();
    try {
      c.run();
      // Reached only when the call returns normally; an exception of any other type leaves the
      // test and fails it.
      ADD_FAILURE() << "no exception";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
      EXPECT_EQ(LastError().code, ERR_UNSUPPORTED_FORMAT);
      EXPECT_STREQ(LastError().text, c.text);
    }
  }
}

// Passing one bitmap as both arguments must make RanFromCopy return true and call back with a
// separate bitmap that still holds both pixels; with two different bitmaps it returns false and
// never calls back.
TEST(OperationPreconditionsTest, SameBitmapIsReadFromACopy) {
  CMemBitmap picture;
  picture.Create(2, 1, 32, false);
  picture.SetPixel(0, 0, 0x11223344);
  picture.SetPixel(1, 0, 0x55667788);
  const CImageBitmap* seen = nullptr;
  uint32_t first = 0, second = 0;
  // The copy's address is kept to show that it is not the bitmap passed in.
  EXPECT_TRUE(fw::RanFromCopy(picture, picture, [&](const CImageBitmap& copy) {
    seen = &copy;
    first = copy.GetPixel(0, 0);
    second = copy.GetPixel(1, 0);
  }));
  EXPECT_NE(seen, nullptr);
  EXPECT_NE(seen, &picture);
  EXPECT_EQ(first, 0x11223344u);
  EXPECT_EQ(second, 0x55667788u);

  CMemBitmap other;
  bool ran = false;
  EXPECT_FALSE(fw::RanFromCopy(picture, other, [&](const CImageBitmap&) { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace bitmap_test
