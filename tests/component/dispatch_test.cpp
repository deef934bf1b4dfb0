/*
 * Exercises the Framewright object's IDispatch side: name lookup, argument conversion and its
 * errors, typed property gets, exception reporting, the time limit reached by name, the type
 * information's layout, and LoadThumbnail called by name. Each test gets a fresh object from SetUp
 * and releases it in TearDown. Most tests call registerServer first, because name lookup fails
 * with TYPE_E_LIBNOTREGISTERED until the type library is registered, while vtable calls work
 * either way. Call turns an argument list in natural order into the reversed DISPPARAMS that
 * Invoke expects.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "module_client.h"

namespace {

// Fixture that owns one IFramewright per test on top of the module fixture; fw stays null if
// creation fails, which TearDown allows for.
class DispatchTest : public fwtest::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    fw = CreateFramewright();
    ASSERT_NE(fw, nullptr);
  }
  void TearDown() override {
    if (fw != nullptr) fw->Release();
    ModuleTest::TearDown();
  }

  // Looks up a single name with GUID_NULL and locale 0; the BSTR is freed only after GetIDsOfNames
  // returns, and id is left as the call wrote it, including DISPID_UNKNOWN on failure.
  HRESULT IdOf(const char* name, DISPID& id) {
    BSTR wide = Wide(name);
    OLECHAR* names[] = {wide};
    const HRESULT hr = fw->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    m.sysFreeString(wide);
    return hr;
  }

  // Invokes with the arguments given in natural order (they are passed last first).
  HRESULT Call(DISPID id, uint16_t flags, std::vector<VARIANT> args, VARIANT* result = nullptr,
               uint32_t* argumentError = nullptr, EXCEPINFO* exception = nullptr) {
    // DISPPARAMS holds arguments last first, so {a, b} becomes rgvarg[0] = b and rgvarg[1] = a;
    // argumentError indices count in this reversed order.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    // A property put must name its one value with DISPID_PROPERTYPUT; `put` only has to outlive
    // the Invoke call below.
    DISPPARAMS params{reversed.data(), (flags & DISPATCH_PROPERTYPUT) ? &put : nullptr,
                      static_cast<uint32_t>(reversed.size()),
                      (flags & DISPATCH_PROPERTYPUT) ? 1u : 0u};
    // Invoke takes the exception before the argument error index, the reverse of Call's own
    // parameter order.
    return fw->Invoke(id, GUID_NULL, 0, flags, &params, result, exception, argumentError);
  }

  IFramewright* fw = nullptr;
};

// Both helpers zero the whole VARIANT before setting the tag and value.
VARIANT I4(int32_t v) {
  VARIANT x{};
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT R8(double v) {
  VARIANT x{};
  x.vt = VT_R8;
  x.dblVal = v;
  return x;
}

// Without registration, lookup by name is refused while the vtable getter still answers.
TEST_F(DispatchTest, UnregisteredLibraryRefusesDispatchButNotTheVtable) {
  DISPID id = 0;
  EXPECT_EQ(IdOf("Quality", id), TYPE_E_LIBNOTREGISTERED);
  int16_t quality = 0;
  EXPECT_EQ(fw->get_Quality(&quality), S_FALSE);
}

TEST_F(DispatchTest, NamesAreCaseInsensitive) {
  ASSERT_EQ(m.registerServer(), S_OK);
  struct Case {
    const char* name;
    DISPID id;
  } cases[] = {
      {"LoadFromFile", 1},
      {"quality", 4},
      {"FONTNAME", 23},
      {"Flip", 33},
      {"DirectXInstalled", 36},
      {"loadthumbnail", 37},
      {"timelimit", 38},
      {"SaveToFileAsPng", 39},
      {"savetofileaswebp", 40},
      {"SAVETOFILEASAVIF", 41},
      {"SaveToASPDocumentAs", 42},
  };
  for (const Case& c : cases) {
    DISPID id = 0;
    EXPECT_EQ(IdOf(c.name, id), S_OK) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  DISPID id = 0;
  EXPECT_EQ(IdOf("NoSuchMember", id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // Parameter names follow the member name.
  BSTR names[] = {Wide("Crop"), Wide("y2"), Wide("x1")};
  DISPID ids[3] = {};
  EXPECT_EQ(fw->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 15);
  EXPECT_EQ(ids[1], 3);
  EXPECT_EQ(ids[2], 0);
  for (BSTR n : names) m.sysFreeString(n);
}

// The cases run in order on one object, so each expected Quality is whatever the earlier cases
// left: every failing case keeps the 78 set by the last successful put.
TEST_F(DispatchTest, ArgumentConversionAndErrors) {
  ASSERT_EQ(m.registerServer(), S_OK);
  VARIANT text{};
  text.vt = VT_BSTR;
  text.bstrVal = Wide("80");
  VARIANT word{};
  word.vt = VT_BSTR;
  word.bstrVal = Wide("eighty");
  struct Case {
    const char* what;
    DISPID id;
    uint16_t flags;
    std::vector<VARIANT> args;
    HRESULT expected;
    uint32_t argumentError;  // checked when the call fails on an argument
    int16_t quality;         // Quality afterwards
  } cases[] = {
      {"string 80 into Quality", 4, DISPATCH_PROPERTYPUT, {text}, S_OK, 0, 80},
      {"79.5 rounds half to even", 4, DISPATCH_PROPERTYPUT, {R8(79.5)}, S_OK, 0, 80},
      {"78.5 rounds half to even", 4, DISPATCH_PROPERTYPUT, {R8(78.5)}, S_OK, 0, 78},
      {"not a number", 4, DISPATCH_PROPERTYPUT, {word}, DISP_E_TYPEMISMATCH, 0, 78},
      {"beyond 16 bits", 4, DISPATCH_PROPERTYPUT, {I4(40000)}, DISP_E_OVERFLOW, 0, 78},
      {"second argument of two", 3, DISPATCH_METHOD, {I4(10), word}, DISP_E_TYPEMISMATCH, 0, 78},
      {"wrong argument count", 3, DISPATCH_METHOD, {I4(10)}, DISP_E_BADPARAMCOUNT, 0, 78},
      {"put on a read-only property",
       5,
       DISPATCH_PROPERTYPUT,
       {I4(10)},
       DISP_E_MEMBERNOTFOUND,
       0,
       78},
      {"unknown DISPID", 17, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0, 78},
  };
  for (const Case& c : cases) {
    // Starts at 99 so that an index the call never writes is caught.
    uint32_t argumentError = 99;
    EXPECT_EQ(Call(c.id, c.flags, c.args, nullptr, &argumentError), c.expected) << c.what;
    // Only these two failures report an argument index. In "second argument of two" the bad word
    // is last in natural order, so it is index 0 after reversal.
    if (c.expected == DISP_E_TYPEMISMATCH || c.expected == DISP_E_OVERFLOW) {
      // The index counts in the reversed argument array: the last argument is 0.
      EXPECT_EQ(argumentError, c.argumentError) << c.what;
    }
    int16_t quality = 0;
    // The result is not checked; the read only shows whether a failed put changed Quality.
    fw->get_Quality(&quality);
    EXPECT_EQ(quality, c.quality) << c.what;
  }
  m.sysFreeString(text.bstrVal);
  m.sysFreeString(word.bstrVal);
}

TEST_F(DispatchTest, PropertyGetsReturnTypedValues) {
  ASSERT_EQ(m.registerServer(), S_OK);
  struct Case {
    DISPID id;
    VARTYPE type;
  } cases[] = {{4, VT_I2}, {8, VT_I4}, {20, VT_R8}, {23, VT_BSTR}, {19, VT_I4}, {35, VT_BOOL}};
  // PROPERTYGET combined with METHOD is how a script host asks for a bare name. The result is
  // initialised before the call and cleared after it, which frees the BSTR from DISPID 23.
  for (const Case& c : cases) {
    VARIANT result;
    m.variantInit(&result);
    EXPECT_EQ(Call(c.id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &result), S_OK) << c.id;
    EXPECT_EQ(result.vt, c.type) << c.id;
    m.variantClear(&result);
  }
  VARIANT result;
  m.variantInit(&result);
  // Quality's default reads back as 100 in iVal, the VT_I2 field.
  Call(4, DISPATCH_PROPERTYGET, {}, &result);
  EXPECT_EQ(result.iVal, 100);
}

TEST_F(DispatchTest, FailingMemberFillsTheException) {
  ASSERT_EQ(m.registerServer(), S_OK);
  VARIANT name{};
  name.vt = VT_BSTR;
  name.bstrVal = Wide("x.bmp");
  EXCEPINFO exception{};
  // A member that fails comes back as DISP_E_EXCEPTION. Its own failing HRESULT is in scode, and
  // the source and description are filled in. The caller frees all three BSTRs.
  EXPECT_EQ(Call(1, DISPATCH_METHOD, {name}, nullptr, nullptr, &exception), DISP_E_EXCEPTION);
  EXPECT_LT(exception.scode, 0);
  EXPECT_EQ(Narrow(exception.bstrSource), "Tessarine.Framewright.1");
  EXPECT_FALSE(Narrow(exception.bstrDescription).empty());
  m.sysFreeString(exception.bstrSource);
  m.sysFreeString(exception.bstrDescription);
  m.sysFreeString(exception.bstrHelpFile);
  m.sysFreeString(name.bstrVal);
}

// The way a web host sets the limit and meets its expiry: by name, with the code in the exception.
TEST_F(DispatchTest, TimeLimitByNameStopsLaterCalls) {
  ASSERT_EQ(m.registerServer(), S_OK);
  DISPID timeLimit = 0, resize = 0;
  ASSERT_EQ(IdOf("TimeLimit", timeLimit), S_OK);
  ASSERT_EQ(IdOf("Resize", resize), S_OK);
  EXCEPINFO exception{};
  // A negative limit is rejected by the member itself, so it arrives as DISP_E_EXCEPTION with
  // E_INVALIDARG in scode.
  EXPECT_EQ(Call(timeLimit, DISPATCH_PROPERTYPUT, {I4(-5)}, nullptr, nullptr, &exception),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_INVALIDARG);
  m.sysFreeString(exception.bstrSource);
  m.sysFreeString(exception.bstrDescription);
  m.sysFreeString(exception.bstrHelpFile);

  // A limit of 1 is then accepted, and the 20 ms sleep below makes sure it has passed before the
  // next call.
  ASSERT_EQ(Call(timeLimit, DISPATCH_PROPERTYPUT, {I4(1)}), S_OK);
  VARIANT result;
  m.variantInit(&result);
  ASSERT_EQ(Call(timeLimit, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Resize with arguments that pass its own checks: the clock comes next, before the picture.
  exception = EXCEPINFO{};
  EXPECT_EQ(Call(resize, DISPATCH_METHOD, {I4(10), I4(10)}, nullptr, nullptr, &exception),
            DISP_E_EXCEPTION);
  // Although the limit has passed, Resize reports the missing picture: for this member the picture
  // check comes before the clock.
  EXPECT_EQ(exception.scode, FW_E_NO_PICTURE) << "no picture is refused before the clock";
  m.sysFreeString(exception.bstrSource);
  m.sysFreeString(exception.bstrDescription);
  m.sysFreeString(exception.bstrHelpFile);

  DISPID load = 0;
  ASSERT_EQ(IdOf("LoadFromFile", load), S_OK);
  VARIANT name{};
  name.vt = VT_BSTR;
  name.bstrVal = Wide("x.bmp");
  exception = EXCEPINFO{};
  // LoadFromFile then fails on the expired limit, and the exception carries this exact code and
  // description.
  EXPECT_EQ(Call(load, DISPATCH_METHOD, {name}, nullptr, nullptr, &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(static_cast<uint32_t>(exception.scode), 0x800705B4u);
  EXPECT_EQ(Narrow(exception.bstrDescription), "The operation took longer than its time limit.");
  EXPECT_EQ(Narrow(exception.bstrSource), "Tessarine.Framewright.1");
  m.sysFreeString(exception.bstrSource);
  m.sysFreeString(exception.bstrDescription);
  m.sysFreeString(exception.bstrHelpFile);
  m.sysFreeString(name.bstrVal);
}

// The object's type information is its default interface, IFramewright2: IFramewright's members
// in their places, then LoadThumbnail, TimeLimit, the newer saves, KeepColorProfile,
// WebpLossless and SaveToMemory.
TEST_F(DispatchTest, TypeInformationDescribesTheMembers) {
  ASSERT_EQ(m.registerServer(), S_OK);
  ITypeInfo* info = nullptr;
  // Index 0 is the object's only type information; its GUID is IFramewright2's and it is flagged
  // dual.
  ASSERT_EQ(fw->GetTypeInfo(0, 0, &info), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(attributes->guid == IID_IFramewright2);
  EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FDUAL, 0);
  const uint16_t count = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);
  // IFramewright's 35 DISPIDs, 17 of them properties with both accessors, LoadThumbnail,
  // TimeLimit's two accessors, the four saves, two accessors each of KeepColorProfile and
  // WebpLossless, and SaveToMemory.
  EXPECT_EQ(count, 64);
  FUNCDESC* crop = nullptr;
  FUNCDESC* thumbnail = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    FUNCDESC* d = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &d), S_OK);
    // oVft is the byte offset of the vtable entry. Seven entries come first (IUnknown's three and
    // IDispatch's four) at 8 bytes each, so entry 0 sits at 56 and LoadThumbnail at index 52 sits
    // at 472.
    EXPECT_EQ(d->oVft, int16_t((7 + i) * 8));
    // The Crop and LoadThumbnail descriptions are kept for checks after the loop and released
    // there; every other description is released inside the loop.
    if (d->memid == 15) {
      crop = d;
    } else if (d->memid == 37) {
      thumbnail = d;
    } else if (d->memid == 38) {
      // The get accessor, then the put accessor, after LoadThumbnail.
      EXPECT_EQ(i, d->invkind == INVOKE_PROPERTYGET ? 53u : 54u);
      info->ReleaseFuncDesc(d);
    } else if (d->memid >= 39 && d->memid <= 42) {
      // SaveToFileAsPng, SaveToFileAsWebp, SaveToFileAsAvif, SaveToASPDocumentAs: one BSTR each.
      EXPECT_EQ(i, 55u + uint32_t(d->memid - 39));
      EXPECT_EQ(d->invkind, INVOKE_FUNC);
      EXPECT_EQ(d->cParams, 1);
      if (d->cParams == 1) {
        EXPECT_EQ(d->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
      }
      info->ReleaseFuncDesc(d);
    } else if (d->memid == 43) {
      // After the four saves.
      EXPECT_EQ(i, d->invkind == INVOKE_PROPERTYGET ? 59u : 60u);
      if (d->invkind == INVOKE_PROPERTYPUT) {
        ASSERT_EQ(d->cParams, 1);
        EXPECT_EQ(d->lprgelemdescParam[0].tdesc.vt, VT_BOOL);
      }
      info->ReleaseFuncDesc(d);
    } else {
      info->ReleaseFuncDesc(d);
    }
  }
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->cParams, 4);
  EXPECT_EQ(crop->lprgelemdescParam[0].tdesc.vt, VT_I4);
  info->ReleaseFuncDesc(crop);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->oVft, int16_t((7 + 52) * 8));  // the entry after IFramewright's last
  ASSERT_EQ(thumbnail->cParams, 3);
  EXPECT_EQ(thumbnail->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
  EXPECT_EQ(thumbnail->lprgelemdescParam[1].tdesc.vt, VT_I4);
  EXPECT_EQ(thumbnail->lprgelemdescParam[2].tdesc.vt, VT_I4);
  info->ReleaseFuncDesc(thumbnail);
  BSTR name = nullptr, help = nullptr;
  // Asked for member 15, GetDocumentation gives its name and help string; asked for
  // DISPID_UNKNOWN, it gives the interface's own name.
  ASSERT_EQ(info->GetDocumentation(15, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(name), "Crop");
  EXPECT_EQ(Narrow(help), "method Crop - cuts picture in given rectange");
  m.sysFreeString(name);
  m.sysFreeString(help);
  ASSERT_EQ(info->GetDocumentation(DISPID_UNKNOWN, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(name), "IFramewright2");
  m.sysFreeString(name);
  info->Release();
}

// A script reaches LoadThumbnail by name, with its arguments converted like any member's.
TEST_F(DispatchTest, LoadThumbnailIsCalledByName) {
  ASSERT_EQ(m.registerServer(), S_OK);
  DISPID id = 0;
  ASSERT_EQ(IdOf("LoadThumbnail", id), S_OK);
  VARIANT name{};
  name.vt = VT_BSTR;
  name.bstrVal = Wide((std::string(FIXTURES_DIR) + "/orientation/upright.png").c_str());
  // The width arrives as an R8 and is converted to the I4 parameter, just as Quality's arguments
  // were in the conversion test.
  EXPECT_EQ(Call(id, DISPATCH_METHOD, {name, R8(12.0), I4(12)}), S_OK);
  m.sysFreeString(name.bstrVal);
  int32_t width = 0, height = 0;
  EXPECT_EQ(fw->get_Width(&width), S_OK);
  EXPECT_EQ(fw->get_Height(&height), S_OK);
  EXPECT_EQ(width, 12);  // 24 x 16 fitted inside 12 x 12
  EXPECT_EQ(height, 8);
}

}  // namespace
