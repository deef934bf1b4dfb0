/*
 * Holds the parts of a bitmap that do not depend on its storage: geometry checks, setting up the
 * row table and a default grey colour table, single-pixel access on 32-bit rows, the shared colour
 * profile, and copying with or without a change of depth. Subclasses supply AllocateStorage and
 * ReleaseStorage, and Create calls them in that order; CDibBitmap's AllocateStorage calls
 * CheckGeometry first and SetGeometry last. CopyFrom either copies rows at the same depth or
 * creates the target at the new depth and lets ConvertFrom translate the pixels.
 */
#include "bitmap/image_bitmap.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <utility>

#include "bitmap/operation_preconditions.h"
#include "bitmap/palette_reducer.h"
#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"

namespace {

constexpr uint8_t kOpaque = 255;

// Writes one colour table entry in blue, green, red order, with the fourth byte set to 255.
void PutEntry(uint8_t* entry, uint8_t blue, uint8_t green, uint8_t red) {
  entry[0] = blue;
  entry[1] = green;
  entry[2] = red;
  entry[3] = kOpaque;
}

// A colour counts as dark, and so becomes the black entry when reducing to 1 bit, only when all
// three channels are below 128; for example, (100, 200, 50) stays white.
bool IsDark(const uint8_t* bgr) {
  return bgr[0] < 128 && bgr[1] < 128 && bgr[2] < 128;
}

}  // namespace

void CImageBitmap::Create(int32_t width, int32_t height, int bpp, bool alpha) {
  ReleaseStorage();
  AllocateStorage(width, height, bpp, alpha);
}

void CImageBitmap::Lock(bool /*forRead*/, bool /*forWrite*/) const {
  // Only counts locks; both flags are ignored here.
  ++m_lockCount;
}

void CImageBitmap::Unlock() const {
  --m_lockCount;
}

void CImageBitmap::CheckGeometry(int32_t width, int32_t height, int bpp) {
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    ReportFailureF(ERR_INTERNAL, "Bitmap depth %d is not supported.", bpp);
  }
  if (width < 0 || height < 0) {
    ReportFailureF(ERR_DAMAGED_FORMAT, "Bitmap size %d x %d is invalid.", width, height);
  }
  // An empty row still costs a row-table entry, so a zero width counts as one pixel per row.
  const int64_t pixels = static_cast<int64_t>(std::max(width, 1)) * height;
  // A padded row must stay addressable with a signed 32-bit stride.
  const int64_t paddedRow = (PixelBytes(width, bpp) + 3) / 4 * 4;
  if (!fw::WithinPixelLimit(pixels) || paddedRow > std::numeric_limits<int32_t>::max()) {
    fw::ReportImageTooLarge();
  }
}

void CImageBitmap::SwapGeometry(CImageBitmap& other) {
  // Swaps only these fields and the row table; each bitmap keeps its own colour profile.
  std::swap(m_width, other.m_width);
  std::swap(m_height, other.m_height);
  std::swap(m_bpp, other.m_bpp);
  std::swap(m_alpha, other.m_alpha);
  std::swap(m_palette, other.m_palette);
  m_rows.swap(other.m_rows);
}

void CImageBitmap::SetGeometry(int32_t width, int32_t height, int bpp, bool alpha) {
  m_width = width;
  m_height = height;
  m_bpp = static_cast<uint16_t>(bpp);
  m_alpha = alpha;
  // Rows are located first, then any colour table is filled with an evenly spaced grey ramp.
  BuildRowTable();
  const int count = PaletteEntries(bpp);
  if (count > 0 && m_palette != nullptr) {
    // With 16 entries the step is 17 and the levels run 0, 17, ..., 255; with 2 entries they are 0
    // and 255.
    const int step = 255 / (count - 1);
    for (int i = 0; i < count; ++i) {
      const auto level = static_cast<uint8_t>(step * i);
      PutEntry(m_palette + 4 * i, level, level, level);
    }
  }
}

int CImageBitmap::SetPalette(const uint8_t* entries) {
  const int count = PaletteEntries(m_bpp);
  // Copies as many 4-byte entries as the current depth's table holds and returns that count, which
  // is 0 when there is no table; entries must hold that many.
  if (count > 0 && m_palette != nullptr) std::memcpy(m_palette, entries, 4 * size_t(count));
  return count;
}

uint32_t CImageBitmap::GetPixel(int32_t x, int32_t y) const {
  assert(x >= 0 && x < m_width && y >= 0 && y < m_height && m_bpp == 32);
  uint32_t value;
  // memcpy reads the pixel without assuming the row address is aligned for a uint32_t.
  std::memcpy(&value, Row(y) + 4 * size_t(x), 4);
  return value;
}

void CImageBitmap::SetPixel(int32_t x, int32_t y, uint32_t value) {
  assert(x >= 0 && x < m_width && y >= 0 && y < m_height && m_bpp == 32);
  std::memcpy(Row(y) + 4 * size_t(x), &value, 4);
}

const std::vector<uint8_t>& CImageBitmap::ColorProfile() const {
  // A shared empty vector stands for no profile, so a reference can be returned in every case.
  static const std::vector<uint8_t> none;
  return m_colorProfile ? *m_colorProfile : none;
}

