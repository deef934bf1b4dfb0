/*
 * Tests the automation layer's VARIANT copy and clear. Strings are duplicated byte for byte,
 * interface pointers gain a reference on copy and lose one on clear, arrays of variants are copied
 * element by element, and by-reference values are copied as pointers without being owned. Each
 * test builds a source by hand, copies it into an initialised destination and clears both, so the
 * count CountingObject::Extra reports must end where it began. Refused type tags give
 * DISP_E_BADVARTYPE and leave both variants untouched, and null arguments give E_INVALIDARG.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "automation/safe_array.h"
#include "automation/unicode.h"
#include "automation/variant.h"
#include "counting_object.h"

namespace {

// Builds a VT_UNKNOWN variant that owns one added reference, so the caller must VariantClear it to
// balance the count.
VARIANT Holding(IUnknown* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = object;
  object->AddRef();
  return v;
}

TEST(VariantCopyTest, StringsAreCopiedWithTheirByteLength) {
  const uint8_t bytes[] = {'a', 0, 0, 0, 'b'};  // odd length, embedded zeros
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  // Five bytes is an odd count that whole UTF-16 units cannot express, so the copy must keep
  // SysStringByteLen rather than the character length.
  source.bstrVal = fw::BstrFromBytes(bytes, sizeof(bytes));
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  ASSERT_EQ(copy.vt, VT_BSTR);
  // A distinct pointer shows the string was duplicated rather than shared.
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  ASSERT_EQ(SysStringByteLen(copy.bstrVal), sizeof(bytes));
  EXPECT_EQ(std::memcmp(copy.bstrVal, bytes, sizeof(bytes)), 0);
  // Each owns its string: freeing both must neither leak nor double free.
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&source), S_OK);

  // Both variants are VT_EMPTY again here; a null BSTR must copy as a null BSTR, not fail.
  source.vt = VT_BSTR;
  source.bstrVal = nullptr;
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_EQ(copy.bstrVal, nullptr);
}

TEST(VariantCopyTest, InterfacesAreAddRefedAndClearReleasesThem) {
  CountingObject object;
  VARIANT source = Holding(&object);
  // Holding added one reference; the copy below adds a second.
  EXPECT_EQ(object.Extra(), 1);
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.punkVal, source.punkVal);
  EXPECT_EQ(object.Extra(), 2);

  VARIANT dispatch;
  VariantInit(&dispatch);
  dispatch.vt = VT_DISPATCH;
  dispatch.pdispVal = &object;
  object.AddRef();
  ASSERT_EQ(VariantCopy(&copy, &dispatch), S_OK);  // releases the copied IUnknown first
  EXPECT_EQ(copy.vt, VT_DISPATCH);
  // After the copy, source holds one reference and dispatch one. The copy released its IUnknown (3
  // to 2) and then added one for the dispatch pointer, back to 3.
  EXPECT_EQ(object.Extra(), 3);

  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&dispatch), S_OK);
  EXPECT_EQ(VariantClear(&source), S_OK);
  // Each of the three clears releases one reference.
  EXPECT_EQ(object.Extra(), 0);
}

TEST(VariantCopyTest, DestinationIsClearedFirst) {
  CountingObject object;
  VARIANT destination = Holding(&object);
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 7;
  // Copying an integer over the interface-holding destination must release that reference first,
  // so the count drops from 1 to 0.
  ASSERT_EQ(VariantCopy(&destination, &number), S_OK);
  EXPECT_EQ(object.Extra(), 0);
  EXPECT_EQ(destination.vt, VT_I4);
  EXPECT_EQ(destination.lVal, 7);

  // Copying onto itself changes nothing.
  VARIANT same = Holding(&object);
  // A self-copy must not clear before copying, so the count stays at 1.
  EXPECT_EQ(VariantCopy(&same, &same), S_OK);
  EXPECT_EQ(object.Extra(), 1);
  VariantClear(&same);
}

TEST(VariantCopyTest, ReferencesAreCopiedAndNotOwned) {
  BSTR text = SysAllocString(u"kept");
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_BSTR;
  reference.pbstrVal = &text;
  VARIANT copy;
  VariantInit(&copy);
  // A by-reference copy only points at caller storage: it keeps the same pointer, and neither
  // clear may free the BSTR.
  ASSERT_EQ(VariantCopy(&copy, &reference), S_OK);
  EXPECT_EQ(copy.vt, VT_BYREF | VT_BSTR);
  EXPECT_EQ(copy.pbstrVal, &text);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&reference), S_OK);
  EXPECT_EQ(fw::Utf8FromBstr(text), "kept");  // a use after free shows under the sanitizer
  SysFreeString(text);
}

TEST(VariantCopyTest, ArraysAreCopiedDeeply) {
  CountingObject object;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_ARRAY | VT_VARIANT;
  // Lower bound 1 with two elements, so the bound check below catches a copy that resets it to
  // zero.
  source.parray = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  ASSERT_NE(source.parray, nullptr);
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_BSTR;
  element.bstrVal = SysAllocString(u"first");
  const LONG one = 1, two = 2;
  ASSERT_EQ(SafeArrayPutElement(source.parray, &one, &element), S_OK);
  // The local element is cleared after each put; the count then stays at 1, the reference held
  // inside the array.
  VariantClear(&element);
  element = Holding(&object);
  ASSERT_EQ(SafeArrayPutElement(source.parray, &two, &element), S_OK);
  VariantClear(&element);
  EXPECT_EQ(object.Extra(), 1);

  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  ASSERT_NE(copy.parray, source.parray);
  EXPECT_EQ(copy.parray->rgsabound[0].lLbound, 1);
  EXPECT_EQ(copy.parray->rgsabound[0].cElements, 2u);
  // The deep copy adds one reference for the interface in the second element.
  EXPECT_EQ(object.Extra(), 2);
  // Both arrays hold their VARIANTs contiguously, so the element data is read through pvData
  // directly.
  const auto* copied = static_cast<const VARIANT*>(copy.parray->pvData);
  const auto* original = static_cast<const VARIANT*>(source.parray->pvData);
  EXPECT_NE(copied[0].bstrVal, original[0].bstrVal);
  EXPECT_EQ(fw::Utf8FromBstr(copied[0].bstrVal), "first");

  EXPECT_EQ(VariantClear(&copy), S_OK);
  // Clearing the copy releases only its own reference; the source array still holds one.
  EXPECT_EQ(object.Extra(), 1);
  EXPECT_EQ(VariantClear(&source), S_OK);
  EXPECT_EQ(object.Extra(), 0);
}

// Tags in the first list are refused by copy and by clear, and odd must keep both its tag and its
// lVal. The second list holds nearby tags that are valid, such as BYREF with VARIANT and ARRAY
// with VARIANT.
TEST(VariantCopyTest, UnknownTypesAreRefused) {
  for (const VARTYPE type :
       {VARTYPE{VT_VARIANT}, VARTYPE{VT_VOID}, VARTYPE{VT_HRESULT}, VARTYPE{VT_USERDEFINED},
        VARTYPE{0x0FFF}, VARTYPE{VT_BYREF}, VARTYPE{VT_ARRAY | VT_NULL}, VARTYPE{0x1000 | VT_I4},
        VARTYPE{0x8000 | VT_I4}}) {
    SCOPED_TRACE("vt " + std::to_string(type));
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = type;
    odd.lVal = 99;
    VARIANT copy;
    VariantInit(&copy);
    EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(odd.vt, type);
    EXPECT_EQ(odd.lVal, 99);
  }
  for (const VARTYPE type : {VARTYPE{VT_BYREF | VT_VARIANT}, VARTYPE{VT_ARRAY | VT_VARIANT},
                             VARTYPE{VT_BYREF | VT_ARRAY | VT_I4}, VARTYPE{VT_ERROR},
                             VARTYPE{VT_I8}, VARTYPE{VT_NULL}}) {
    EXPECT_TRUE(fw::IsValidVariantType(type)) << type;
  }
}

TEST(VariantCopyTest, NullArgumentsAreRejected) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(&v, nullptr), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I4), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&v, nullptr, 0, VT_I4), E_INVALIDARG);
}

}  // namespace
