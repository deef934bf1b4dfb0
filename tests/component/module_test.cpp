/*
 * Exercises the loaded module only through its resolved exports and the interfaces they hand out.
 * ModuleTest's SetUp gives every test a freshly loaded module and its own registry file. Objects
 * come from the class factory that DllGetClassObject returns, and the tests check defaults,
 * property put rules, factory and unload counting, aggregation, registration entries and thread
 * error information. Each test releases what it creates so that DllCanUnloadNow answers S_OK
 * again; registration happens only in the tests that call DllRegisterServer themselves.
 */
#include <cmath>
#include <numbers>

#include "module_client.h"

// Receives the resolved DllGetClassObject as an untyped pointer through C linkage; the test counts
// a return of 0 as success.
extern "C" int CClientCheck(void* getClassObject);

namespace {

using fwtest::ModuleTest;

TEST_F(ModuleTest, ACClientUsesTheVtables) {
  EXPECT_EQ(CClientCheck(reinterpret_cast<void*>(m.getClassObject)), 0);
}

TEST_F(ModuleTest, NewObjectHasItsDefaultsAndNoPicture) {
  IFramewright* fw = CreateFramewright();
  ASSERT_NE(fw, nullptr);
  int16_t i16 = 0;
  int32_t i32 = 0;
  double r8 = 0;
  // Picture settings answer S_FALSE (a success) while no picture is loaded.
  EXPECT_EQ(fw->get_Quality(&i16), S_FALSE);
  EXPECT_EQ(i16, 100);
  EXPECT_EQ(fw->get_SmoothFactor(&i16), S_FALSE);
  EXPECT_EQ(i16, 50);
  EXPECT_EQ(fw->get_OptimizationOn(&i32), S_FALSE);
  EXPECT_EQ(i32, 1);
  EXPECT_EQ(fw->get_BackGroundColor(&i32), S_FALSE);
  EXPECT_EQ(fw->get_Height(&i32), S_FALSE);
  EXPECT_EQ(i32, 0);
  EXPECT_EQ(fw->get_Width(&i32), S_FALSE);
  EXPECT_EQ(i32, 0);
  // Font and other settings answer S_OK.
  EXPECT_EQ(fw->get_FontWeight(&i16), S_OK);
  EXPECT_EQ(i16, 400);
  EXPECT_EQ(fw->get_FontWidth(&i16), S_OK);
  EXPECT_EQ(i16, 7);
  EXPECT_EQ(fw->get_FontHeight(&i16), S_OK);
  EXPECT_EQ(i16, 12);
  // Seeding a value other than the expected one proves that the getter wrote the answer; the same
  // holds for the unit below.
  TextAlignments alignment = TA_Right;
  EXPECT_EQ(fw->get_FontAlignment(&alignment), S_OK);
  EXPECT_EQ(alignment, TA_Left);
  AngleUnits unit = AU_Degrees;
  EXPECT_EQ(fw->get_AngleUnit(&unit), S_OK);
  EXPECT_EQ(unit, AU_Radians);
  EXPECT_EQ(fw->get_StartTime(&r8), S_OK);
  EXPECT_EQ(r8, -1.0);
  EXPECT_EQ(fw->get_FontEscapement(&r8), S_OK);
  EXPECT_EQ(r8, 0.0);
  EXPECT_EQ(fw->get_FontOrientation(&r8), S_OK);
  EXPECT_EQ(r8, 0.0);
  BSTR name = nullptr;
  EXPECT_EQ(fw->get_FontName(&name), S_OK);
  ASSERT_NE(name, nullptr);  // an empty string, not a null one
  EXPECT_EQ(m.sysStringLen(name), 0u);
  m.sysFreeString(name);
  // Only the form of the answer is checked, not which of the two flag values comes back.
  VARIANT_BOOL flag = 1;
  EXPECT_EQ(fw->get_QuickTimeInstalled(&flag), S_OK);
  EXPECT_TRUE(flag == VARIANT_TRUE || flag == VARIANT_FALSE);
  EXPECT_EQ(fw->get_DirectXInstalled(&flag), S_OK);
  EXPECT_TRUE(flag == VARIANT_TRUE || flag == VARIANT_FALSE);
  fw->Release();
}

TEST_F(ModuleTest, PropertyPutRules) {
  IFramewright* fw = CreateFramewright();
  ASSERT_NE(fw, nullptr);
  int16_t i16 = 0;
  int32_t i32 = 0;
  // Quality rejects 150 with S_FALSE and keeps 100, yet accepts -5 below, so only values above 100
  // are refused.
  EXPECT_EQ(fw->put_Quality(150), S_FALSE);
  fw->get_Quality(&i16);
  EXPECT_EQ(i16, 100);
  fw->put_Quality(-5);
  fw->get_Quality(&i16);
  EXPECT_EQ(i16, -5);
  // SmoothFactor clamps rather than refuses: 101 reads back as 100, not as the default 50.
  fw->put_SmoothFactor(101);
  fw->get_SmoothFactor(&i16);
  EXPECT_EQ(i16, 100);
  // Any nonzero put is normalised: -1 reads back as 1.
  fw->put_OptimizationOn(-1);
  fw->get_OptimizationOn(&i32);
  EXPECT_EQ(i32, 1);
  fw->put_OptimizationOn(0);
  fw->get_OptimizationOn(&i32);
  EXPECT_EQ(i32, 0);
  // FontWeight has no range check, so -3 is stored as given.
  EXPECT_EQ(fw->put_FontWeight(-3), S_OK);
  fw->get_FontWeight(&i16);
  EXPECT_EQ(i16, -3);

  // Angles: tenths of a degree, converted with the unit in force at each call.
  double r8 = 0;
  fw->put_AngleUnit(AU_Degrees);
  // Stored as whole tenths, so 45.7 degrees becomes 457, and reading in degrees gives 457 / 10
  // truncated to 45.
  fw->put_FontEscapement(45.7);  // 457 tenths
  fw->get_FontEscapement(&r8);
  EXPECT_EQ(r8, 45.0);  // whole degrees
  fw->put_AngleUnit(AU_Radians);
  // The same 457 tenths read in radians: 457 * pi / 1800, about 0.7976.
  fw->get_FontEscapement(&r8);
  EXPECT_DOUBLE_EQ(r8, 457 * std::numbers::pi / 1800);
  // pi/2 radians is 900 tenths, which reads back as exactly 90 degrees.
  fw->put_FontOrientation(std::numbers::pi / 2);  // 900 tenths
  fw->put_AngleUnit(AU_Degrees);
  fw->get_FontOrientation(&r8);
  EXPECT_EQ(r8, 90.0);
  fw->put_AngleUnit(static_cast<AngleUnits>(7));  // stored, and means radians
  AngleUnits unit{};
  fw->get_AngleUnit(&unit);
  EXPECT_EQ(unit, 7);
  fw->get_FontOrientation(&r8);
  EXPECT_DOUBLE_EQ(r8, 900 * std::numbers::pi / 1800);
  // Flooring would store -1 tenth here, so the check for 0.0 shows truncation toward zero.
  fw->put_FontEscapement(-0.001);  // truncated toward zero: -0.057 tenths -> 0
  fw->get_FontEscapement(&r8);
  EXPECT_EQ(r8, 0.0);

  // FontName: an equal string in a block of its own.
  BSTR given = Wide("Liberation Serif");
  fw->put_FontName(given);
  BSTR back = nullptr;
  fw->get_FontName(&back);
  // A different pointer with equal text shows that put_FontName keeps a copy, not the caller's
  // BSTR.
  EXPECT_NE(back, given);
  EXPECT_EQ(Narrow(back), "Liberation Serif");
  m.sysFreeString(given);
  m.sysFreeString(back);
  fw->get_FontName(&back);  // still there after the caller freed its copies
  EXPECT_EQ(Narrow(back), "Liberation Serif");
  m.sysFreeString(back);

  // Null out-pointers.
  EXPECT_EQ(fw->get_Quality(nullptr), E_POINTER);
  EXPECT_EQ(fw->get_FontName(nullptr), E_POINTER);
  EXPECT_EQ(fw->get_Width(nullptr), E_POINTER);
  fw->Release();
}

TEST_F(ModuleTest, InfoRetrieverStartsUnknown) {
  auto* info = Create<IInfoRetriever>(CLSID_InfoRetriever, IID_IInfoRetriever);
  ASSERT_NE(info, nullptr);
  // Seeded with MT_Audio and 1 so that MT_Unknown and 0 must come from the getters.
  MediaTypes type = MT_Audio;
  EXPECT_EQ(info->get_MediaType(&type), S_OK);
  EXPECT_EQ(type, MT_Unknown);
  double duration = 1;
  EXPECT_EQ(info->get_Duration(&duration), S_OK);
  EXPECT_EQ(duration, 0.0);
  using Getter = HRESULT (IInfoRetriever::*)(BSTR*);
  // Walks the seven text getters through member pointers; each one returns a fresh "Unknown"
  // string that is freed on every pass.
  for (Getter getter :
       {&IInfoRetriever::get_Title, &IInfoRetriever::get_Artist, &IInfoRetriever::get_Author,
        &IInfoRetriever::get_Album, &IInfoRetriever::get_Genre, &IInfoRetriever::get_Comment,
        &IInfoRetriever::get_ShortDescr}) {
    BSTR text = nullptr;
    EXPECT_EQ((info->*getter)(&text), S_OK);
    EXPECT_EQ(Narrow(text), "Unknown");
    m.sysFreeString(text);
  }
  info->Release();
}

TEST_F(ModuleTest, ClassObjectsAndTheUnloadCheck) {
  // A non-null seed lets the test see that a failed lookup clears the out-pointer.
  void* object = reinterpret_cast<void*>(1);
  const CLSID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(m.getClassObject(unknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(m.getClassObject(CLSID_Framewright, IID_IClassFactory, nullptr), E_POINTER);

  // Create releases its factory before returning, so in this block only the live object moves the
  // answer from S_OK to S_FALSE.
  EXPECT_EQ(m.canUnloadNow(), S_OK);
  IFramewright* fw = CreateFramewright();
  ASSERT_NE(fw, nullptr);
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  fw->Release();
  EXPECT_EQ(m.canUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  m.getClassObject(CLSID_InfoRetriever, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  ASSERT_NE(factory, nullptr);
  // LockServer holds the module like a live object until it is balanced by LockServer(0).
  factory->LockServer(1);
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  factory->LockServer(0);
  // The factory is still held here and at the later check, yet the answer is S_OK, so in these
  // checks a factory reference alone does not block unloading.
  EXPECT_EQ(m.canUnloadNow(), S_OK);
  // An interface the class does not have destroys the new object again.
  void* none = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(m.canUnloadNow(), S_OK);
  factory->Release();
}

// An outer object that counts the references its inner object hands to it.
class Outer : public IUnknown {
 public:
  // IUnknown is answered by the outer itself to keep COM identity; every other interface is
  // delegated to the inner object's non-delegating IUnknown.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, object);
  }
  // The counts never free anything, because the object lives on the stack; the starting 1 stands
  // for that stack reference.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  IUnknown* inner = nullptr;
  ULONG references = 1;
};

TEST_F(ModuleTest, Aggregation) {
  IClassFactory* factory = nullptr;
  m.getClassObject(CLSID_Framewright, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  ASSERT_NE(factory, nullptr);
  Outer outer;
  void* object = reinterpret_cast<void*>(1);
  // With an outer object only IID_IUnknown may be asked for; any other interface fails with
  // CLASS_E_NOAGGREGATION and leaves the out-pointer null.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IFramewright, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  factory->Release();
  ASSERT_NE(outer.inner, nullptr);

  // The inner object's interfaces count their references on the outer object...
  IFramewright* fw = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IFramewright, reinterpret_cast<void**>(&fw)), S_OK);
  // 1 for the stack reference plus the AddRef that the inner forwarded to the outer for the
  // interface it handed back.
  EXPECT_EQ(outer.references, 2u);
  int16_t quality = 0;
  EXPECT_EQ(fw->get_Quality(&quality), S_FALSE);
  EXPECT_EQ(quality, 100);
  // ... and answer IUnknown with the outer object.
  IUnknown* identity = nullptr;
  fw->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  EXPECT_EQ(identity, &outer);
  identity->Release();
  fw->Release();
  EXPECT_EQ(outer.references, 1u);
  // The inner object is still alive, so the module stays busy until outer.inner is released.
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  outer.inner->Release();  // destroys the inner object
  EXPECT_EQ(m.canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, RegistrationWritesOneSetOfEntriesAndUnregistrationKeepsTheRoot) {
  ASSERT_EQ(m.registerServer(), S_OK);
  const std::string once = RegistryText();
  // Registering twice leaves the file byte-identical, so entries are replaced, not appended.
  ASSERT_EQ(m.registerServer(), S_OK);
  EXPECT_EQ(RegistryText(), once);
  for (const char* expected :
       {"Tessarine.Framewright.1", "Tessarine.Framewright\\CurVer", "Tessarine.InfoRetriever.1",
        "{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}", "{0C0852D8-CEDE-4477-8290-963969EFD96C}",
        "InprocServer32", "Apartment", "{9AA643F1-2968-4148-8ED2-85D3F3D72E93}", "linux64",
        "Programmable"}) {
    EXPECT_NE(once.find(expected), std::string::npos) << expected;
  }

  OLECHAR* progId = nullptr;
  // The answer is the versioned ProgID, allocated with the task allocator and therefore freed with
  // CoTaskMemFree.
  ASSERT_EQ(m.progIdFromClsid(CLSID_Framewright, &progId), S_OK);
  EXPECT_EQ(Narrow(progId), "Tessarine.Framewright.1");
  m.coTaskMemFree(progId);
  // Both ProgIDs lead to the class, and creation by ProgID works through the class table.
  for (const char* name : {"Tessarine.Framewright", "Tessarine.Framewright.1"}) {
    std::u16string wide(name, name + std::char_traits<char>::length(name));
    CLSID clsid{};
    ASSERT_EQ(m.clsidFromProgId(wide.c_str(), &clsid), S_OK) << name;
    EXPECT_TRUE(clsid == CLSID_Framewright) << name;
    IFramewright* fw = Create<IFramewright>(clsid, IID_IFramewright);
    ASSERT_NE(fw, nullptr);
    fw->Release();
  }

  ASSERT_EQ(m.unregisterServer(), S_OK);
  const std::string after = RegistryText();
  EXPECT_EQ(after.find("Tessarine"), std::string::npos);
  EXPECT_EQ(after.find("C4EF2DBF"), std::string::npos);
  EXPECT_EQ(after.find("9AA643F1"), std::string::npos);
  EXPECT_NE(after.find("CLSID"), std::string::npos);  // the root key stays
  // Once the entries are gone, the CLSID-to-ProgID lookup reports the class as unregistered.
  EXPECT_EQ(m.progIdFromClsid(CLSID_Framewright, &progId), REGDB_E_CLASSNOTREG);
}

TEST_F(ModuleTest, FailingCallLeavesErrorInformation) {
  // Registration is needed because the error source is read from the registry.
  ASSERT_EQ(m.registerServer(), S_OK);
  IFramewright* fw = CreateFramewright();
  ASSERT_NE(fw, nullptr);
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(fw->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFramewright), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  support->Release();

  // No such file is written in the test's folder, so the load fails and leaves error information
  // behind.
  BSTR name = Wide("picture.bmp");
  const HRESULT hr = fw->LoadFromFile(name);
  m.sysFreeString(name);
  EXPECT_LT(hr, 0);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(m.getErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  GUID guid{};
  info->GetGUID(&guid);
  // The error's GUID names the interface whose call failed, not the class.
  EXPECT_TRUE(guid == IID_IFramewright);
  BSTR source = nullptr;
  BSTR description = nullptr;
  info->GetSource(&source);
  info->GetDescription(&description);
  EXPECT_EQ(Narrow(source), "Tessarine.Framewright.1");
  EXPECT_FALSE(Narrow(description).empty());
  m.sysFreeString(source);
  m.sysFreeString(description);
  info->Release();
  // Reading the error information takes it.
  EXPECT_EQ(m.getErrorInfo(0, &info), S_FALSE);
  fw->Release();
}

}  // namespace