void CImageBitmap::SetColorProfile(std::vector<uint8_t> profile) {
  // An empty profile is stored as none rather than as a shared empty vector.
  if (profile.empty()) {
    m_colorProfile.reset();
  } else {
    m_colorProfile = std::make_shared<const std::vector<uint8_t>>(std::move(profile));
  }
}

void CImageBitmap::CopyFrom(const CImageBitmap& source, int bpp) {
  // The profile pointer is shared, not its bytes, and it is taken before any conversion.
  m_colorProfile = source.m_colorProfile;
  // A depth of 0, or the source's own depth, means a plain copy.
  if (bpp != 0 && bpp != source.BitsPerPixel()) {
    // If RanFromCopy handles the call through a copy of source (the lambda re-enters CopyFrom with
    // that copy), nothing is left to do.
    if (fw::RanFromCopy(source, *this, [&](const CImageBitmap& copy) { CopyFrom(copy, bpp); })) {
      return;
    }
    // Alpha carries over only into a 32-bit target.
    Create(source.Width(), source.Height(), bpp, source.HasAlpha() && bpp == 32);
    ConvertFrom(source);
    return;
  }
  // Copying a bitmap onto itself at the same depth changes nothing.
  if (&source == this) return;

  ReleaseStorage();
  AllocateStorage(source.Width(), source.Height(), source.BitsPerPixel(), source.HasAlpha());
  fw::BitmapLock readLock(source, true, false);
  fw::BitmapLock writeLock(*this, false, true);
  // Only the pixel bytes of each row are copied, not the padding.
  const auto rowBytes = static_cast<size_t>(PixelBytes(m_width, m_bpp));
  for (int32_t y = 0; y < m_height; ++y) std::memcpy(Row(y), source.Row(y), rowBytes);
  const int entries = PaletteEntries(m_bpp);
  if (entries > 0 && m_palette != nullptr && source.Palette() != nullptr) {
    std::memcpy(m_palette, source.Palette(), 4 * size_t(entries));
  }
}

// The depth conversions; this bitmap has just been created at its target depth.
void CImageBitmap::ConvertFrom(const CImageBitmap& source) {
  fw::BitmapLock readLock(source, true, false);
  fw::BitmapLock writeLock(*this, false, true);
  const uint8_t* palette = source.Palette();
  const int from = source.BitsPerPixel();

  // 8 to 32: each index is replaced by its 4-byte colour table entry, fourth byte included.
  if (m_bpp == 32 && from == 8) {
    for (int32_t y = 0; y < m_height; ++y) {
      const uint8_t* in = source.Row(y);
      uint8_t* out = Row(y);
      for (int32_t x = 0; x < m_width; ++x)
        std::memcpy(out + 4 * size_t(x), palette + 4 * in[x], 4);
    }
  } else if (m_bpp == 32 && from == 1) {
    // Without a colour table, bit 0 is opaque white and bit 1 opaque black.
    const uint8_t blackWhite[8] = {255, 255, 255, 255, 0, 0, 0, 255};
    const uint8_t* entries = palette != nullptr ? palette : blackWhite;
    for (int32_t y = 0; y < m_height; ++y) {
      const uint8_t* in = source.Row(y);
      uint8_t* out = Row(y);
      for (int32_t x = 0; x < m_width; ++x) {
        // Bits are packed most significant first: pixel x is bit 7 - x % 8 of byte x / 8, so x =
        // 10 is bit 5 of byte 1.
        const int bit = (in[x >> 3] >> (7 - (x & 7))) & 1;
        std::memcpy(out + 4 * size_t(x), entries + 4 * bit, 4);
      }
    }
  } else if (m_bpp == 8 && from == 32) {
    // Reduction to 256 colours is left to the palette reducer, using this bitmap's palette and
    // dither modes.
    CPaletteReducer(m_paletteMode, m_ditherMode).Reduce(source, *this);
  } else if (m_bpp == 8 && from == 1) {
    if (palette != nullptr) {
      for (int i = 0; i < 2; ++i)
        PutEntry(m_palette + 4 * i, palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]);
    } else {
      PutEntry(m_palette, 255, 255, 255);
      PutEntry(m_palette + 4, 0, 0, 0);
    }
    for (int32_t y = 0; y < m_height; ++y) {
      const uint8_t* in = source.Row(y);
      uint8_t* out = Row(y);
      // Each 1-bit pixel becomes index 0 or 1 into the two entries set just above.
      for (int32_t x = 0; x < m_width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else if (m_bpp == 1 && (from == 8 || from == 32)) {
    PutEntry(m_palette, 255, 255, 255);
    PutEntry(m_palette + 4, 0, 0, 0);
    const auto rowBytes = static_cast<size_t>(PixelBytes(m_width, 1));
    for (int32_t y = 0; y < m_height; ++y) {
      const uint8_t* in = source.Row(y);
      uint8_t* out = Row(y);
      // Cleared first because dark pixels only set bits; light ones stay 0, the white entry.
      std::memset(out, 0, rowBytes);
      for (int32_t x = 0; x < m_width; ++x) {
        const uint8_t* bgr = from == 8 ? palette + 4 * in[x] : in + 4 * size_t(x);
        if (IsDark(bgr)) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  // Any other pair stops after Create.
}
