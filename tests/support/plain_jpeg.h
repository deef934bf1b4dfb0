#pragma once

// libjpeg driven directly, the way any program would, as the independent reference for the JPEG
// decoder and encoder. Errors jump back to the helper and come out as a message.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fwtest {

struct PlainJpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

inline void PlainJpegExit(j_common_ptr common) {
  auto* error = reinterpret_cast<PlainJpegError*>(common->err);
  (*common->err->format_message)(common, error->message);
  std::longjmp(error->jump, 1);
}

inline void PlainJpegSilence(j_common_ptr) {}

inline void PlainJpegInit(PlainJpegError& error) {
  jpeg_std_error(&error.manager);
  error.manager.error_exit = PlainJpegExit;
  error.manager.output_message = PlainJpegSilence;
  error.message[0] = '\0';
}

struct PlainPicture {
  int width = 0;
  int height = 0;
  int components = 0;
  bool sawAdobe = false;
  std::vector<uint8_t> pixels;  // rows top-down, width * components bytes each
  std::string error;            // the library's message when decoding failed
};

// Decodes into out_color_space with the settings of our decoder unless `fancy` asks for the
// library's default upsampling.
inline PlainPicture PlainDecode(const std::vector<uint8_t>& file, J_COLOR_SPACE out,
                                bool fancy = false) {
  PlainPicture picture;
  jpeg_decompress_struct decompress{};
  PlainJpegError error;
  PlainJpegInit(error);
  decompress.err = &error.manager;
  jpeg_create_decompress(&decompress);
  if (setjmp(error.jump)) {
    picture.error = error.message;
    jpeg_destroy_decompress(&decompress);
    return picture;
  }
  jpeg_mem_src(&decompress, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&decompress, TRUE);
  decompress.out_color_space = out;
  decompress.do_fancy_upsampling = fancy ? TRUE : FALSE;
  decompress.dct_method = JDCT_FLOAT;
  jpeg_start_decompress(&decompress);
  picture.width = static_cast<int>(decompress.output_width);
  picture.height = static_cast<int>(decompress.output_height);
  picture.components = decompress.output_components;
  picture.sawAdobe = decompress.saw_Adobe_marker;
  const size_t stride = size_t(picture.width) * size_t(picture.components);
  picture.pixels.resize(stride * size_t(picture.height));
  while (decompress.output_scanline < decompress.output_height) {
    JSAMPROW row = picture.pixels.data() + stride * decompress.output_scanline;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
  return picture;
}

struct PlainEncodeSettings {
  int quality = 0;  // 0: the defaults' 75
  bool optimize = false;
  int smoothing = 0;
  // Anything else, applied after jpeg_set_defaults and the settings above.
  std::function<void(jpeg_compress_struct&)> adjust;
  // Markers written after the header (jpeg_write_marker, jpeg_write_icc_profile).
  std::function<void(jpeg_compress_struct&)> markers;
};

// Encodes rows of `components` bytes per pixel in colour space `in` into memory. Returns an empty
// vector when the library fails (the message goes to *message when given).
inline std::vector<uint8_t> PlainEncode(const uint8_t* pixels, int width, int height,
                                        int components, J_COLOR_SPACE in,
                                        const PlainEncodeSettings& settings,
                                        std::string* message = nullptr) {
  std::vector<uint8_t> result;
  jpeg_compress_struct compress{};
  PlainJpegError error;
  PlainJpegInit(error);
  compress.err = &error.manager;
  jpeg_create_compress(&compress);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump)) {
    if (message != nullptr) *message = error.message;
    jpeg_destroy_compress(&compress);
    std::free(buffer);
    return result;
  }
  jpeg_mem_dest(&compress, &buffer, &size);
  compress.image_width = static_cast<JDIMENSION>(width);
  compress.image_height = static_cast<JDIMENSION>(height);
  compress.input_components = components;
  compress.in_color_space = in;
  jpeg_set_defaults(&compress);
  compress.dct_method = JDCT_FLOAT;
  if (settings.quality != 0) jpeg_set_quality(&compress, settings.quality, TRUE);
  compress.optimize_coding = settings.optimize ? TRUE : FALSE;
  compress.smoothing_factor = settings.smoothing;
  if (settings.adjust) settings.adjust(compress);
  jpeg_start_compress(&compress, TRUE);
  if (settings.markers) settings.markers(compress);
  const size_t stride = size_t(width) * size_t(components);
  while (compress.next_scanline < compress.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * compress.next_scanline);
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);
  jpeg_destroy_compress(&compress);
  result.assign(buffer, buffer + size);
  std::free(buffer);
  return result;
}

}  // namespace fwtest
