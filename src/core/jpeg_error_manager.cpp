/*
 * Connects libjpeg's error hooks to JpegErrorManager: a fatal error formats its text into the
 * manager and longjmps to the library frame's setjmp, and library notes go to the trace at level
 * 2. Once the frame has returned, ThrowFailure rethrows a callback's kept exception or reports the
 * stored text.
 */
#include "core/jpeg_error_manager.h"

#include <cstdarg>
#include <string>
#include <utility>

#include "core/error_codes.h"
#include "core/report.h"
#include "core/trace.h"

namespace fw {
namespace {

// The cast holds only because Install hands this very object to the library as its err pointer.
JpegErrorManager& ManagerOf(j_common_ptr common) {
  return static_cast<JpegErrorManager&>(*common->err);
}

[[noreturn]] void ExitToLibraryFrame(j_common_ptr common) {
  JpegErrorManager& manager = ManagerOf(common);
  (*common->err->format_message)(common, manager.message);
  std::longjmp(manager.jump, 1);
}

void TraceLibraryMessage(j_common_ptr common) {
  if (!TraceEnabled(2)) return;
  char text[JMSG_LENGTH_MAX];
  (*common->err->format_message)(common, text);
  try {
    Trace(2, "%s\n", text);
  } catch (...) {
    // A trace that cannot be written is no reason to stop the picture.
  }
}

}  // namespace

jpeg_error_mgr* JpegErrorManager::Install() {
  jpeg_std_error(this);
  error_exit = ExitToLibraryFrame;
  output_message = TraceLibraryMessage;
  return this;
}

void JpegErrorManager::Reset() {
  pending = nullptr;
  message[0] = '\0';
}

void JpegErrorManager::Exit(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  std::longjmp(jump, 1);
}

void JpegErrorManager::ThrowFailure() {
  // A kept callback exception wins over the library's text; the exchange clears it so that a later
  // failure cannot rethrow it.
  if (pending) std::rethrow_exception(std::exchange(pending, nullptr));
  ReportFailure(ERR_UNSUPPORTED_FORMAT, (std::string(message) + "\n").c_str());
}

}  // namespace fw
