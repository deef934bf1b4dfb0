#pragma once

// Pictures that carry colour profiles, written by the plain libraries (libjpeg, libpng,
// libtiff), and profiles read back by libjpeg: the independent references for reading and
// embedding profiles.

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "support/icc_profiles.h"
#include "support/plain_jpeg.h"

namespace fwtest {

// A JPEG of RGB rows carrying the profile (none when empty), written by libjpeg.
inline std::vector<uint8_t> JpegWithProfile(const std::vector<uint8_t>& rgb, int width, int height,
                                            const std::vector<uint8_t>& profile, int quality = 95) {
  PlainEncodeSettings settings;
  settings.quality = quality;
  if (!profile.empty()) {
    settings.markers = [&](jpeg_compress_struct& compress) {
      jpeg_write_icc_profile(&compress, profile.data(), static_cast<unsigned>(profile.size()));
    };
  }
  return PlainEncode(rgb.data(), width, height, 3, JCS_RGB, settings);
}

// The profile of a JPEG as libjpeg assembles it; empty without one.
inline std::vector<uint8_t> JpegProfile(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> bytes;
  jpeg_decompress_struct decompress{};
  PlainJpegError error;
  PlainJpegInit(error);
  decompress.err = &error.manager;
  jpeg_create_decompress(&decompress);
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&decompress);
    return {};
  }
  jpeg_mem_src(&decompress, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_save_markers(&decompress, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&decompress, TRUE);
  JOCTET* data = nullptr;
  unsigned length = 0;
  if (jpeg_read_icc_profile(&decompress, &data, &length)) {
    bytes.assign(data, data + length);
    std::free(data);
  }
  jpeg_destroy_decompress(&decompress);
  return bytes;
}

namespace detail {
inline void PngWrite(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
inline void PngFlush(png_structp) {}
}  // namespace detail

// An 8-bit PNG of RGB (components 3) or grey (1) rows with an iCCP chunk (none when empty),
// written by libpng.
inline std::vector<uint8_t> PngWithProfile(const std::vector<uint8_t>& samples, int width,
                                           int height, int components,
                                           const std::vector<uint8_t>& profile) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, detail::PngWrite, detail::PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               components == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!profile.empty()) {
    png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                 static_cast<png_uint_32>(profile.size()));
  }
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, samples.data() + stride * static_cast<size_t>(y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An uncompressed 8-bit RGB TIFF with the ICC profile tag (none when empty), written by libtiff.
inline bool WriteTiffWithProfile(const std::string& path, const std::vector<uint8_t>& rgb,
                                 int width, int height, const std::vector<uint8_t>& profile) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  if (!profile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
  }
  bool written = true;
  const size_t stride = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height && written; ++y) {
    written = TIFFWriteScanline(tiff, const_cast<uint8_t*>(rgb.data() + stride * size_t(y)),
                                static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

// Flat blocks of the given RGB colours, side x side pixels each, `across` blocks to a row:
// blocks a multiple of 16 wide keep JPEG's chroma blocks inside one colour, so the centres
// decode to the colour and survive resampling.
inline std::vector<uint8_t> FlatBlocks(const std::vector<uint8_t>& colours, int side, int across,
                                       int* width, int* height) {
  const int count = static_cast<int>(colours.size() / 3);
  const int down = (count + across - 1) / across;
  *width = side * across;
  *height = side * down;
  std::vector<uint8_t> rgb(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3, 0);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      const int block = (y / side) * across + x / side;
      if (block >= count) continue;
      for (int c = 0; c < 3; ++c) {
        rgb[(static_cast<size_t>(y) * size_t(*width) + size_t(x)) * 3 + size_t(c)] =
            colours[static_cast<size_t>(block) * 3 + size_t(c)];
      }
    }
  }
  return rgb;
}

}  // namespace fwtest
