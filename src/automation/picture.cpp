/*
 * Implements the picture object as one class that owns its DIB bytes and reports a handle, a
 * bitmap type and a size, both through the IPictureDisp getters and by late binding. The width and
 * height are converted from pixels to HIMETRIC once, in the constructor, and both paths read the
 * same stored fields. The object starts with one reference and deletes itself when the last is
 * released.
 */
#include "automation/picture.h"

#include <atomic>
#include <new>
#include <utility>

#include "automation/type_description.h"

namespace fw {
namespace {

// The dispatch identifiers of a picture's properties.
constexpr DISPID kHandle = 0;
constexpr DISPID kType = 3;
constexpr DISPID kWidth = 4;
constexpr DISPID kHeight = 5;
constexpr int16_t kBitmapType = 1;

class Picture final : public IPictureDisp {
 public:
  Picture(std::vector<uint8_t> dib, int32_t width, int32_t height, uint32_t handle)
      : m_dib(std::move(dib)),
        m_width(PixelsToHimetric(width)),
        m_height(PixelsToHimetric(height)),
        m_handle(handle) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IPictureDisp) {
      *object = static_cast<IPictureDisp*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  // Only names[0], the member name, is looked up; every later entry stays DISPID_UNKNOWN and makes
  // the call return DISP_E_UNKNOWNNAME, while the member's id is still filled in.
  HRESULT GetIDsOfNames(const IID&, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr) return E_POINTER;
    const std::pair<const char*, DISPID> known[] = {
        {"Handle", kHandle}, {"Type", kType}, {"Width", kWidth}, {"Height", kHeight}};
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (const auto& [name, id] : known) {
        if (i == 0 && NameEquals(names[i], name)) ids[i] = id;
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, uint32_t*) override {
    // Properties are read-only: only a property get with no arguments is answered.
    if ((flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
    if (params != nullptr && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    VARIANT value;
    VariantInit(&value);
    switch (id) {
      case kHandle:
        value.vt = VT_I4;
        // Same bits as the unsigned handle, since VT_I4 carries a signed value.
        value.lVal = static_cast<int32_t>(m_handle);
        break;
      case kType:
        value.vt = VT_I2;
        value.iVal = kBitmapType;
        break;
      case kWidth:
        value.vt = VT_I4;
        value.lVal = m_width;
        break;
      case kHeight:
        value.vt = VT_I4;
        value.lVal = m_height;
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    // A null result still succeeds, with the value dropped.
    if (result != nullptr) *result = value;
    return S_OK;
  }

  HRESULT get_Handle(uint32_t* handle) override { return Read(handle, m_handle); }
  HRESULT get_Type(int16_t* type) override { return Read(type, kBitmapType); }
  HRESULT get_Width(int32_t* width) override { return Read(width, m_width); }
  HRESULT get_Height(int32_t* height) override { return Read(height, m_height); }
  // The pointer is into the object's own vector and stays valid while the caller holds a
  // reference.
  HRESULT GetDib(const uint8_t** dib, uint32_t* size) override {
    if (dib == nullptr || size == nullptr) return E_POINTER;
    *dib = m_dib.data();
    *size = static_cast<uint32_t>(m_dib.size());
    return S_OK;
  }

 private:
  template <typename T>
  static HRESULT Read(T* out, T value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  std::vector<uint8_t> m_dib;
  int32_t m_width;
  int32_t m_height;
  uint32_t m_handle;
  std::atomic<ULONG> m_references{1};
};

}  // namespace

int32_t PixelsToHimetric(int32_t pixels) {
  // Adding 48, half of 96, rounds to nearest for non-negative counts: 100 pixels give (254000 +
  // 48) / 96 = 2646, where 100 × 2540 / 96 is 2645.83; the 64-bit product keeps large counts from
  // overflowing before the division.
  return static_cast<int32_t>((int64_t{pixels} * 2540 + 48) / 96);
}

IPictureDisp* CreatePictureObject(std::vector<uint8_t> dib, int32_t width, int32_t height,
                                  uint32_t handle) {
  return new (std::nothrow) Picture(std::move(dib), width, height, handle);
}

}  // namespace fw
