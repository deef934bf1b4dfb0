// The objects a host and a picture consumer meet: the page context with its Response, and the
// picture object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/page_context.h"
#include "automation/picture.h"
#include "automation/safe_array.h"
#include "automation/unicode.h"

namespace {

// Hands the page context this program's own SafeArrayAccessData and SafeArrayUnaccessData as its
// ArrayAccess pair.
const fw::ArrayAccess kLinkedRuntime = {SafeArrayAccessData, SafeArrayUnaccessData};

TEST(PageContext, BinaryWriteDeliversTheBytesToTheSink) {
  std::vector<uint8_t> received;
  int writes = 0;
  // The sink appends every chunk it receives and counts the calls, so the test can check both the
  // bytes and the number of writes.
  IScriptingContext* context = fw::CreatePageContext(
      [&](const uint8_t* data, size_t size) {
        received.insert(received.end(), data, data + size);
        ++writes;
        return S_OK;
      },
      kLinkedRuntime);
  ASSERT_NE(context, nullptr);
  IScriptingContext* queried = nullptr;
  ASSERT_EQ(context->QueryInterface(IID_IScriptingContext, reinterpret_cast<void**>(&queried)),
            S_OK);
  queried->Release();
  IResponse* response = nullptr;
  ASSERT_EQ(context->get_Response(&response), S_OK);
  // Preset to a non-null value so the test can see get_Request clear it while refusing.
  IDispatch* none = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(context->get_Request(&none), E_NOTIMPL);
  EXPECT_EQ(none, nullptr);
  context->Release();  // the Response outlives the context that handed it out

  const uint8_t bytes[] = {0xFF, 0xD8, 0x00, 0x7F};
  VARIANT data;
  VariantInit(&data);
  data.vt = VT_ARRAY | VT_UI1;
  // BinaryWrite must accept the byte array both by value and through VT_BYREF, one sink call each,
  // so the sink ends with the four bytes twice and writes equal to 2.
  data.parray = fw::ByteArray(bytes, sizeof bytes);
  EXPECT_EQ(response->BinaryWrite(data), S_OK);
  VARIANT byReference;
  VariantInit(&byReference);
  byReference.vt = VT_ARRAY | VT_UI1 | VT_BYREF;
  // Points at data's array without owning it, so only data is cleared afterwards.
  byReference.pparray = &data.parray;
  EXPECT_EQ(response->BinaryWrite(byReference), S_OK);
  EXPECT_EQ(received, std::vector<uint8_t>({0xFF, 0xD8, 0x00, 0x7F, 0xFF, 0xD8, 0x00, 0x7F}));
  VariantClear(&data);

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = fw::BstrFromUtf8("not bytes");
  // A string is refused with DISP_E_TYPEMISMATCH before reaching the sink, which is why writes is
  // still 2 below.
  EXPECT_EQ(response->BinaryWrite(text), DISP_E_TYPEMISMATCH);
  VariantClear(&text);
  EXPECT_EQ(writes, 2);
  response->Release();
}

// Whatever HRESULT the sink returns must come back unchanged from BinaryWrite.
TEST(PageContext, SinkFailuresReachTheWriter) {
  IScriptingContext* context =
      fw::CreatePageContext([](const uint8_t*, size_t) { return E_ACCESSDENIED; }, kLinkedRuntime);
  IResponse* response = nullptr;
  ASSERT_EQ(context->get_Response(&response), S_OK);
  const uint8_t byte = 1;
  VARIANT data;
  VariantInit(&data);
  data.vt = VT_ARRAY | VT_UI1;
  data.parray = fw::ByteArray(&byte, 1);
  EXPECT_EQ(response->BinaryWrite(data), E_ACCESSDENIED);
  VariantClear(&data);
  response->Release();
  context->Release();
}

TEST(PictureObject, PropertiesThroughTheVtableAndByName) {
  // Forty bytes followed by 4 * 3 * 2 = 24 more, all 0x5A; GetDib must give exactly these 64 bytes
  // back.
  const std::vector<uint8_t> dib(40 + 4 * 3 * 2, 0x5A);
  IPictureDisp* picture = fw::CreatePictureObject(dib, 3, 96, 77);
  ASSERT_NE(picture, nullptr);
  uint32_t handle = 0;
  int16_t type = 0;
  int32_t width = 0, height = 0;
  EXPECT_EQ(picture->get_Handle(&handle), S_OK);
  EXPECT_EQ(handle, 77u);
  picture->get_Type(&type);
  EXPECT_EQ(type, 1);
  picture->get_Width(&width);
  picture->get_Height(&height);
  EXPECT_EQ(width, 79);     // 3 px at 96 dpi = 79.375 hundredths of a millimetre
  EXPECT_EQ(height, 2540);  // one inch
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(picture->GetDib(&bytes, &size), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), dib);

  // The property is looked up by name in lower case, then read through Invoke, which must give the
  // same 2540 as get_Height, as a VT_I4.
  OLECHAR* names[] = {fw::BstrFromUtf8("height")};
  DISPID id = 0;
  ASSERT_EQ(picture->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  // The name string is freed once the lookup is done; only the returned DISPID is used afterwards.
  SysFreeString(names[0]);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(
      picture->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 2540);
  picture->Release();
}

}  // namespace
