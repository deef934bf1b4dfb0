#pragma once

// Diagnostic trace: level 0 errors, 1 files, 2 formats, 3 details. A message is appended to the
// trace file (FRAMEWRIGHT_TRACE_FILE) when its level is at most FRAMEWRIGHT_TRACE_LEVEL;
// without a file nothing is written.
void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool TraceEnabled(int level);
