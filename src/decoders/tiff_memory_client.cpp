#include "decoders/tiff_memory_client.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "core/memory_budget.h"
#include "core/settings.h"
#include "core/trace.h"

// libtiff is C code: no C++ exception may cross its frames. Its error handler only records the
// message; the libtiff call then fails and our code raises after it has returned. Handlers are a
// process-wide setting of libtiff, installed once; the message lands in a per-thread buffer.

namespace fw {
namespace {

constexpr size_t kMessageSize = 1024;

thread_local char t_lastError[kMessageSize];

// Formats a libtiff message into a bounded buffer, cut when longer, and ends it with "\n".
void FormatMessage(char (&text)[kMessageSize], const char* format, va_list arguments) {
  const int length =
      std::vsnprintf(text, kMessageSize - 1, format != nullptr ? format : "", arguments);
  size_t end = length < 0 ? 0 : std::min(static_cast<size_t>(length), kMessageSize - 2);
  text[end++] = '\n';
  text[end] = '\0';
}

void OnError(const char* /*module*/, const char* format, va_list arguments) noexcept {
  FormatMessage(t_lastError, format, arguments);
  try {
    Trace(0, "%s", t_lastError);
  } catch (...) {
    // A trace that cannot be written changes nothing about the failure being recorded.
  }
}

void OnWarning(const char* module, const char* format, va_list arguments) noexcept {
  if (!TraceEnabled(2)) return;
  char text[kMessageSize];
  FormatMessage(text, format, arguments);
  try {
    if (module != nullptr) {
      Trace(2, "Warning in LIBTIFF(%s): %s\n", module, text);
    } else {
      Trace(2, "Warning in LIBTIFF: %s\n", text);
    }
  } catch (...) {
    // As above: warnings never stop a decode.
  }
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(OnError);
    TIFFSetWarningHandler(OnWarning);
  });
}

TiffMemoryFile::Client& ClientOf(thandle_t handle) {
  return *static_cast<TiffMemoryFile::Client*>(handle);
}

tmsize_t ReadClient(thandle_t handle, void* buffer, tmsize_t count) {
  TiffMemoryFile::Client& client = ClientOf(handle);
  if (count <= 0 || client.position >= client.size) return 0;
  const uint64_t available = client.size - client.position;
  const uint64_t taken = std::min(static_cast<uint64_t>(count), available);
  std::memcpy(buffer, client.data + client.position, static_cast<size_t>(taken));
  client.position += taken;
  return static_cast<tmsize_t>(taken);
}

tmsize_t WriteClient(thandle_t, void*, tmsize_t) {
  return 0;  // opened for reading only
}

// Positions past the end are allowed (reads there return nothing); positions that would be
// negative or overflow are refused.
toff_t SeekClient(thandle_t handle, toff_t offset, int whence) {
  TiffMemoryFile::Client& client = ClientOf(handle);
  constexpr auto kFailed = static_cast<toff_t>(-1);
  uint64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return kFailed;
      client.position = offset;
      return client.position;
    case SEEK_CUR:
      base = client.position;
      break;
    case SEEK_END:
      base = client.size;
      break;
    default:
      return kFailed;
  }
  // Relative offsets arrive as unsigned values; negative ones wrap.
  const auto delta = static_cast<int64_t>(offset);
  int64_t target = 0;
  if (__builtin_add_overflow(static_cast<int64_t>(base), delta, &target) || target < 0) {
    return kFailed;
  }
  client.position = static_cast<uint64_t>(target);
  return client.position;
}

int CloseClient(thandle_t) {
  return 0;  // the client belongs to its TiffMemoryFile
}

toff_t SizeClient(thandle_t handle) {
  return ClientOf(handle).size;
}

// The block is offered as a mapping, so that libtiff decodes strips and tiles straight from it.
// libtiff only reads a mapping (data that need their bit order reversed are copied first), and
// its reader of uncompressed tiles through the read routine mistakes the tile size in 4.5
// ("Invalid tile byte count ... Expected 256, got 1024" for 16 x 16 grey tiles).
int MapClient(thandle_t handle, void** base, toff_t* size) {
  TiffMemoryFile::Client& client = ClientOf(handle);
  if (client.data == nullptr || client.size == 0) return 0;
  *base = const_cast<uint8_t*>(client.data);
  *size = client.size;
  return 1;
}

void UnmapClient(thandle_t, void*, toff_t) {}

// The largest block libtiff may allocate at once: a whole picture of the largest allowed size at
// 8 bytes per pixel (four 16-bit samples), so that a file cannot make it reserve memory for
// pixels it could never deliver; and never more than is left of the call's memory budget.
void LimitAllocations(TIFFOpenOptions* options, TiffMemoryFile::Client& client) {
  constexpr int64_t kFloor = int64_t{64} << 20;
  const int64_t maxPixels = GetSettings().maxPixels;
  int64_t bytes = 0;
  if (__builtin_mul_overflow(maxPixels, int64_t{8}, &bytes)) {
    bytes = std::numeric_limits<int64_t>::max();
  }
  bytes = std::max(bytes, kFloor);
  const std::optional<size_t> left = MemoryBudgetLeft();
  client.limitFromBudget = left && *left < static_cast<uint64_t>(bytes);
  // 0 would mean no limit to libtiff: a spent budget still allows it a byte.
  if (client.limitFromBudget) bytes = std::max<int64_t>(static_cast<int64_t>(*left), 1);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(bytes));
}

// The per-file error handler, called before the process-wide one (which still records the
// message): libtiff refusing an allocation beyond the limit that the budget set is the budget
// refusing it.
int OnFileError(TIFF*, void* user, const char*, const char* format, va_list) {
  const auto& client = *static_cast<const TiffMemoryFile::Client*>(user);
  if (client.limitFromBudget && format != nullptr &&
      std::strstr(format, "limit defined in open options") != nullptr) {
    NoteMemoryLimitReached();
  }
  return 0;
}

}  // namespace

TiffMemoryFile::TiffMemoryFile(const uint8_t* data, int32_t size) {
  m_client.data = data;
  m_client.size = data != nullptr && size > 0 ? static_cast<uint64_t>(size) : 0;
}

TiffMemoryFile::~TiffMemoryFile() {
  Close();
}

bool TiffMemoryFile::Open() {
  Close();
  InstallHandlers();
  ClearTiffError();
  m_client.position = 0;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return false;
  LimitAllocations(options, m_client);
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnFileError, &m_client);
  m_tiff = TIFFClientOpenExt("MemSource", "r", &m_client, ReadClient, WriteClient, SeekClient,
                             CloseClient, SizeClient, MapClient, UnmapClient, options);
  TIFFOpenOptionsFree(options);
  return m_tiff != nullptr;
}

void TiffMemoryFile::Close() {
  if (m_tiff != nullptr) TIFFClose(m_tiff);
  m_tiff = nullptr;
}

const char* LastTiffError() {
  return t_lastError;
}

void ClearTiffError() {
  t_lastError[0] = '\0';
}

const char* LastTiffErrorOr(const char* fallback) {
  return t_lastError[0] != '\0' ? t_lastError : fallback;
}

}  // namespace fw
