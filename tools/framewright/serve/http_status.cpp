#include "http_status.h"

#include <array>
#include <string>

#include "core/memory_budget.h"
#include "core/pixel_limit.h"
#include "core/time_limit.h"

namespace fw::command {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The memory and pixel limits' texts end by naming their settings: "... than the limit of N
// bytes (FRAMEWRIGHT_MAX_MEMORY).", "... than the limit of N (FRAMEWRIGHT_MAX_PIXELS).".
bool EndsWithALimit(std::string_view description) {
  return EndsWith(description, std::string(" bytes (") + fw::kMemoryLimitSetting + ").") ||
         EndsWith(description, std::string(" (") + fw::kPixelLimitSetting + ").");
}

}  // namespace

int LoadFailureStatus(std::string_view description) {
  if (EndsWith(description, fw::kTimeLimitText)) return 503;
  if (EndsWith(description, "File not found.") || EndsWith(description, "Path not found.")) {
    return 404;
  }
  if (EndsWith(description, "Access denied.")) return 403;
  // GIF and LZW-compressed TIFF pictures are recognised but refused with the LZW notice: for a
  // client that is a format this server does not support.
  if (EndsWith(description, "Couldn't recognize the file type.") ||
      EndsWith(description, "Unknown file format.") ||
      EndsWith(description, "Format is known but not supported.") ||
      description.find("decoded using LZW algorithm") != std::string_view::npos) {
    return 415;
  }
  constexpr std::array<std::string_view, 5> kUnreadable = {
      "Format is known but probably the file is damaged.",
      "Unexpected internal error. Probably the file is damaged.",
      "Maximum size for image was exceeded.",
      "End of file reached before end of image.",
      "'",  // a decoder's own message
  };
  for (const std::string_view cause : kUnreadable) {
    if (EndsWith(description, cause)) return 422;
  }
  // Beyond the memory budget or the pixel limit: this file cannot be made here, however often it
  // is asked for.
  if (EndsWithALimit(description)) return 422;
  // A decoder that stopped on the file's content reports itself through the generic text.
  if (description.find("Error message(s): Decoder error.") != std::string_view::npos) return 422;
  return 500;
}

int StatementFailureStatus(HRESULT code) {
  switch (code) {
    case FW_E_TIMEOUT:
      return 503;
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_PARAMNOTFOUND:
    case DISP_E_OVERFLOW:
    case DISP_E_BADVARTYPE:
    case DISP_E_EXCEPTION:  // Crop's answer to a bad rectangle
    case E_INVALIDARG:
      return 400;
    case E_NOTIMPL:
      return 501;
    default:
      return 422;
  }
}

int ServerFailureStatus(HRESULT code) {
  return code == FW_E_TIMEOUT ? 503 : 500;
}

}  // namespace fw::command
