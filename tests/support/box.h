#pragma once

// The box of pixels a test found changed, comparable and printable in expectations.

#include <cstdint>
#include <ostream>

namespace fwtest {

struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive; all 0: none
  bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "[" << box.left << ", " << box.right << ") x [" << box.top << ", " << box.bottom
             << ")";
}

}  // namespace fwtest
