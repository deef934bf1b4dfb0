#pragma once

#include <cstdint>

// The one failure routine of the decoders and encoders: formats "Decoder error: %s\n" with the
// text, traces it at level 0, records code, detail and the bare text in the last-error record, and
// throws CTextException(code, formatted text).
[[noreturn]] void ReportFailure(int32_t code, const char* text, intptr_t detail = 0);

// The same with a printf-style text.
[[noreturn]] void ReportFailureF(int32_t code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
