/*
 * Table-driven checks of VariantChangeType. Each Row pairs a source Value with a target VARTYPE
 * and an expected HRESULT. RunTable builds the source with Make, converts it, compares the result
 * exactly with Holds, and prints both sides with Describe when they differ. Rows cover integer and
 * floating range checks, round-half-to-even, booleans, string parsing and formatting, and empty,
 * null and unsupported pairs. Separate tests cover 64-bit sources, references, in-place
 * conversion, clearing the destination, interface queries counted through CountingObject, and byte
 * arrays sharing bytes with strings.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "automation/safe_array.h"
#include "automation/unicode.h"
#include "automation/variant.h"
#include "counting_object.h"

namespace {

// A value for a table row; Make turns it into a VARIANT the test owns.
struct Value {
  // The defaults produce VT_EMPTY, which is what the unused expected Value of a Fails row holds.
  Value(VARTYPE type = VT_EMPTY, double n = 0, std::u16string t = {})
      : vt(type), number(n), text(std::move(t)) {}
  VARTYPE vt;
  // This one double carries every numeric payload: booleans as -1 or 0 and VT_ERROR as its scode.
  // Text is read only for VT_BSTR.
  double number;
  std::u16string text;
};

Value Empty() {
  return {VT_EMPTY};
}
Value Null() {
  return {VT_NULL};
}
Value I2(int16_t v) {
  return {VT_I2, double(v)};
}
Value I4(int32_t v) {
  return {VT_I4, double(v)};
}
Value UI1(uint8_t v) {
  return {VT_UI1, double(v)};
}
Value R4(float v) {
  return {VT_R4, double(v)};
}
Value R8(double v) {
  return {VT_R8, v};
}
// VARIANT_TRUE is -1, so true is stored as -1.0; Make turns any nonzero number back into
// VARIANT_TRUE.
Value Bool(bool v) {
  return {VT_BOOL, v ? -1.0 : 0.0};
}
Value Str(std::u16string v) {
  return {VT_BSTR, 0, std::move(v)};
}
Value Error() {
  return {VT_ERROR, double(DISP_E_PARAMNOTFOUND)};
}

// Only the member that matches vt is written; VT_EMPTY, VT_NULL and any other type keep the zeroed
// VariantInit state. The BSTR is allocated with an explicit length so embedded NULs survive. The
// caller owns the result and must VariantClear it.
VARIANT Make(const Value& value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = value.vt;
  switch (value.vt) {
    case VT_I2:
      v.iVal = static_cast<int16_t>(value.number);
      break;
    case VT_I4:
      v.lVal = static_cast<int32_t>(value.number);
      break;
    case VT_ERROR:
      v.scode = static_cast<HRESULT>(value.number);
      break;
    case VT_UI1:
      v.bVal = static_cast<uint8_t>(value.number);
      break;
    case VT_R4:
      v.fltVal = static_cast<float>(value.number);
      break;
    case VT_R8:
      v.dblVal = value.number;
      break;
    case VT_BOOL:
      v.boolVal = value.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR:
      v.bstrVal = SysAllocStringLen(value.text.data(), static_cast<uint32_t>(value.text.size()));
      break;
    default:
      break;
  }
  return v;
}

std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_NULL:
      return "NULL";
    case VT_I2:
      return "I2 " + std::to_string(v.iVal);
    case VT_I4:
      return "I4 " + std::to_string(v.lVal);
    case VT_UI1:
      return "UI1 " + std::to_string(v.bVal);
    case VT_R4:
      return "R4 " + std::to_string(v.fltVal);
    case VT_R8:
      // Doubles go through fw::FormatNumber with 17 rather than std::to_string, whose fixed six
      // decimals could print two different values the same way.
      return "R8 " + fw::FormatNumber(v.dblVal, 17);
    case VT_BOOL:
      return "BOOL " + std::to_string(v.boolVal);
    case VT_BSTR:
      return "BSTR \"" + fw::Utf8FromBstr(v.bstrVal) + "\"";
    default:
      return "vt " + std::to_string(v.vt);
  }
}

// Checks type and value exactly; a converted BSTR must have exactly the expected units.
::testing::AssertionResult Holds(const VARIANT& actual, const Value& expected) {
  // Builds the expected VARIANT and compares only the member matching vt. Types that carry no
  // value, such as EMPTY and NULL, match on vt alone.
  const VARIANT wanted = Make(expected);
  bool same = actual.vt == wanted.vt;
  if (same) {
    switch (actual.vt) {
      case VT_I2:
        same = actual.iVal == wanted.iVal;
        break;
      case VT_I4:
        same = actual.lVal == wanted.lVal;
        break;
      case VT_UI1:
        same = actual.bVal == wanted.bVal;
        break;
      case VT_R4:
        same = actual.fltVal == wanted.fltVal;
        break;
      case VT_R8:
        same = actual.dblVal == wanted.dblVal;
        break;
      case VT_BOOL:
        same = actual.boolVal == wanted.boolVal;
        break;
      case VT_BSTR:
        // The comparison uses SysStringLen, so an embedded NUL or an extra trailing unit counts as
        // a mismatch.
        same = std::u16string(actual.bstrVal, SysStringLen(actual.bstrVal)) == expected.text;
        break;
      default:
        break;
    }
  }
  // The expected text is captured before the clear, because Describe reads wanted.bstrVal and
  // VariantClear frees it.
  const std::string wantedText = Describe(wanted);
  // wanted is const, so it is cleared through a copy; this frees the BSTR Make allocated.
  VARIANT scratch = wanted;
  VariantClear(&scratch);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << Describe(actual) << ", want " << wantedText;
}

struct Row {
  Value source;
  VARTYPE target;
  HRESULT hr;  // S_OK: expect `expected`; a failure: expect VT_EMPTY
  Value expected;
};

Row Ok(Value source, VARTYPE target, Value expected) {
  return {std::move(source), target, S_OK, std::move(expected)};
}
Row Fails(Value source, VARTYPE target, HRESULT hr) {
  return {std::move(source), target, hr, {}};
}

// Each row runs with a fresh source and an initialised result. A failing row must leave the result
// VT_EMPTY, and every row must leave the source exactly as Make built it.
void RunTable(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    VARIANT source = Make(row.source);
    SCOPED_TRACE(Describe(source) + " -> vt " + std::to_string(row.target));
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(VariantChangeType(&result, &source, 0, row.target), row.hr);
    if (row.hr == S_OK) {
      EXPECT_TRUE(Holds(result, row.expected));
    } else {
      EXPECT_EQ(result.vt, VT_EMPTY);
    }
    // The source is never touched.
    EXPECT_TRUE(Holds(source, row.source));
    VariantClear(&result);
    VariantClear(&source);
  }
}

// These sit on the range edges: I2 holds -32768..32767 and UI1 holds 0..255. A negative value into
// UI1 overflows instead of wrapping, and 1e300 is beyond the largest float.
TEST(ChangeTypeTest, NumbersConvertWithRangeChecks) {
  RunTable({
      Ok(I2(-7), VT_I4, I4(-7)),
      Ok(I4(32767), VT_I2, I2(32767)),
      Ok(I4(-32768), VT_I2, I2(-32768)),
      Fails(I4(40000), VT_I2, DISP_E_OVERFLOW),
      Fails(I4(-32769), VT_I2, DISP_E_OVERFLOW),
      Ok(I4(255), VT_UI1, UI1(255)),
      Fails(I4(256), VT_UI1, DISP_E_OVERFLOW),
      Fails(I2(-1), VT_UI1, DISP_E_OVERFLOW),
      Ok(UI1(200), VT_I2, I2(200)),
      Ok(I4(-123456), VT_R8, R8(-123456)),
      Ok(R8(0.25), VT_R4, R4(0.25f)),
      Fails(R8(1e300), VT_R4, DISP_E_OVERFLOW),
      Ok(R4(1.5f), VT_R8, R8(1.5)),
      Fails(R8(3e9), VT_I4, DISP_E_OVERFLOW),
      Fails(R8(-1e300), VT_I2, DISP_E_OVERFLOW),
  });
}

// A 64-bit integer (what a client passes for a number beyond 32 bits) converts by value too.
TEST(ChangeTypeTest, SixtyFourBitIntegersConvertWithRangeChecks) {
  struct Case {
    int64_t value;
    VARTYPE target;
    HRESULT hr;
    double expected;
  };
  // The source VARIANT is built by hand because Make has no VT_I8 case. 2147483648 is one past
  // INT32_MAX, and both 2^40 and 2^52 are exact in a double.
  const Case cases[] = {
      {-7, VT_I2, S_OK, -7},
      {2147483647, VT_I4, S_OK, 2147483647},
      {2147483648LL, VT_I4, DISP_E_OVERFLOW, 0},
      {int64_t{1} << 40, VT_I2, DISP_E_OVERFLOW, 0},
      {int64_t{1} << 40, VT_R8, S_OK, 1099511627776.0},
      {-(int64_t{1} << 52), VT_R8, S_OK, -4503599627370496.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " -> vt " + std::to_string(c.target));
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_I8;
    source.llVal = c.value;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(VariantChangeType(&result, &source, 0, c.target), c.hr);
    if (c.hr != S_OK) {
      EXPECT_EQ(result.vt, VT_EMPTY);
      continue;
    }
    EXPECT_EQ(result.vt, c.target);
    // Every expected value fits a double exactly, so reading the target's member into a double
    // keeps the comparison exact.
    const double got = c.target == VT_I2   ? result.iVal
                       : c.target == VT_I4 ? result.lVal
                                           : result.dblVal;
    EXPECT_EQ(got, c.expected);
  }
}

// Ties go to the even neighbour (79.5 -> 80, 78.5 -> 78, -2.5 -> -2), and the range check applies
// after rounding. So 32767.5 becomes 32768 and overflows, while -32768.5 becomes -32768 and fits.
// -0.5 rounds to zero and fits UI1.
TEST(ChangeTypeTest, DoublesRoundHalfToEven) {
  RunTable({
      Ok(R8(79.5), VT_I4, I4(80)),
      Ok(R8(78.5), VT_I4, I4(78)),
      Ok(R8(-2.5), VT_I4, I4(-2)),
      Ok(R8(-3.5), VT_I4, I4(-4)),
      Ok(R8(0.5), VT_I2, I2(0)),
      Ok(R8(1.5), VT_UI1, UI1(2)),
      Ok(R8(2.4999), VT_I4, I4(2)),
      Ok(R8(2.5001), VT_I4, I4(3)),
      Ok(R8(-0.5), VT_UI1, UI1(0)),
      Ok(R4(254.5f), VT_UI1, UI1(254)),
      Ok(R8(32766.5), VT_I2, I2(32766)),
      Fails(R8(32767.5), VT_I2, DISP_E_OVERFLOW),  // rounds to 32768
      Ok(R8(-32768.5), VT_I2, I2(-32768)),
      Fails(R8(2147483647.5), VT_I4, DISP_E_OVERFLOW),
      Ok(R8(-2147483648.5), VT_I4, I4(INT32_MIN)),
      Fails(R8(255.5), VT_UI1, DISP_E_OVERFLOW),
  });
}

// True is -1, so as UI1 it becomes 255. Any nonzero value, even 0.25, becomes true.
TEST(ChangeTypeTest, BooleansAndNumbers) {
  RunTable({
      Ok(Bool(true), VT_I2, I2(-1)),
      Ok(Bool(true), VT_I4, I4(-1)),
      Ok(Bool(true), VT_R8, R8(-1)),
      Ok(Bool(false), VT_I4, I4(0)),
      Ok(Bool(true), VT_UI1, UI1(255)),
      Ok(I4(5), VT_BOOL, Bool(true)),
      Ok(I2(-1), VT_BOOL, Bool(true)),
      Ok(R8(0.25), VT_BOOL, Bool(true)),
      Ok(UI1(0), VT_BOOL, Bool(false)),
      Ok(R8(0.0), VT_BOOL, Bool(false)),
  });
}

// Surrounding whitespace, a leading sign, an exponent and a leading or trailing point are all
// accepted. The parsed value then rounds half-to-even ("2.5" -> 2, "3.5" -> 4). Underflow to 0
// succeeds but 1e400 overflows. Hex, inf, nan, a comma decimal, non-ASCII digits and an embedded
// NUL all fail as type mismatches.
TEST(ChangeTypeTest, StringsToNumbers) {
  RunTable({
      Ok(Str(u"80"), VT_I4, I4(80)),
      Ok(Str(u"  80\t"), VT_I2, I2(80)),
      Ok(Str(u"+7"), VT_UI1, UI1(7)),
      Ok(Str(u"1e2"), VT_I4, I4(100)),
      Ok(Str(u"-1.5E+1"), VT_R8, R8(-15)),
      Ok(Str(u".5"), VT_R8, R8(0.5)),
      Ok(Str(u"2."), VT_R8, R8(2)),
      Ok(Str(u"2.5"), VT_I4, I4(2)),
      Ok(Str(u"3.5"), VT_I4, I4(4)),
      Ok(Str(u"125e-3"), VT_R4, R4(0.125f)),
      Ok(Str(u"1e-400"), VT_R8, R8(0)),
      Fails(Str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH),
      Fails(Str(u""), VT_I4, DISP_E_TYPEMISMATCH),
      Fails(Str(u"   "), VT_R8, DISP_E_TYPEMISMATCH),
      Fails(Str(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH),
      Fails(Str(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH),
      Fails(Str(u"1e"), VT_R8, DISP_E_TYPEMISMATCH),
      Fails(Str(u"."), VT_R8, DISP_E_TYPEMISMATCH),
      Fails(Str(u"--1"), VT_I4, DISP_E_TYPEMISMATCH),
      Fails(Str(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH),
      Fails(Str(u"inf"), VT_R8, DISP_E_TYPEMISMATCH),
      Fails(Str(u"nan"), VT_R8, DISP_E_TYPEMISMATCH),
      Fails(Str(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH),
      Fails(Str(u"\u0661"), VT_I4, DISP_E_TYPEMISMATCH),  // Arabic-Indic digit one
      Fails(Str(std::u16string(u"1\0"
                               u"2",
                               3)),
            VT_I4, DISP_E_TYPEMISMATCH),
      Fails(Str(u"40000"), VT_I2, DISP_E_OVERFLOW),
      Fails(Str(u"256"), VT_UI1, DISP_E_OVERFLOW),
      Fails(Str(u"-1"), VT_UI1, DISP_E_OVERFLOW),
      Fails(Str(u"2147483648"), VT_I4, DISP_E_OVERFLOW),
      Fails(Str(u"1e400"), VT_R8, DISP_E_OVERFLOW),
      Fails(Str(u"1e39"), VT_R4, DISP_E_OVERFLOW),
  });
}

// "true" and "false" match in any letter case. Anything else is read as a number, nonzero meaning
// true, and other words fail.
TEST(ChangeTypeTest, StringsToBool) {
  RunTable({
      Ok(Str(u"True"), VT_BOOL, Bool(true)),
      Ok(Str(u"false"), VT_BOOL, Bool(false)),
      Ok(Str(u"tRuE"), VT_BOOL, Bool(true)),
      Ok(Str(u"FALSE"), VT_BOOL, Bool(false)),
      Ok(Str(u"0"), VT_BOOL, Bool(false)),
      Ok(Str(u"-2"), VT_BOOL, Bool(true)),
      Ok(Str(u"0.0"), VT_BOOL, Bool(false)),
      Ok(Str(u"0.1"), VT_BOOL, Bool(true)),
      Fails(Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH),
      Fails(Str(u"Truth"), VT_BOOL, DISP_E_TYPEMISMATCH),
      Fails(Str(u""), VT_BOOL, DISP_E_TYPEMISMATCH),
  });
}

// Doubles print with 15 significant digits and trailing zeros dropped (1/3 -> fifteen 3s). From
// 1e15 up and at 1e-5 the output switches to exponent form with at least two exponent digits,
// while 1e14 and 0.0001 stay plain. Booleans print as True or False.
TEST(ChangeTypeTest, ValuesToStrings) {
  RunTable({
      Ok(I4(-42), VT_BSTR, Str(u"-42")),
      Ok(I2(7), VT_BSTR, Str(u"7")),
      Ok(UI1(255), VT_BSTR, Str(u"255")),
      Ok(I4(INT32_MIN), VT_BSTR, Str(u"-2147483648")),
      Ok(R8(0.5), VT_BSTR, Str(u"0.5")),
      Ok(R8(100.0), VT_BSTR, Str(u"100")),
      Ok(R8(1e21), VT_BSTR, Str(u"1E+21")),
      Ok(R8(-2.5), VT_BSTR, Str(u"-2.5")),
      Ok(R8(0.1), VT_BSTR, Str(u"0.1")),
      Ok(R8(1.0 / 3.0), VT_BSTR, Str(u"0.333333333333333")),
      Ok(R8(2.0 / 3.0), VT_BSTR, Str(u"0.666666666666667")),
      Ok(R8(123456789012345678.0), VT_BSTR, Str(u"1.23456789012346E+17")),
      Ok(R8(1e14), VT_BSTR, Str(u"100000000000000")),
      Ok(R8(1e15), VT_BSTR, Str(u"1E+15")),
      Ok(R8(0.0001), VT_BSTR, Str(u"0.0001")),
      Ok(R8(1e-5), VT_BSTR, Str(u"1E-05")),
      Ok(R8(0.0), VT_BSTR, Str(u"0")),
      Ok(R4(0.1f), VT_BSTR, Str(u"0.1")),  // 7 significant digits for singles
      Ok(Bool(true), VT_BSTR, Str(u"True")),
      Ok(Bool(false), VT_BSTR, Str(u"False")),
  });
}

// EMPTY becomes zero, an empty string or false. NULL converts only to NULL or EMPTY. Any value
// converts to EMPTY. Interface, error, I8, by-reference and array targets are refused from these
// sources.
TEST(ChangeTypeTest, EmptyNullAndUnsupportedPairs) {
  RunTable({
      Ok(Empty(), VT_I4, I4(0)),
      Ok(Empty(), VT_R8, R8(0)),
      Ok(Empty(), VT_BSTR, Str(u"")),
      Ok(Empty(), VT_BOOL, Bool(false)),
      Ok(Null(), VT_NULL, Null()),
      Ok(Null(), VT_EMPTY, Empty()),
      Ok(I4(3), VT_EMPTY, Empty()),
      Fails(Null(), VT_I4, DISP_E_TYPEMISMATCH),
      Fails(Null(), VT_BSTR, DISP_E_TYPEMISMATCH),
      Fails(Null(), VT_BOOL, DISP_E_TYPEMISMATCH),
      Fails(Empty(), VT_NULL, DISP_E_TYPEMISMATCH),
      Fails(Empty(), VT_DISPATCH, DISP_E_TYPEMISMATCH),
      Fails(I4(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH),
      Fails(Str(u"x"), VT_DISPATCH, DISP_E_TYPEMISMATCH),
      Fails(I4(1), VT_ERROR, DISP_E_TYPEMISMATCH),
      Fails(I4(1), VT_I8, DISP_E_TYPEMISMATCH),
      Fails(I4(1), VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH),
      Fails(I4(1), VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH),
      Fails(Error(), VT_I4, DISP_E_TYPEMISMATCH),
  });
}

TEST(ChangeTypeTest, ReferencesAreReadThrough) {
  int16_t shortValue = 40;
  double doubleValue = 2.5;
  VARIANT_BOOL boolValue = VARIANT_TRUE;
  uint8_t byteValue = 9;
  BSTR text = SysAllocString(u"12");
  BSTR* textReference = &text;
  VARIANT inner = Make(Str(u"True"));

  struct Case {
    VARTYPE vt;
    void* reference;
    VARTYPE target;
    Value expected;
  };
  // Each by-reference source is read through its pointer. VT_BYREF | VT_VARIANT reaches the inner
  // BSTR "True" before converting to bool.
  const Case cases[] = {
      {VT_BYREF | VT_I2, &shortValue, VT_I4, I4(40)},
      {VT_BYREF | VT_R8, &doubleValue, VT_I2, I2(2)},
      {VT_BYREF | VT_BOOL, &boolValue, VT_BSTR, Str(u"True")},
      {VT_BYREF | VT_UI1, &byteValue, VT_R8, R8(9)},
      {VT_BYREF | VT_BSTR, textReference, VT_I4, I4(12)},
      {VT_BYREF | VT_VARIANT, &inner, VT_BOOL, Bool(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("vt " + std::to_string(c.vt));
    VARIANT source;
    VariantInit(&source);
    source.vt = c.vt;
    source.byref = c.reference;
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(VariantChangeType(&result, &source, 0, c.target), S_OK);
    EXPECT_TRUE(Holds(result, c.expected));
    VariantClear(&result);
    // Clearing a reference leaves the referenced value alone.
    EXPECT_EQ(VariantClear(&source), S_OK);
  }
  // Neither the conversions nor clearing the by-reference sources changed the referenced values or
  // freed text.
  EXPECT_EQ(shortValue, 40);
  EXPECT_EQ(text, *textReference);
  EXPECT_EQ(fw::Utf8FromBstr(text), "12");
  EXPECT_TRUE(Holds(inner, Str(u"True")));

  // Converting to the same reference type copies the reference, not the value.
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BYREF | VT_I2;
  source.piVal = &shortValue;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantChangeType(&copy, &source, 0, VT_BYREF | VT_I2), S_OK);
  EXPECT_EQ(copy.vt, VT_BYREF | VT_I2);
  EXPECT_EQ(copy.piVal, &shortValue);

  // A null reference pointer fails with E_POINTER. copy is cleared even so, which is harmless
  // because it held only a borrowed pointer.
  source.piVal = nullptr;
  EXPECT_EQ(VariantChangeType(&copy, &source, 0, VT_I4), E_POINTER);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  SysFreeString(text);
  VariantClear(&inner);
}

// The same VARIANT serves as source and destination: I4 becomes BSTR and then R8. A failing
// in-place conversion leaves the string intact, and BSTR to BSTR in place succeeds.
TEST(ChangeTypeTest, InPlaceConversion) {
  VARIANT v = Make(I4(80));
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_TRUE(Holds(v, Str(u"80")));
  // The string is freed by the conversion (the sanitizer build sees a leak otherwise).
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_R8), S_OK);
  EXPECT_TRUE(Holds(v, R8(80)));

  // A failure leaves the value as it was.
  VARIANT text = Make(Str(u"abc"));
  EXPECT_EQ(VariantChangeType(&text, &text, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(Holds(text, Str(u"abc")));
  ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_BSTR), S_OK);
  EXPECT_TRUE(Holds(text, Str(u"abc")));
  VariantClear(&text);

  // In place on a reference replaces the reference; the referenced value stays.
  int16_t referenced = 5;
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_I2;
  reference.piVal = &referenced;
  // Only the reference is replaced, by a new string "5"; referenced stays 5.
  ASSERT_EQ(VariantChangeType(&reference, &reference, 0, VT_BSTR), S_OK);
  EXPECT_TRUE(Holds(reference, Str(u"5")));
  EXPECT_EQ(referenced, 5);
  VariantClear(&reference);
}

// The manual AddRef gives destination one owned reference. Even though the conversion fails, the
// destination is cleared and that reference released, bringing Extra to 0.
TEST(ChangeTypeTest, DestinationIsClearedEvenOnFailure) {
  CountingObject object;
  VARIANT destination;
  VariantInit(&destination);
  destination.vt = VT_UNKNOWN;
  destination.punkVal = &object;
  object.AddRef();
  VARIANT source = Make(Str(u"abc"));
  EXPECT_EQ(VariantChangeType(&destination, &source, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(destination.vt, VT_EMPTY);
  EXPECT_EQ(object.Extra(), 0);

  VARIANT holder = Make(Str(u"old"));
  // The old string in holder is freed and replaced by a separate copy of source's string.
  ASSERT_EQ(VariantChangeType(&holder, &source, 0, VT_BSTR), S_OK);
  EXPECT_TRUE(Holds(holder, Str(u"abc")));
  EXPECT_NE(holder.bstrVal, source.bstrVal);
  VariantClear(&holder);
  VariantClear(&source);
}

// CountingObject(true) answers the IDispatch query and CountingObject(false) does not. Unknown to
// Dispatch adds a reference through the query and the way back adds another; clearing both returns
// Extra to 0.
TEST(ChangeTypeTest, InterfacesConvertThroughQueryInterface) {
  CountingObject dual(true);
  CountingObject plain(false);
  {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    // source borrows &dual without AddRef, so it is never cleared.
    source.punkVal = &dual;
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(VariantChangeType(&result, &source, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, static_cast<IDispatch*>(&dual));
    EXPECT_EQ(dual.Extra(), 1);
    VARIANT back;
    VariantInit(&back);
    ASSERT_EQ(VariantChangeType(&back, &result, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(back.vt, VT_UNKNOWN);
    EXPECT_EQ(dual.Extra(), 2);
    VariantClear(&back);
    VariantClear(&result);
    EXPECT_EQ(dual.Extra(), 0);

    source.punkVal = &plain;
    // A failed query leaks no reference, and a plain interface converts to neither BSTR nor I4.
    EXPECT_EQ(VariantChangeType(&result, &source, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_EQ(plain.Extra(), 0);
    EXPECT_EQ(VariantChangeType(&result, &source, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&result, &source, 0, VT_I4), DISP_E_TYPEMISMATCH);

    source.punkVal = nullptr;  // Nothing converts to Nothing
    ASSERT_EQ(VariantChangeType(&result, &source, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, nullptr);
  }
  EXPECT_EQ(dual.Extra(), 0);
  EXPECT_EQ(plain.Extra(), 0);
}

// A VT_UI1 array and a BSTR convert both ways by raw bytes. Five bytes give a BSTR with byte
// length 5, even though that is not a whole number of UTF-16 units.
TEST(ChangeTypeTest, ByteArraysAndStringsShareTheirBytes) {
  const uint8_t bytes[] = {'H', 0, 'i', 0, 0xFF};
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = fw::ByteArray(bytes, sizeof(bytes));
  ASSERT_NE(array.parray, nullptr);

  VARIANT text;
  VariantInit(&text);
  ASSERT_EQ(VariantChangeType(&text, &array, 0, VT_BSTR), S_OK);
  ASSERT_EQ(text.vt, VT_BSTR);
  ASSERT_EQ(SysStringByteLen(text.bstrVal), sizeof(bytes));
  EXPECT_EQ(std::memcmp(text.bstrVal, bytes, sizeof(bytes)), 0);

  VARIANT back;
  VariantInit(&back);
  ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_ARRAY | VT_UI1), S_OK);
  ASSERT_EQ(back.vt, VT_ARRAY | VT_UI1);
  ASSERT_EQ(back.parray->rgsabound[0].cElements, sizeof(bytes));
  EXPECT_EQ(std::memcmp(back.parray->pvData, bytes, sizeof(bytes)), 0);

  VARIANT copy;
  VariantInit(&copy);
  // Array to array makes a new array holding the same bytes.
  ASSERT_EQ(VariantChangeType(&copy, &array, 0, VT_ARRAY | VT_UI1), S_OK);
  EXPECT_NE(copy.parray, array.parray);
  EXPECT_EQ(std::memcmp(copy.parray->pvData, bytes, sizeof(bytes)), 0);
  // back is cleared by this failed call, so the VariantClear below it is still correct.
  EXPECT_EQ(VariantChangeType(&back, &array, 0, VT_I4), DISP_E_TYPEMISMATCH);

  VariantClear(&copy);
  VariantClear(&back);
  VariantClear(&text);
  VariantClear(&array);
}

TEST(ChangeTypeTest, RoundHalfEvenAtTheEdges) {
  struct Case {
    double value, rounded;
  };
  // -0.5 gives -0, which compares equal to 0. 1e300 has no fraction to round. 4503599627370495.5
  // is 2^52 - 0.5, exact in a double, and ties up to the even 2^52. 0.49999999999999994 must give
  // 0, whereas floor(x + 0.5) would give 1 because that sum rounds to 1.0.
  const Case cases[] = {{0.5, 0},
                        {1.5, 2},
                        {2.5, 2},
                        {-0.5, -0},
                        {-1.5, -2},
                        {-2.5, -2},
                        {1e300, 1e300},
                        {4503599627370495.5, 4503599627370496},
                        {0.49999999999999994, 0}};
  for (const Case& c : cases) EXPECT_EQ(fw::RoundHalfEven(c.value), c.rounded) << c.value;
}

}  // namespace
