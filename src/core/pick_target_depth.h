#pragma once

// The depth a decoder creates: a request of 0 becomes 8 for pictures of 8 bits or less and 32
// otherwise; a non-zero request stays.
constexpr int PickTargetDepth(int nativeDepth, int requested) {
  if (requested != 0) return requested;
  return nativeDepth <= 8 ? 8 : 32;
}
