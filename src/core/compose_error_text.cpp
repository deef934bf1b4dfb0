#include "core/compose_error_text.h"

#include <cstring>

#include "core/error_codes.h"
#include "core/system_error.h"

namespace {

const char* const kFixedTexts[] = {
    nullptr,
    "Format is known but probably the file is damaged.",
    "Unknown file format.",
    "Path not found.",
    "File not found.",
    "Access denied.",
    "Format is known but not supported.",
    "Unexpected internal error. Probably the file is damaged.",
    "Couldn't recognize the file type.",
    "Maximum size for image was exceeded.",
    "Out of memory.",
    "End of file reached before end of image.",
};

// Appends while there is room, cutting the last piece if it does not fit.
class BoundedText {
 public:
  void Append(const std::string& piece) { Append(piece.c_str()); }
  void Append(const char* piece) {
    if (piece == nullptr) return;
    for (; *piece != '\0' && m_text.size() < kComposedTextLimit; ++piece) m_text += *piece;
  }
  std::string Take() { return std::move(m_text); }

 private:
  std::string m_text;
};

}  // namespace

std::string ComposeErrorText(int32_t code, int32_t detail, const char* text) {
  if (text == nullptr) text = "";
  BoundedText composed;
  if (code >= ERR_DAMAGED_FORMAT && code <= ERR_END_OF_FILE) {
    // Code 9 stands for more than one limit: a reporter may name the one that stopped the load
    // in sentences after the fixed text. Any other text of these codes stays unseen.
    const char* fixed = kFixedTexts[code];
    const bool extended =
        code == ERR_IMAGE_TOO_LARGE && std::strncmp(text, fixed, std::strlen(fixed)) == 0;
    composed.Append(extended ? text : fixed);
    return composed.Take();
  }
  if (code == ERR_DETAILED) {
    composed.Append("Internal error message:'");
    composed.Append(text);
    if (detail > 0 && detail < 10000) composed.Append(" (Code:" + std::to_string(detail) + ")");
    composed.Append("'");
    return composed.Take();
  }
  composed.Append("If you see this message, please contact us ");
  composed.Append(kSupportAddress);
  composed.Append(". ");
  if (*text != '\0') {
    composed.Append("Error message(s): ");
    composed.Append(text);
  }
  if (code < 1 || code > 9999) return composed.Take();
  if (const auto message = SystemErrorMessage(code)) composed.Append(*message);
  composed.Append(" (" + std::to_string(code) + "." + std::to_string(detail) + ")");
  return composed.Take();
}
