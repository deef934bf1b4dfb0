/*
 * Exercises the SAFEARRAY layer through its public calls: creating one-dimensional vectors,
 * refusing impossible sizes and types, bounds-checked element get and put, the lock count that
 * blocks destruction, and who owns string and interface elements. Each test builds arrays, reads
 * the descriptor fields directly, then destroys them. A leaked string or interface reference then
 * shows up either under the sanitizer or in CountingObject's Extra count. fw::ByteArray is checked
 * as a VT_UI1 vector built from a copy of the caller's bytes.
 */
#include "automation/safe_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "automation/unicode.h"
#include "counting_object.h"

namespace {

// Each element type gets a vector with lower bound -3 and 5 elements. It must report that type's
// element size, the have-vartype flag plus that type's own feature flag, and 5 * size zeroed
// bytes, so VT_R8 gives 40 zero bytes.
TEST(SafeArrayTest, VectorIsDescribedAndZeroed) {
  struct Case {
    VARTYPE type;
    ULONG size;
    uint16_t feature;
  };
  const Case cases[] = {
      {VT_UI1, 1, 0},
      {VT_I2, 2, 0},
      {VT_I4, 4, 0},
      {VT_R8, 8, 0},
      {VT_BSTR, sizeof(BSTR), fw::kFadfBstr},
      {VT_UNKNOWN, sizeof(void*), fw::kFadfUnknown},
      {VT_DISPATCH, sizeof(void*), fw::kFadfDispatch},
      {VT_VARIANT, sizeof(VARIANT), fw::kFadfVariant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("vt " + std::to_string(c.type));
    SAFEARRAY* array = SafeArrayCreateVector(c.type, -3, 5);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->cDims, 1);
    EXPECT_EQ(array->cbElements, c.size);
    EXPECT_EQ(array->cLocks, 0u);
    EXPECT_EQ(array->fFeatures, fw::kFadfHaveVarType | c.feature);
    EXPECT_EQ(array->rgsabound[0].cElements, 5u);
    EXPECT_EQ(array->rgsabound[0].lLbound, -3);
    EXPECT_EQ(fw::SafeArrayElementType(array), c.type);
    ASSERT_NE(array->pvData, nullptr);
    const auto* data = static_cast<const uint8_t*>(array->pvData);
    // ASSERT stops at the first nonzero byte, so a failure names one offset instead of flooding
    // the log.
    for (size_t i = 0; i < 5 * c.size; ++i) ASSERT_EQ(data[i], 0) << "byte " << i;
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  }
}

// The refused sizes work out as follows: 0xFFFFFFFF VARIANTs overflow the byte count, 0x10000000
// doubles are 2^28 * 8 = 2^31 bytes, and bound INT32_MAX with 2 elements needs index INT32_MAX +
// 1, which does not fit a LONG.
TEST(SafeArrayTest, ImpossibleVectorsAreRefused) {
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);  // size overflows
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, 0xFFFFFFFFu), nullptr);      // past the limit
  EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0x10000000u), nullptr);       // 2 GiB of doubles
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, INT32_MAX, 2), nullptr);        // index past LONG
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_BYREF | VT_I4, 0, 1), nullptr);
  // Null data is refused whenever a nonzero length is given.
  EXPECT_EQ(fw::ByteArray(nullptr, 3), nullptr);
  EXPECT_EQ(fw::ByteArray(nullptr, SIZE_MAX), nullptr);

  // With a single element the last index is INT32_MAX itself, so the array is created and that
  // slot is writable.
  SAFEARRAY* last = SafeArrayCreateVector(VT_UI1, INT32_MAX, 1);  // index INT32_MAX is fine
  ASSERT_NE(last, nullptr);
  const LONG index = INT32_MAX;
  const uint8_t value = 7;
  EXPECT_EQ(SafeArrayPutElement(last, &index, &value), S_OK);
  SafeArrayDestroy(last);

  // A zero-element vector is still created, but no index is in range.
  SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
  ASSERT_NE(empty, nullptr);
  const LONG zero = 0;
  EXPECT_EQ(SafeArrayPutElement(empty, &zero, &value), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

// Lower bound 5 with three elements makes 5..7 the valid indices, stored at offsets 0..2, so index
// 6 lands in data[1] as 600.
TEST(SafeArrayTest, ElementAccessIsBoundsChecked) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 5, 3);
  ASSERT_NE(array, nullptr);
  for (const LONG index : {5, 6, 7}) {
    const int32_t value = index * 100;
    EXPECT_EQ(SafeArrayPutElement(array, &index, &value), S_OK) << index;
  }
  // These are just below and just above the range plus both LONG extremes. A refused get must
  // leave the output untouched, which is why value stays 1.
  for (const LONG index : {LONG{4}, LONG{8}, LONG{-5}, LONG{INT32_MIN}, LONG{INT32_MAX}}) {
    int32_t value = 1;
    EXPECT_EQ(SafeArrayPutElement(array, &index, &value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(SafeArrayGetElement(array, &index, &value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(value, 1);
  }
  const int32_t* data = static_cast<const int32_t*>(array->pvData);
  EXPECT_EQ(data[0], 500);
  EXPECT_EQ(data[1], 600);
  EXPECT_EQ(data[2], 700);
  const LONG middle = 6;
  int32_t read = 0;
  EXPECT_EQ(SafeArrayGetElement(array, &middle, &read), S_OK);
  EXPECT_EQ(read, 600);

  // A null array, index pointer or value pointer is rejected before any bounds check.
  EXPECT_EQ(SafeArrayPutElement(nullptr, &middle, &read), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(array, nullptr, &read), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(array, &middle, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(array, &middle, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

// Each SafeArrayAccessData adds one lock and returns pvData. While cLocks is above zero both
// SafeArrayDestroy and VariantClear refuse.
TEST(SafeArrayTest, LockedArrayIsNotDestroyed) {
  SAFEARRAY* array = fw::ByteArray(reinterpret_cast<const uint8_t*>("abc"), 3);
  ASSERT_NE(array, nullptr);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &first), S_OK);
  ASSERT_EQ(SafeArrayAccessData(array, &second), S_OK);
  EXPECT_EQ(first, array->pvData);
  EXPECT_EQ(second, first);
  EXPECT_EQ(array->cLocks, 2u);
  EXPECT_EQ(std::memcmp(first, "abc", 3), 0);
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);

  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_UI1;
  holder.parray = array;
  // The lock error passes through VariantClear and vt stays set, so the holder still owns the
  // array.
  EXPECT_EQ(VariantClear(&holder), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(holder.vt, VT_ARRAY | VT_UI1);

  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  // Unaccessing with no locks left is an error rather than letting the count wrap below zero.
  EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
  // With the locks gone, this clear destroys the array, so nothing may touch `array` afterwards.
  EXPECT_EQ(VariantClear(&holder), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  EXPECT_EQ(SafeArrayAccessData(nullptr, &first), E_INVALIDARG);
}

// For BSTR elements, a put stores a copy of the string and a get hands back a fresh copy that the
// caller frees.
TEST(SafeArrayTest, StringElementsAreCopiedInAndOut) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(array, nullptr);
  BSTR text = SysAllocString(u"frame");
  const LONG zero = 0, one = 1;
  ASSERT_EQ(SafeArrayPutElement(array, &zero, text), S_OK);  // the string itself, not its address
  // Freeing the caller's string right after the put shows the slot holds its own copy.
  SysFreeString(text);
  // Storing the slot's own current string back into it must still leave "frame" readable. The put
  // therefore cannot release the old string before it has copied the new one.
  ASSERT_EQ(SafeArrayPutElement(array, &zero, static_cast<BSTR*>(array->pvData)[0]), S_OK);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(array, &zero, &out), S_OK);
  EXPECT_NE(out, static_cast<BSTR*>(array->pvData)[0]);
  EXPECT_EQ(fw::Utf8FromBstr(out), "frame");
  SysFreeString(out);
  // Slot one was never written; its zero-filled storage reads back as a null BSTR.
  ASSERT_EQ(SafeArrayGetElement(array, &one, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);  // frees "frame"; the sanitizer sees a leak otherwise
}

// The reference counts trace as follows: two puts add 2, a null put into slot one releases 1, a
// get adds 1 for the caller, the caller's Release removes it, and destroy releases the last one.
TEST(SafeArrayTest, InterfaceElementsHoldReferences) {
  CountingObject object;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  ASSERT_NE(array, nullptr);
  const LONG zero = 0, one = 1;
  ASSERT_EQ(SafeArrayPutElement(array, &zero, static_cast<IUnknown*>(&object)), S_OK);
  ASSERT_EQ(SafeArrayPutElement(array, &one, static_cast<IUnknown*>(&object)), S_OK);
  EXPECT_EQ(object.Extra(), 2);
  ASSERT_EQ(SafeArrayPutElement(array, &one, nullptr), S_OK);
  EXPECT_EQ(object.Extra(), 1);
  IUnknown* out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(array, &zero, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.Extra(), 2);
  out->Release();
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(object.Extra(), 0);
}

TEST(SafeArrayTest, ByteArrayCopiesTheBytes) {
  uint8_t bytes[] = {1, 2, 3, 250};
  SAFEARRAY* array = fw::ByteArray(bytes, sizeof(bytes));
  ASSERT_NE(array, nullptr);
  // Changing the source after creation must not reach the array, which proves the bytes were
  // copied.
  bytes[0] = 99;
  EXPECT_EQ(fw::SafeArrayElementType(array), VT_UI1);
  EXPECT_EQ(array->rgsabound[0].lLbound, 0);
  ASSERT_EQ(array->rgsabound[0].cElements, 4u);
  const LONG index = 3;
  uint8_t value = 0;
  EXPECT_EQ(SafeArrayGetElement(array, &index, &value), S_OK);
  EXPECT_EQ(value, 250);
  EXPECT_EQ(static_cast<const uint8_t*>(array->pvData)[0], 1);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);

  // Null data is allowed here only because the length is zero.
  SAFEARRAY* empty = fw::ByteArray(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->rgsabound[0].cElements, 0u);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

}  // namespace
