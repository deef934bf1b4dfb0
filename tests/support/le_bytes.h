#pragma once

// Little-endian bytes built field by field, for tests that write a header or a record by hand.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fwtest {

struct LeBytes {
  std::vector<uint8_t> v;
  LeBytes& U16(uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
    return *this;
  }
  LeBytes& U32(uint32_t x) {
    U16(uint16_t(x));
    return U16(uint16_t(x >> 16));
  }
  LeBytes& Raw(std::initializer_list<uint8_t> b) {
    v.insert(v.end(), b);
    return *this;
  }
};

}  // namespace fwtest
