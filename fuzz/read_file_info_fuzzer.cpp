// Measures arbitrary bytes through ReadFileInfo, which only takes a path: every input is written
// to one temporary file per process. A CTextException is the one accepted way to refuse an input.
// Measured pictures are decoded from the same file as well, and both must agree on the size.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "fuzz_checks.h"

namespace {

std::string g_path;
int g_fd = -1;

void RemoveInputFile() {
  if (g_fd >= 0) ::close(g_fd);
  if (!g_path.empty()) ::unlink(g_path.c_str());
}

bool IsWritableDirectory(const char* dir) {
  struct stat info;
  return dir != nullptr && dir[0] != '\0' && ::stat(dir, &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(dir, W_OK | X_OK) == 0;
}

// $TMPDIR when set, so a run script can keep the file inside its work folder (a crash ends the
// process without the exit handler); otherwise the memory-backed /dev/shm.
std::string TemporaryDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (IsWritableDirectory(tmpdir)) return tmpdir;
  if (IsWritableDirectory("/dev/shm")) return "/dev/shm";
  return "/tmp";
}

void CreateInputFile() {
  // No dot in the name: a ".wmf" or ".emf" name sends every input without a picture signature
  // to the metafile branch of the detection.
  std::string path = TemporaryDirectory() + "/framewright-fuzz-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    std::fprintf(stderr, "read_file_info_fuzzer: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    std::exit(2);
  }
  g_path = path;
  g_fd = fd;
  std::atexit(RemoveInputFile);
}

void WriteInputFile(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = ::pwrite(g_fd, data + done, size - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fuzz::Fail("writing the input file failed");
    done += static_cast<size_t>(written);
  }
  if (::ftruncate(g_fd, static_cast<off_t>(size)) != 0)
    fuzz::Fail("truncating the input file failed");
}

void CheckRefusal(const CTextException& failure, int32_t width, int32_t height, double duration,
                  int32_t bitRate, int32_t mediaType) {
  fuzz::CheckFailureReport(failure);
  fuzz::Require(failure.GetCode() == ERR_UNRECOGNIZED_TYPE,
                "ReadFileInfo refused an input with a code other than 8");
  const std::string expected = "Opening " + g_path + " failed";
  fuzz::Require(expected == LastError().text,
                "ReadFileInfo refused an input without naming the file that failed to open");
  fuzz::Require(width == 0 && height == 0 && duration == 0.0 && bitRate == 0 && mediaType == 0,
                "ReadFileInfo failed but left an output set");
}

// A measured picture must decode to the measured size, or be refused by the decoder. A PICT
// picture measures as its frame and decodes to its first raster, which may be any size.
void CompareWithDecode(int32_t width, int32_t height, bool pict) {
  CAutoDecoder decoder;
  CMemBitmap bitmap;
  ClearLastError();
  try {
    decoder.DecodeFile(g_path.c_str(), bitmap, 0);
  } catch (const CTextException& failure) {
    fuzz::CheckFailureReport(failure);
    return;
  }
  fuzz::BitmapDigest(bitmap);
  if (pict) return;
  fuzz::Require(bitmap.Width() == width && bitmap.Height() == height,
                "ReadFileInfo and DecodeFile disagree on the picture size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  // Measured GIF and LZW-compressed TIFF pictures are decoded as well, so that the comparison
  // below covers them; set before the library reads its settings.
  ::setenv("FRAMEWRIGHT_DECODE_LZW", "1", 1);
  CreateInputFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInputFile(data, size);

  // Filled with nonsense so that outputs the call forgets to reset show.
  int32_t width = -7, height = -7, bitRate = -7, mediaType = -7;
  double duration = -7.0;
  const fuzz::LoadBudget budget;
  ClearLastError();
  CAutoDecoder decoder;
  try {
    decoder.ReadFileInfo(g_path.c_str(), width, height, duration, bitRate, mediaType);
  } catch (const CTextException& failure) {
    CheckRefusal(failure, width, height, duration, bitRate, mediaType);
    return 0;
  }

  fuzz::Require(mediaType >= 1 && mediaType <= 3, "ReadFileInfo succeeded without a media type");
  if (mediaType == 1) {
    fuzz::Require(height >= 0, "ReadFileInfo measured a negative height");
    fuzz::Require(duration == 0.0 && bitRate == 0,
                  "ReadFileInfo gave a picture a duration or a bit rate");
    CompareWithDecode(width, height, fuzz::IsPict(data, size));
  }
  return 0;
}
