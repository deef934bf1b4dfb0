/*
 * Tests the error-object API. CreateErrorInfo must produce one object that answers both
 * ICreateErrorInfo and IErrorInfo and copies every field it is given. The per-thread slot behind
 * SetErrorInfo and GetErrorInfo takes a reference when an object is set. It hands that reference
 * to the caller on get, and releases it when the object is replaced, cleared or its thread ends.
 * CountingErrorInfo objects live on the test's stack, so each test that fills the main thread's
 * slot empties it again before returning; otherwise the slot would keep a pointer into a finished
 * stack frame.
 */
#include "automation/error_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>

#include "automation/unicode.h"

namespace {

// An IErrorInfo that counts references and carries a tag, so a test can tell objects apart and
// see every reference the runtime takes and gives back.
class CountingErrorInfo final : public IErrorInfo {
 public:
  // The count starts at 1 for the test that owns the stack object, which is why Extra subtracts
  // one.
  explicit CountingErrorInfo(uint32_t tag) : m_tag(tag) {}
  // Only IUnknown and IErrorInfo are answered, and each success adds a reference that the caller
  // must give back with Release.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid != IID_IUnknown && iid != IID_IErrorInfo) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_references; }
  // Never deletes: the objects are stack variables, so the count only has to be observable, and
  // reaching zero destroys nothing.
  ULONG Release() override { return --m_references; }
  HRESULT GetGUID(GUID* guid) override {
    *guid = GUID_NULL;
    return S_OK;
  }
  // The text getters report no text; the tests identify these objects only through the help
  // context.
  HRESULT GetSource(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetDescription(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetHelpFile(BSTR* text) override { return *text = nullptr, S_OK; }
  // The help context carries the tag, so a test holding nothing but an IErrorInfo pointer can
  // still tell which object it got.
  HRESULT GetHelpContext(uint32_t* context) override {
    *context = m_tag;
    return S_OK;
  }
  // References held by anyone but the creator. After SetErrorInfo stores the object the count is
  // 2, so this returns 1; after the slot gives it up it returns 0.
  long Extra() const { return static_cast<long>(m_references.load()) - 1; }

 private:
  uint32_t m_tag;
  // Atomic because the thread test has worker threads, and the per-thread slot cleanup at thread
  // exit, change these counts off the main thread.
  std::atomic<ULONG> m_references{1};
};

// Reads the tag through the IErrorInfo interface; it stays 0 if GetHelpContext writes nothing.
uint32_t TagOf(IErrorInfo* info) {
  uint32_t tag = 0;
  info->GetHelpContext(&tag);
  return tag;
}

// A non-null GUID, so the GUID round trips below cannot pass just by leaving GUID_NULL in place.
const GUID kSomeInterface = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// QueryInterface must lead back to the same ICreateErrorInfo pointer and to one IUnknown identity
// from either interface, and an unsupported interface must fail.
TEST(ErrorInfoTest, ObjectOffersBothInterfacesWithOneIdentity) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  ASSERT_NE(create, nullptr);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  ICreateErrorInfo* again = nullptr;
  ASSERT_EQ(info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, create);
  IUnknown* identityFromCreate = nullptr;
  IUnknown* identityFromInfo = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identityFromCreate)),
            S_OK);
  ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identityFromInfo)), S_OK);
  EXPECT_EQ(identityFromCreate, identityFromInfo);
  // Preset to a non-null value so the test can see the failed QueryInterface write null into it.
  void* other = &other;
  EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // Six references were handed out; the sanitizer build reports a leak or a double free if the
  // count is off.
  identityFromInfo->Release();
  identityFromCreate->Release();
  again->Release();
  info->Release();
  create->Release();
}

// The setters must copy their strings, and each getter must return a fresh string that the caller
// owns.
TEST(ErrorInfoTest, FieldsAreCopiedOnSetAndOnGet) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  char16_t source[] = u"Tessarine.Framewright";
  ASSERT_EQ(create->SetSource(source), S_OK);
  ASSERT_EQ(create->SetDescription(u"Wrong size \u00D7 2"), S_OK);
  ASSERT_EQ(create->SetHelpFile(u"help.chm"), S_OK);
  ASSERT_EQ(create->SetHelpContext(77), S_OK);
  ASSERT_EQ(create->SetGUID(kSomeInterface), S_OK);
  source[0] = u'X';  // the object kept its own copy

  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  fw::Bstr text;
  ASSERT_EQ(info->GetSource(text.out()), S_OK);
  EXPECT_EQ(fw::Utf8FromBstr(text.get()), "Tessarine.Framewright");
  // Keeps the first string's address so the second GetSource can be shown to allocate anew rather
  // than return the same buffer.
  BSTR first = text.get();
  fw::Bstr second;
  ASSERT_EQ(info->GetSource(second.out()), S_OK);
  EXPECT_NE(second.get(), first);  // each caller owns what it gets
  ASSERT_EQ(info->GetDescription(text.out()), S_OK);
  // The description was set as UTF-16 and is compared after conversion to UTF-8, so this also
  // checks the text survives outside the ASCII range.
  EXPECT_EQ(fw::Utf8FromBstr(text.get()), "Wrong size \xC3\x97 2");
  ASSERT_EQ(info->GetHelpFile(text.out()), S_OK);
  EXPECT_EQ(fw::Utf8FromBstr(text.get()), "help.chm");
  uint32_t context = 0;
  ASSERT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 77u);
  GUID guid = GUID_NULL;
  ASSERT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_TRUE(guid == kSomeInterface);

  // Setting a null help file must make the getter return a null string, not an empty one.
  ASSERT_EQ(create->SetHelpFile(nullptr), S_OK);
  ASSERT_EQ(info->GetHelpFile(text.out()), S_OK);
  EXPECT_EQ(text.get(), nullptr);
  info->Release();
  create->Release();
}

