#pragma once

#include <cstdint>

namespace fw {

// Results of the media services in the platform's HRESULT style: 0 or more is success, a
// negative value a failure. A failure that comes from FFmpeg carries its error number in the low
// 16 bits so that a trace or a caller can still tell what went wrong.
using MediaResult = int32_t;

inline constexpr MediaResult kMediaOk = 0;
inline constexpr MediaResult kMediaFalse = 1;  // success, but "no" (S_FALSE)
inline constexpr MediaResult kMediaFail = static_cast<int32_t>(0x80004005u);  // E_FAIL
inline constexpr MediaResult kMediaNoInterface =
    static_cast<int32_t>(0x80004002u);  // E_NOINTERFACE

// An FFmpeg error (a negative AVERROR value) as a failure result.
inline MediaResult MediaResultFromAv(int averror) {
  const uint32_t code = static_cast<uint32_t>(-averror) & 0xFFFFu;
  return static_cast<int32_t>(0x87F40000u | code);
}

inline bool Succeeded(MediaResult result) {
  return result >= 0;
}

}  // namespace fw
