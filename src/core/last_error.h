#pragma once

#include <cstdint>

// Why the last load failed on this thread. Every failure report of the imaging code fills it
// before throwing; the component clears code and detail before a load and reads all three after a
// failure. One record per thread, so two loads on two threads never read each other's cause.
struct LastErrorRecord {
  static constexpr int kTextSize = 1000;  // terminator included

  int32_t code = 0;     // 0 = none
  intptr_t detail = 0;  // carried along, 0 unless a reporter supplies one
  char text[kTextSize] = {};
};

LastErrorRecord& LastError();

// Clears code and detail (the text stays, as it is only read when a code is set).
void ClearLastError();

// Stores code, detail and a copy of text (cut to fit the record).
void SetLastError(int32_t code, intptr_t detail, const char* text);