// The slot holds at most one object per thread. Setting a new object releases the old one, and
// getting moves the slot's reference to the caller and leaves the slot empty.
TEST(ErrorInfoTest, GetHandsOverTheObjectAndClearsTheSlot) {
  CountingErrorInfo first(1), second(2);
  // Preset to a live object so the test can see that an empty slot gives S_FALSE and writes null.
  IErrorInfo* taken = &first;
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
  EXPECT_EQ(taken, nullptr);

  // The slot keeps its own reference, so first's count rises from 1 to 2.
  ASSERT_EQ(SetErrorInfo(0, &first), S_OK);
  EXPECT_EQ(first.Extra(), 1);
  ASSERT_EQ(SetErrorInfo(0, &second), S_OK);  // replaces and releases the first
  EXPECT_EQ(first.Extra(), 0);
  EXPECT_EQ(second.Extra(), 1);

  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  EXPECT_EQ(taken, &second);
  EXPECT_EQ(second.Extra(), 1);  // the slot's reference now belongs to the caller
  // Giving back the reference obtained from GetErrorInfo leaves second with only its creator's
  // reference.
  taken->Release();
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
  EXPECT_EQ(taken, nullptr);

  ASSERT_EQ(SetErrorInfo(0, &first), S_OK);
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);  // null clears
  EXPECT_EQ(first.Extra(), 0);
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);

  EXPECT_EQ(SetErrorInfo(1, &first), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(1, &taken), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
  EXPECT_EQ(first.Extra(), 0);
}

// Two workers fill and read their own slots at the same time, then leave an object behind, which
// must be released when each thread ends.
TEST(ErrorInfoTest, EachThreadHasItsOwnSlotReleasedAtExit) {
  CountingErrorInfo mainInfo(10), firstInfo(11), secondInfo(12), abandoned(13);
  ASSERT_EQ(SetErrorInfo(0, &mainInfo), S_OK);
  // Both workers must set their objects before either reads. If the slot were shared, one of them
  // would read the other's tag.
  std::latch bothSet(2);
  uint32_t seen[2] = {};
  auto worker = [&](int index, CountingErrorInfo* info) {
    SetErrorInfo(0, info);
    bothSet.arrive_and_wait();
    IErrorInfo* taken = nullptr;
    if (GetErrorInfo(0, &taken) == S_OK) {
      seen[index] = TagOf(taken);
      taken->Release();
    }
    SetErrorInfo(0, &abandoned);  // left behind for the thread's end to release
  };
  std::thread first(worker, 0, &firstInfo);
  std::thread second(worker, 1, &secondInfo);
  first.join();
  second.join();
  EXPECT_EQ(seen[0], 11u);
  EXPECT_EQ(seen[1], 12u);
  // Each worker's own object lost its slot reference when the worker took it; abandoned was stored
  // by both workers, and both references were dropped when the threads ended, so all three counts
  // return to 0.
  EXPECT_EQ(firstInfo.Extra(), 0);
  EXPECT_EQ(secondInfo.Extra(), 0);
  EXPECT_EQ(abandoned.Extra(), 0);

  IErrorInfo* taken = nullptr;
  // The workers never touched the main thread's slot, so it still holds mainInfo with tag 10.
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  EXPECT_EQ(TagOf(taken), 10u);
  taken->Release();
  EXPECT_EQ(mainInfo.Extra(), 0);
}

// SetThreadErrorInfo takes UTF-8 text and a GUID and fills the current thread's slot; the values
// read back must match, and the get must empty the slot again.
TEST(ErrorInfoTest, HelperStoresSourceAndDescription) {
  ASSERT_EQ(fw::SetThreadErrorInfo(kSomeInterface, "Tessarine.Framewright", "Bad \xE2\x82\xAC"),
            S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  fw::Bstr text;
  ASSERT_EQ(info->GetSource(text.out()), S_OK);
  EXPECT_EQ(fw::Utf8FromBstr(text.get()), "Tessarine.Framewright");
  ASSERT_EQ(info->GetDescription(text.out()), S_OK);
  EXPECT_EQ(fw::Utf8FromBstr(text.get()), "Bad \xE2\x82\xAC");
  GUID guid = GUID_NULL;
  ASSERT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_TRUE(guid == kSomeInterface);
  info->Release();
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

}  // namespace
