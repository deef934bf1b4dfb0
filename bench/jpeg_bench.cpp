// JPEG decoding and encoding of a 6000 x 4000 picture, ours side by side with libjpeg-turbo
// driven directly with the same settings (float DCT; merged upsampling when decoding; quality 85,
// standard Huffman tables when encoding). Both sides do the same work per iteration: the decoders
// read the file and fill a freshly allocated 32-bit buffer, the encoders write into memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bitmap/mem_bitmap.h"
#include "decoders/auto_decoder.h"
#include "encoders/jpeg_encoder.h"
#include "support/natural_picture.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kQuality = 85;

// libjpeg keeps a pointer to manager in err, and PlainExit casts that pointer back to the whole
// struct, which works only because manager is the first member.
struct PlainError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's error_exit, which by default ends the process: it jumps back to the setjmp in
// the encoding or decoding function, which destroys the libjpeg object and reports the failure.
void PlainExit(j_common_ptr common) {
  std::longjmp(reinterpret_cast<PlainError*>(common->err)->jump, 1);
}

// The picture, the bitmap holding it and its JPEG file, made once.
struct Fixture {
  CMemBitmap bitmap;
  std::string path;

  // Seed 42 makes the picture the same on every run. The file is written by the plain libjpeg path
  // from the 3-byte RGB rows, so both decoders read one file. The process id in the name keeps
  // concurrent runs apart.
  Fixture() {
    const std::vector<uint8_t> rgb = fwtest::NaturalPictureRgb(kWidth, kHeight, 42);
    fwtest::FillBitmap(bitmap, rgb, kWidth, kHeight);
    unsigned char* file = nullptr;
    const size_t size = PlainEncode(rgb.data(), 3, JCS_RGB, &file);
    path = (std::filesystem::temp_directory_path() /
            ("fw-jpeg-bench-" + std::to_string(::getpid()) + ".jpg"))
               .string();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // False when the file cannot be opened or the write is short; the encoded buffer is freed
    // before the throw either way.
    const bool written = out != nullptr && std::fwrite(file, 1, size, out) == size;
    if (out != nullptr) std::fclose(out);
    std::free(file);
    if (!written) throw std::runtime_error("cannot write " + path);
  }
  // Runs at static destruction, after all benchmarks, so the file lives exactly as long as the
  // fixture.
  ~Fixture() { std::filesystem::remove(path); }

  // Rows of `components` bytes in colour space `in`, quality 85, float DCT, into a buffer from
  // malloc that the caller frees; returns its size.
  static unsigned long PlainEncode(const uint8_t* pixels, int components, J_COLOR_SPACE in,
                                   unsigned char** buffer) {
    jpeg_compress_struct compress{};
    PlainError error;
    compress.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = PlainExit;
    // Rows are assumed to be exactly kWidth * components bytes apart, kHeight of them, so an RGB
    // buffer has a stride of 18000 bytes and a BGRX one 24000. The const_cast is needed only
    // because JSAMPROW is non-const.
    std::vector<JSAMPROW> rows(kHeight);
    const size_t stride = size_t(kWidth) * size_t(components);
    for (int y = 0; y < kHeight; ++y) rows[y] = const_cast<JSAMPROW>(pixels + stride * y);
    // A null buffer and a zero size make jpeg_mem_dest allocate a growing buffer with malloc,
    // which the caller later frees.
    unsigned long size = 0;
    *buffer = nullptr;
    jpeg_create_compress(&compress);
    // Nonzero only when PlainExit has jumped here from a libjpeg failure later in this function.
    if (setjmp(error.jump)) {
      jpeg_destroy_compress(&compress);
      throw std::runtime_error("libjpeg failed to encode");
    }
    jpeg_mem_dest(&compress, buffer, &size);
    compress.image_width = kWidth;
    compress.image_height = kHeight;
    compress.input_components = components;
    compress.in_color_space = in;
    jpeg_set_defaults(&compress);
    // Set after jpeg_set_defaults, which would reset it. The TRUE limits the quantisation values
    // to baseline.
    compress.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&compress, kQuality, TRUE);
    jpeg_start_compress(&compress, TRUE);
    // jpeg_write_scanlines may take fewer rows than offered, so the loop resumes from
    // next_scanline.
    while (compress.next_scanline < compress.image_height) {
      jpeg_write_scanlines(&compress, rows.data() + compress.next_scanline,
                           compress.image_height - compress.next_scanline);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    return size;
  }
};

