#pragma once

// One-dimensional SAFEARRAYs, as SafeArrayCreateVector makes them. The element type is kept in
// the four bytes before the descriptor (FADF_HAVEVARTYPE), where clients of the platform expect
// it; descriptor and elements share one allocation.

#include <cstddef>
#include <cstdint>

#include "framewright/com.h"

namespace fw {

// The feature bits we set, with their usual values so clients reading fFeatures understand them.
inline constexpr uint16_t kFadfHaveVarType = 0x0080;
inline constexpr uint16_t kFadfBstr = 0x0100;
inline constexpr uint16_t kFadfUnknown = 0x0200;
inline constexpr uint16_t kFadfDispatch = 0x0400;
inline constexpr uint16_t kFadfVariant = 0x0800;

// Largest element block we allocate: the byte length of a BSTR made from a byte array must
// still fit in a BSTR.
inline constexpr size_t kMaxSafeArrayBytes = 0x7FFFFFF0u;

// A VT_UI1 vector with lower bound 0 holding a copy of the bytes; null when size is too large,
// data is null with a non-zero size, or memory ran out.
SAFEARRAY* ByteArray(const uint8_t* data, size_t size);

// The element type of an array made by SafeArrayCreateVector, VT_EMPTY for null.
VARTYPE SafeArrayElementType(const SAFEARRAY* array);

// A deep copy (strings copied, interfaces AddRef'd, variants copied); null stays null.
HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** copy);

}  // namespace fw
