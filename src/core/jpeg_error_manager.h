#pragma once

// jpeglib.h needs FILE and size_t declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>

#include <jpeglib.h>

namespace fw {

// How our code meets libjpeg, for reading and writing alike. The library reports fatal errors by
// calling error_exit, which must not return, and it calls our source and destination managers
// from inside its own frames. No C++ exception may unwind through those C frames, so error_exit
// longjmps back into one of the small functions that call the library (the "library frames":
// each does `if (setjmp(manager.jump)) return false;` first and keeps no object with a destructor
// alive while the library runs). Only after such a function has returned false does its caller
// clean up and throw, with ThrowFailure.
//
// The library's warnings and notes go to the trace instead of stderr: a library inside a server
// process has no business writing to its standard streams.
struct JpegErrorManager : jpeg_error_mgr {
  // Sets the library's defaults and our handlers; the result goes into the object's err field.
  jpeg_error_mgr* Install();

  // Forgets the previous failure, before the library is used again.
  void Reset();

  // Runs a callback of ours from inside the library. An exception it throws is kept and the
  // library left by the jump, never by unwinding.
  template <typename Callback>
  void CallFromLibrary(Callback&& callback) {
    bool failed = false;
    try {
      callback();
    } catch (...) {
      pending = std::current_exception();
      failed = true;
    }
    // Outside the handler: jumping out of a catch block would leave the exception half-handled.
    if (failed) std::longjmp(jump, 1);
  }

  // Leaves the library frame with a failure text of our own (printf-style).
  [[noreturn]] void Exit(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Throws what ended a library frame: the exception a callback caught, else the library's text
  // with code 6. Call it once the library object has been aborted.
  [[noreturn]] void ThrowFailure();

  std::jmp_buf jump{};
  // The library's text of the last fatal error.
  char message[JMSG_LENGTH_MAX] = {};
  // The exception one of our callbacks caught, carried past the library.
  std::exception_ptr pending;
};

}  // namespace fw