// A function-local static, built on the first call outside any timed loop; every benchmark shares
// one picture and one file.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// The component's load: detection, then the JPEG decoder.
void OurDecode(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  for (auto _ : state) {
    CMemBitmap bitmap;
    CAutoDecoder decoder;
    decoder.DecodeFile(fixture.path.c_str(), bitmap, 32);
    // A failed decode would leave an empty bitmap and time almost nothing, so the size is checked
    // before the result counts.
    if (bitmap.Width() != kWidth || bitmap.Height() != kHeight) {
      state.SkipWithError("the picture did not decode");
      break;
    }
    benchmark::DoNotOptimize(bitmap.Row(kHeight - 1)[0]);
  }
}

void PlainDecode(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  for (auto _ : state) {
    // The whole file is read into memory on each iteration, so this side also pays for file input,
    // as DecodeFile does.
    std::FILE* in = std::fopen(fixture.path.c_str(), "rb");
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    std::vector<uint8_t> file(static_cast<size_t>(size));
    const size_t read = std::fread(file.data(), 1, file.size(), in);
    std::fclose(in);

    jpeg_decompress_struct decompress{};
    PlainError error;
    decompress.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = PlainExit;
    std::unique_ptr<uint8_t[]> pixels;
    std::vector<JSAMPROW> rows;
    jpeg_create_decompress(&decompress);
    if (setjmp(error.jump)) {
      jpeg_destroy_decompress(&decompress);
      state.SkipWithError("libjpeg failed to decode");
      break;
    }
    jpeg_mem_src(&decompress, file.data(), static_cast<unsigned long>(read));
    jpeg_read_header(&decompress, TRUE);
    // BGRX matches the 4-byte pixels of the 32-bit bitmap. Turning off fancy upsampling lets
    // libjpeg use merged upsampling.
    decompress.out_color_space = JCS_EXT_BGRX;
    decompress.do_fancy_upsampling = FALSE;
    decompress.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&decompress);
    const size_t stride = size_t(decompress.output_width) * 4;
    pixels.reset(new uint8_t[stride * decompress.output_height]);
    rows.resize(decompress.output_height);
    for (JDIMENSION y = 0; y < decompress.output_height; ++y) rows[y] = pixels.get() + stride * y;
    while (decompress.output_scanline < decompress.output_height) {
      jpeg_read_scanlines(&decompress, rows.data() + decompress.output_scanline,
                          decompress.output_height - decompress.output_scanline);
    }
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
    // The last byte of the buffer, which assumes output_height equals kHeight.
    benchmark::DoNotOptimize(pixels[stride * kHeight - 1]);
  }
}

void OurEncode(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  // The encoder is made once, outside the loop. Without optimisation it uses the standard Huffman
  // tables, as libjpeg's defaults do.
  CJPEGEncoder encoder;
  encoder.SetQuality(kQuality);
  encoder.SetOptimize(false);
  for (auto _ : state) {
    encoder.EncodeToMemory("bench", fixture.bitmap);
    benchmark::DoNotOptimize(encoder.GetMemSize());
  }
  // The size of the last encode, for comparing output sizes between the two sides.
  state.counters["bytes"] = static_cast<double>(encoder.GetMemSize());
}

void PlainEncode(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  // The bitmap's own memory, so that both sides read the same pixels.
  const uint8_t* pixels = fixture.bitmap.Row(0);
  unsigned long size = 0;
  for (auto _ : state) {
    unsigned char* buffer = nullptr;
    // With JCS_EXT_BGRX, libjpeg-turbo reads four bytes per pixel and ignores the fourth.
    size = Fixture::PlainEncode(pixels, 4, JCS_EXT_BGRX, &buffer);
    benchmark::DoNotOptimize(buffer[size - 1]);
    std::free(buffer);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

// A fixed iteration count gives all four benchmarks the same number of runs; real time includes
// file input and allocation.
BENCHMARK(OurDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(PlainDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(OurEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(PlainEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
