/*
 * printf-style formatting into a string, sized by a first pass that only measures.
 */
#include "core/text_format.h"

#include <cstdio>

namespace fw {

std::string FormatV(const char* format, va_list arguments) {
  va_list copy;
  // The measuring call consumes the list it is given, so it measures on a copy and formats with
  // the original.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A zero length or an encoding error gives an empty string.
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  // size() + 1 leaves room for the terminator vsnprintf writes, which lands on the string's own
  // terminating character.
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatV(format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace fw
