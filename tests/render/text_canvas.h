#pragma once

// A small picture to draw text on, and the measurements the text tests take of what changed.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/font_selection.h"
#include "render/text_drawing.h"

namespace fwtest {

struct PixelBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const PixelBox&) const = default;
};

inline std::string Show(const PixelBox& box) {
  if (box.Empty()) return "(empty)";
  return "[" + std::to_string(box.left) + ", " + std::to_string(box.right) + ") x [" +
         std::to_string(box.top) + ", " + std::to_string(box.bottom) + ")";
}

// 32-bit pixels, bytes blue, green, red, alpha, every pixel starting as `fill`.
class Canvas {
 public:
  Canvas(int32_t width, int32_t height, uint32_t fillBgra = 0xFFFFFFFF)
      : m_width(width), m_height(height), m_bytes(size_t(width) * height * 4) {
    for (size_t i = 0; i < m_bytes.size(); i += 4) {
      for (int k = 0; k < 4; ++k) m_bytes[i + k] = uint8_t(fillBgra >> (8 * k));
    }
    m_fill = fillBgra;
  }

  fw::PixelBuffer Buffer() { return {m_bytes.data(), m_width, m_height, 4 * m_width}; }
  uint8_t* Bytes() { return m_bytes.data(); }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }

  uint32_t Pixel(int32_t x, int32_t y) const {
    const uint8_t* p = &m_bytes[(size_t(y) * m_width + x) * 4];
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
  }

  // The smallest box holding every pixel that is no longer the fill.
  PixelBox Changed() const {
    PixelBox box{m_width, m_height, 0, 0};
    for (int32_t y = 0; y < m_height; ++y) {
      for (int32_t x = 0; x < m_width; ++x) {
        if (Pixel(x, y) == m_fill) continue;
        box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
      }
    }
    return box.Empty() ? PixelBox{} : box;
  }

  // How much darker than white the picture is: the sum of 255 - value over the colour bytes.
  int64_t Darkness() const {
    int64_t sum = 0;
    for (size_t i = 0; i < m_bytes.size(); i += 4)
      for (int k = 0; k < 3; ++k) sum += 255 - m_bytes[i + k];
    return sum;
  }

 private:
  int32_t m_width, m_height;
  std::vector<uint8_t> m_bytes;
  uint32_t m_fill;
};

inline std::unique_ptr<fw::ResolvedFont> Font(const char* face, int32_t height,
                                              int32_t weight = 400) {
  fw::LogicalFont request;
  request.faceName = face;
  request.height = height;
  request.weight = weight;
  return fw::SelectFont(request);
}

// Makes the fixture faces known to fontconfig (once per process): Noto Mono has one style only,
// which is what synthetic bold and oblique are for.
inline bool RegisterFixtureFonts() {
  static const bool added =
      FcInit() && FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(
                                                      FIXTURES_DIR "/fonts/NotoMono-Regular.ttf"));
  return added;
}

}  // namespace fwtest
