/*
 * Implements one-dimensional SAFEARRAYs in a single calloc'd block laid out as a 16-byte header
 * whose last word is the element type, then the SAFEARRAY descriptor, then the elements. The
 * element type is read back by stepping back from the descriptor, so these functions work only on
 * arrays made by SafeArrayCreateVector. Ownership follows the type: CopyInto fills an empty slot
 * with a copied string, an AddRef'd interface or a copied variant, and ClearElement releases it.
 * Put, Get, Copy and Destroy combine the two, and Destroy refuses arrays whose AccessData lock
 * count is not zero.
 */
#include "automation/safe_array.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "automation/bstr.h"

namespace {

// The descriptor is preceded by 16 bytes of which the last four hold the element type.
struct ArrayBlock {
  uint32_t reserved[3];
  uint32_t type;
  SAFEARRAY descriptor;
};
static_assert(offsetof(ArrayBlock, descriptor) == 16);
// The elements begin sizeof(ArrayBlock) bytes into the allocation, so a multiple of 16 keeps them
// as aligned as the allocation itself.
static_assert(sizeof(ArrayBlock) % 16 == 0, "elements start 16-byte aligned");

// The byte width of one slot, and the fFeatures bit that tells clients what the slots own (0 for
// plain values).
struct ElementKind {
  uint32_t size;
  uint16_t feature;
};

// Returns false for any type not listed, which makes SafeArrayCreateVector return null.
bool KindOf(VARTYPE type, ElementKind& kind) {
  switch (type) {
    case VT_UI1:
      kind = {1, 0};
      return true;
    case VT_I2:
    case VT_BOOL:
      kind = {2, 0};
      return true;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_INT:
      kind = {4, 0};
      return true;
    case VT_R8:
    case VT_I8:
      kind = {8, 0};
      return true;
    case VT_BSTR:
      kind = {sizeof(BSTR), fw::kFadfBstr};
      return true;
    case VT_UNKNOWN:
      kind = {sizeof(IUnknown*), fw::kFadfUnknown};
      return true;
    case VT_DISPATCH:
      kind = {sizeof(IDispatch*), fw::kFadfDispatch};
      return true;
    case VT_VARIANT:
      kind = {sizeof(VARIANT), fw::kFadfVariant};
      return true;
    default:
      return false;
  }
}

// Steps back 16 bytes from the descriptor to its header, undoing &block->descriptor; only valid
// for descriptors made by SafeArrayCreateVector.
ArrayBlock* BlockOf(const SAFEARRAY* array) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<uintptr_t>(array) -
                                       offsetof(ArrayBlock, descriptor));
}

// Does no bounds check: callers pass an index that Locate has already checked, or a loop index
// below cElements.
uint8_t* ElementAt(const SAFEARRAY* array, size_t index) {
  return static_cast<uint8_t*>(array->pvData) + index * array->cbElements;
}

// Releases what an element owns and leaves it zeroed.
void ClearElement(VARTYPE type, void* element) {
  switch (type) {
    case VT_BSTR: {
      BSTR* text = static_cast<BSTR*>(element);
      SysFreeString(*text);
      *text = nullptr;
      break;
    }
    case VT_UNKNOWN: {
      IUnknown** object = static_cast<IUnknown**>(element);
      if (*object != nullptr) (*object)->Release();
      *object = nullptr;
      break;
    }
    case VT_DISPATCH: {
      IDispatch** object = static_cast<IDispatch**>(element);
      if (*object != nullptr) (*object)->Release();
      *object = nullptr;
      break;
    }
    case VT_VARIANT:
      // A nested array that is still locked stays alive rather than being freed under its user.
      VariantClear(static_cast<VARIANT*>(element));
      break;
    default:
      break;
  }
}

// Stores a copy of value (the element's own representation) into an element that owns nothing.
HRESULT CopyInto(VARTYPE type, uint32_t size, void* element, const void* value) {
  // Whatever the element held is overwritten without being released. A null BSTR or interface
  // pointer is copied as null.
  switch (type) {
    case VT_BSTR: {
      BSTR text = *static_cast<const BSTR*>(value);
      BSTR copy = nullptr;
      if (text != nullptr) {
        // Copies by byte length, so the copy keeps the source's full length rather than stopping
        // at its first NUL.
        copy = fw::BstrFromBytes(text, SysStringByteLen(text));
        if (copy == nullptr) return E_OUTOFMEMORY;
      }
      *static_cast<BSTR*>(element) = copy;
      return S_OK;
    }
    case VT_UNKNOWN: {
      IUnknown* object = *static_cast<IUnknown* const*>(value);
      if (object != nullptr) object->AddRef();
      *static_cast<IUnknown**>(element) = object;
      return S_OK;
    }
    case VT_DISPATCH: {
      IDispatch* object = *static_cast<IDispatch* const*>(value);
      if (object != nullptr) object->AddRef();
      *static_cast<IDispatch**>(element) = object;
      return S_OK;
    }
    case VT_VARIANT: {
      // Copied into a local first so that a failed VariantCopy leaves the element untouched.
      VARIANT copy;
      VariantInit(&copy);
      const HRESULT hr = VariantCopy(&copy, static_cast<const VARIANT*>(value));
      if (hr < 0) return hr;
      std::memcpy(element, &copy, sizeof(copy));
      return S_OK;
    }
    default:
      // Plain values are raw bytes of the slot width, for example 8 for VT_R8.
      std::memcpy(element, value, size);
      return S_OK;
  }
}

