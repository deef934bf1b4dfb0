#pragma once

#include <cstdarg>
#include <string>

namespace fw {

// printf-style formatting into a std::string of whatever length the result needs.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list arguments);

}  // namespace fw
