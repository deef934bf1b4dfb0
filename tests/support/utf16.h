#pragma once

// UTF-16 texts the component returns, turned into UTF-8 by iconv (an independent converter) for
// comparing them with what other tools read.

#include <iconv.h>

#include <cstddef>
#include <string>

namespace fwtest {

// UTF-8 of `length` UTF-16 units in this machine's (little-endian) order; "<not UTF-16>" when
// iconv refuses them, such as for an unpaired surrogate.
inline std::string Utf8FromUtf16(const char16_t* text, size_t length) {
  iconv_t converter = iconv_open("UTF-8", "UTF-16LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  std::string out(4 * length, '\0');
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text));
  size_t inLeft = 2 * length;
  char* next = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(converter, &in, &inLeft, &next, &outLeft);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) return "<not UTF-16>";
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace fwtest
