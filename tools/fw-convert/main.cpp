// fw-convert: decodes a picture with format detection and writes it as a 24-bit BMP.
#include <cstdio>
#include <cstring>

#include "bitmap/mem_bitmap.h"
#include "core/compose_error_text.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "encoders/bmp_encoder.h"

int main(int argc, char** argv) {
  // strcmp runs only when argc is 3, because || stops at the count check; a single argument prints
  // the usage to stdout and exits 0, and other misuse exits 2.
  if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc == 2 ? stdout : stderr, "usage: fw-convert INPUT OUTPUT.bmp\n");
    return argc == 2 ? 0 : 2;
  }
  const char* input = argv[1];
  const char* output = argv[2];

  CMemBitmap picture;
  CAutoDecoder decoder;
  // Cleared so that the record read after a failed decode comes from this decode; save failures
  // instead use the exception's own text.
  ClearLastError();
  try {
    decoder.DecodeFile(input, picture, 32);
  } catch (const CTextException&) {
    const LastErrorRecord& cause = LastError();
    std::fprintf(
        stderr, "fw-convert: can't load %s: %s\n", input,
        ComposeErrorText(cause.code, static_cast<int32_t>(cause.detail), cause.text).c_str());
    return 1;
  }
  try {
    CBMPEncoder encoder;
    encoder.EncodeToFile(output, picture);
  } catch (const CTextException& failure) {
    std::fprintf(stderr, "fw-convert: can't save %s: %s", output, failure.GetText());
    return 1;
  }
  std::printf("%s: %d x %d pixels -> %s (24-bit BMP)\n", input, picture.Width(), picture.Height(),
              output);
  return 0;
}
