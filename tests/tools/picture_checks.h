#pragma once

// Checks of written picture files that do not go through our own decoders: the fields of a BMP
// file's headers against each other and the file size, the frame header of a JPEG file found by
// walking its marker segments, the signature and header of a PNG file, and the containers of
// WebP and AVIF files, whose pictures Debian's dwebp and avifdec decode.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command_runner.h"

namespace fwtest {

inline uint32_t Le32(const std::string& data, size_t at) {
  return uint32_t(uint8_t(data[at])) | uint32_t(uint8_t(data[at + 1])) << 8 |
         uint32_t(uint8_t(data[at + 2])) << 16 | uint32_t(uint8_t(data[at + 3])) << 24;
}
inline uint16_t Le16(const std::string& data, size_t at) {
  return uint16_t(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8);
}
inline uint16_t Be16(const std::string& data, size_t at) {
  return uint16_t(uint8_t(data[at]) << 8 | uint8_t(data[at + 1]));
}

// An uncompressed BMP with a 40-byte info header of the given size.
inline void ExpectBmp(const std::string& data, int32_t width, int32_t height) {
  ASSERT_GE(data.size(), 54u);
  EXPECT_EQ(data.substr(0, 2), "BM");
  EXPECT_EQ(Le32(data, 2), data.size()) << "file size field";
  EXPECT_EQ(Le32(data, 14), 40u) << "info header size";
  EXPECT_EQ(static_cast<int32_t>(Le32(data, 18)), width);
  EXPECT_EQ(std::abs(static_cast<int32_t>(Le32(data, 22))), height);
  EXPECT_EQ(Le16(data, 26), 1) << "planes";
  const uint16_t bits = Le16(data, 28);
  EXPECT_TRUE(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32) << bits;
  EXPECT_EQ(Le32(data, 30), 0u) << "compression";
  // Rows are padded to four bytes and fill the file from the pixel offset on.
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  EXPECT_EQ(uint64_t(Le32(data, 10)) + stride * uint64_t(height), data.size());
}

// A JPEG file from SOI to EOI whose frame header (SOF0, SOF1 or SOF2) gives the size.
inline void ExpectJpeg(const std::string& data, int width, int height) {
  ASSERT_GE(data.size(), 4u);
  EXPECT_EQ(uint8_t(data[0]), 0xFF);
  EXPECT_EQ(uint8_t(data[1]), 0xD8);
  EXPECT_EQ(uint8_t(data[data.size() - 2]), 0xFF);
  EXPECT_EQ(uint8_t(data[data.size() - 1]), 0xD9);
  size_t at = 2;
  bool frameFound = false;
  // Segments up to the start of the scan each carry a big-endian length after the marker.
  while (at + 4 <= data.size()) {
    ASSERT_EQ(uint8_t(data[at]), 0xFF) << "marker expected at " << at;
    const uint8_t marker = uint8_t(data[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const uint16_t length = Be16(data, at + 2);
    ASSERT_GE(length, 2);
    ASSERT_LE(at + 2 + length, data.size());
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      ASSERT_GE(length, 8);
      EXPECT_EQ(uint8_t(data[at + 4]), 8) << "sample precision";
      EXPECT_EQ(Be16(data, at + 5), height);
      EXPECT_EQ(Be16(data, at + 7), width);
      const uint8_t components = uint8_t(data[at + 9]);
      EXPECT_TRUE(components == 1 || components == 3) << int(components);
      frameFound = true;
    }
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  EXPECT_TRUE(frameFound) << "no frame header before the scan";
}

// The quantization table of a JPEG file that its first component (luma) uses, table 0 of its
// DQT segments, in the order the file stores it; empty when there is none.
inline std::vector<uint16_t> JpegLumaTable(const std::string& data) {
  size_t at = 2;
  while (at + 4 <= data.size() && uint8_t(data[at]) == 0xFF) {
    const uint8_t marker = uint8_t(data[at + 1]);
    const size_t length = Be16(data, at + 2);
    if (marker == 0xDA || length < 2 || at + 2 + length > data.size()) break;
    if (marker == 0xDB) {
      for (size_t table = at + 4; table < at + 2 + length;) {
        const bool wide = (uint8_t(data[table]) >> 4) != 0;
        const int id = uint8_t(data[table]) & 15;
        const size_t size = 1 + 64 * (wide ? 2 : 1);
        if (table + size > at + 2 + length) break;
        if (id == 0) {
          std::vector<uint16_t> values;
          for (size_t i = 0; i < 64; ++i) {
            values.push_back(wide ? Be16(data, table + 1 + 2 * i) : uint8_t(data[table + 1 + i]));
          }
          return values;
        }
        table += size;
      }
    }
    at += 2 + length;
  }
  return {};
}

// The luma quantization table libjpeg's cjpeg writes at a quality: the independent reference
// for what a Quality of ours became. The picture is a small grey PPM written into `folder`.
inline std::vector<uint16_t> CjpegLumaTable(int quality, const std::filesystem::path& folder) {
  const std::string ppm = (folder / "cjpeg.ppm").string();
  const std::string jpeg = (folder / "cjpeg.jpg").string();
  WriteFile(ppm, "P6\n8 8\n255\n" + std::string(8 * 8 * 3, '\x80'));
  const auto cjpeg = RunTool({"cjpeg", "-quality", std::to_string(quality), "-outfile", jpeg, ppm});
  if (!cjpeg || cjpeg->status != 0) return {};
  return JpegLumaTable(ReadFile(jpeg));
}

inline uint32_t Be32(const std::string& data, size_t at) {
  return uint32_t(Be16(data, at)) << 16 | Be16(data, at + 2);
}

// A PNG file whose first chunk, IHDR, gives the size.
inline void ExpectPng(const std::string& data, int width, int height) {
  ASSERT_GE(data.size(), 33u);
  EXPECT_EQ(data.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(Be32(data, 8), 13u) << "IHDR length";
  EXPECT_EQ(data.substr(12, 4), "IHDR");
  EXPECT_EQ(Be32(data, 16), uint32_t(width));
  EXPECT_EQ(Be32(data, 20), uint32_t(height));
  EXPECT_EQ(data.substr(data.size() - 8, 4), "IEND");
}

// The size of the picture in a PAM file's header ("P7", then WIDTH and HEIGHT lines).
inline std::pair<int, int> PamSize(const std::string& data) {
  int width = -1, height = -1;
  if (data.compare(0, 3, "P7\n") != 0) return {width, height};
  for (const std::string& line : Lines(data.substr(0, data.find("ENDHDR")))) {
    if (line.rfind("WIDTH ", 0) == 0) width = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT ", 0) == 0) height = std::atoi(line.c_str() + 7);
  }
  return {width, height};
}

// The WebP file at `path`: a RIFF container of form "WEBP" whose size field covers the file,
// which dwebp decodes to a picture of the given size.
inline void ExpectWebpFile(const std::string& path, int width, int height) {
  const std::string data = ReadFile(path);
  ASSERT_GE(data.size(), 20u) << path;
  EXPECT_EQ(data.substr(0, 4), "RIFF") << path;
  EXPECT_EQ(data.substr(8, 4), "WEBP") << path;
  EXPECT_EQ(uint64_t(Le32(data, 4)) + 8, data.size()) << path << ": RIFF size";
  const std::string decoded = path + ".pam";
  const auto dwebp = RunTool({"dwebp", path, "-pam", "-o", decoded});
  ASSERT_TRUE(dwebp.has_value()) << "dwebp is not installed";
  ASSERT_EQ(dwebp->status, 0) << "dwebp refused " << path;
  EXPECT_EQ(PamSize(ReadFile(decoded)), std::make_pair(width, height)) << path;
  std::filesystem::remove(decoded);
}

// The AVIF file at `path`: an ISO BMFF file whose first box is "ftyp" with the brand "avif",
// which avifdec decodes to a picture of the given size.
inline void ExpectAvifFile(const std::string& path, int width, int height) {
  const std::string data = ReadFile(path);
  ASSERT_GE(data.size(), 16u) << path;
  EXPECT_EQ(data.substr(4, 4), "ftyp") << path;
  EXPECT_EQ(data.substr(8, 4), "avif") << path << ": major brand";
  const std::string decoded = path + ".png";
  const auto avifdec = RunTool({"avifdec", path, decoded});
  ASSERT_TRUE(avifdec.has_value()) << "avifdec is not installed";
  ASSERT_EQ(avifdec->status, 0) << "avifdec refused " << path;
  ExpectPng(ReadFile(decoded), width, height);
  std::filesystem::remove(decoded);
}

}  // namespace fwtest