// The element for indices[0] of a vector, or an error for anything else.
HRESULT Locate(SAFEARRAY* array, const LONG* indices, void** element) {
  if (array == nullptr || indices == nullptr) return E_INVALIDARG;
  if (array->cDims != 1 || array->pvData == nullptr) return E_INVALIDARG;
  // Computed in 64 bits so an index and a bound at opposite ends of the LONG range cannot
  // overflow. With lLbound 1, index 0 gives offset -1 and DISP_E_BADINDEX.
  const int64_t offset = int64_t{indices[0]} - array->rgsabound[0].lLbound;
  if (offset < 0 || offset >= int64_t{array->rgsabound[0].cElements}) return DISP_E_BADINDEX;
  *element = ElementAt(array, static_cast<size_t>(offset));
  return S_OK;
}

}  // namespace

namespace fw {

VARTYPE SafeArrayElementType(const SAFEARRAY* array) {
  if (array == nullptr) return VT_EMPTY;
  return static_cast<VARTYPE>(BlockOf(array)->type);
}

SAFEARRAY* ByteArray(const uint8_t* data, size_t size) {
  if (size > kMaxSafeArrayBytes || (data == nullptr && size != 0)) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (array != nullptr && size != 0) std::memcpy(array->pvData, data, size);
  return array;
}

HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** copy) {
  if (copy == nullptr) return E_INVALIDARG;
  *copy = nullptr;
  if (source == nullptr) return S_OK;
  if (source->cDims != 1) return E_INVALIDARG;
  const VARTYPE type = SafeArrayElementType(source);
  const SAFEARRAYBOUND bound = source->rgsabound[0];
  // The result has the same type and bounds as the source, and its slots start zeroed, as CopyInto
  // requires.
  SAFEARRAY* result = SafeArrayCreateVector(type, bound.lLbound, bound.cElements);
  if (result == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < bound.cElements; ++i) {
    const HRESULT hr =
        CopyInto(type, result->cbElements, ElementAt(result, i), ElementAt(source, i));
    if (hr < 0) {
      // Slots not yet copied are still zero, so destroying the partial result releases only the
      // copies already made.
      SafeArrayDestroy(result);
      return hr;
    }
  }
  *copy = result;
  return S_OK;
}

}  // namespace fw

extern "C" {

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
  ElementKind kind;
  if (!KindOf(type, kind)) return nullptr;
  // Every index of the array must be a LONG.
  if (count != 0 && int64_t{lowerBound} + (int64_t{count} - 1) > INT32_MAX) return nullptr;
  size_t bytes;
  // Overflow and the size limit are checked before allocating, so a huge count returns null
  // instead of a short block.
  if (__builtin_mul_overflow(size_t{count}, size_t{kind.size}, &bytes)) return nullptr;
  if (bytes > fw::kMaxSafeArrayBytes) return nullptr;
  // calloc zeroes every slot (0, a null pointer or a VT_EMPTY VARIANT), which ClearElement and
  // CopyInto treat as owning nothing.
  void* memory = std::calloc(1, sizeof(ArrayBlock) + bytes);
  if (memory == nullptr) return nullptr;
  // Placement new starts the header's lifetime in the raw memory; SafeArrayDestroy ends it and
  // frees the block with free().
  auto* block = new (memory) ArrayBlock{};
  block->type = type;
  SAFEARRAY& array = block->descriptor;
  array.cDims = 1;
  array.fFeatures = fw::kFadfHaveVarType | kind.feature;
  array.cbElements = kind.size;
  array.cLocks = 0;
  array.pvData = static_cast<uint8_t*>(memory) + sizeof(ArrayBlock);
  array.rgsabound[0] = {count, lowerBound};
  return &array;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value) {
  void* element = nullptr;
  if (const HRESULT hr = Locate(array, indices, &element); hr < 0) return hr;
  const VARTYPE type = fw::SafeArrayElementType(array);
  // Strings and interfaces are passed as the pointer itself, everything else by address.
  const bool byPointer = type == VT_BSTR || type == VT_UNKNOWN || type == VT_DISPATCH;
  if (!byPointer && value == nullptr) return E_INVALIDARG;
  // For pointer types, &value lets CopyInto read the pointer through a BSTR* or interface pointer,
  // as it does for stored slots.
  const void* source = byPointer ? static_cast<const void*>(&value) : value;
  // Copy first: storing an element into itself must not free it before the copy.
  alignas(VARIANT) uint8_t copy[sizeof(VARIANT)];
  if (const HRESULT hr = CopyInto(type, array->cbElements, copy, source); hr < 0) return hr;
  ClearElement(type, element);
  // The old contents are released only after the copy has succeeded, so on failure the element
  // keeps its value.
  std::memcpy(element, copy, array->cbElements);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value) {
  void* element = nullptr;
  if (const HRESULT hr = Locate(array, indices, &element); hr < 0) return hr;
  if (value == nullptr) return E_INVALIDARG;
  // The caller gets its own copy (a new BSTR, an extra reference or a copied VARIANT) and must
  // release it.
  return CopyInto(fw::SafeArrayElementType(array), array->cbElements, value, element);
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (array == nullptr || data == nullptr) return E_INVALIDARG;
  // The lock count is capped at 0xFFFF, and further locks fail with E_UNEXPECTED.
  if (array->cLocks >= 0xFFFF) return E_UNEXPECTED;
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  // Every AccessData must be matched by UnaccessData before the array can be freed; a locked array
  // is left intact.
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  const VARTYPE type = fw::SafeArrayElementType(array);
  if (array->cDims == 1) {
    for (size_t i = 0; i < array->rgsabound[0].cElements; ++i) {
      ClearElement(type, ElementAt(array, i));
    }
  }
  ArrayBlock* block = BlockOf(array);
  block->~ArrayBlock();
  std::free(block);
  return S_OK;
}

}  // extern "C"
