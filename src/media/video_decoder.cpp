/*
 * Turns a media file into one bitmap by trying the frame paths the probe flags allow, in the order
 * AVI, filter graph, QuickTime, and stopping at the first that yields a frame. Each path leaves a
 * code in m_pathCode, and failed paths are collected as a list such as "a:3;qt:5" for the report,
 * with a 1x1 bitmap left behind. IsInterestingFrame samples up to 800 offsets of a frame to judge
 * contrast and brightness, keeping the best contrast in m_bestContrast. DibToBitmap copies a
 * packed DIB into a 32-bit bitmap.
 */
#include "media/video_decoder.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <random>
#include <string>

#include "bitmap/dib_header.h"
#include "core/checked_math.h"
#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "core/time_limit.h"
#include "media/probe_flags.h"

namespace {

// The integer square root of the halved square, as the contrast measure folds values.
int64_t FoldContrast(int64_t value) {
  // For example, 10 gives sqrt(100 / 2) = 7.07, truncated to 7.
  return static_cast<int64_t>(std::sqrt(static_cast<double>((value * value) / 2)));
}

void AppendFailure(std::string& list, const char* path, int32_t code) {
  if (!list.empty()) list += ';';
  list += path;
  list += std::to_string(code);
}

}  // namespace

void CVideoDecoder::ReleaseSampleTable() {
  m_samples.reset();
  m_sampleCapacity = 0;
}

void CVideoDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock&, int& bpp,
                               CDataSource& source) {
  // The bpp argument carries the classification's PATH_* bits, not a pixel depth.
  const uint32_t flags = static_cast<uint32_t>(bpp);
  const std::string name = source.GetName();
  std::string failures;
  m_bestContrast = 0;
  m_pathCode = 0;
  ReleaseSampleTable();

  // The media services run in their own module, out of reach of the progress points; each path is
  // one step of the time limit.
  if (flags & PATH_AVIFILE) {
    fw::CheckTimeLimit();
    // A frame taken at time 0 without any contrast measured proves nothing about the file.
    const int32_t result = GrabAviFrame(bitmap, name.c_str());
    if (result >= 0 && (m_bestContrast > 0 || m_startTime > 0.0)) {
      ReleaseSampleTable();
      return;
    }
    // The code is appended before being cleared, so each tried path reports its own code.
    AppendFailure(failures, "a:", m_pathCode);
    m_pathCode = 0;
  }
  if (flags & PATH_GRAPH) {
    fw::CheckTimeLimit();
    if (GrabGraphFrame(bitmap, name.c_str()) >= 0) {
      ReleaseSampleTable();
      return;
    }
    AppendFailure(failures, "oi:", m_pathCode);
    m_pathCode = 0;
  }
  if (flags & PATH_QUICKTIME) {
    fw::CheckTimeLimit();
    int32_t result = fw::kMediaFail;
    // An exception from the QuickTime path counts as a failure, so the fallback bitmap below is
    // still made.
    try {
      result = GrabQuickTimeFrame(bitmap, name.c_str());
    } catch (...) {
      result = fw::kMediaFail;
    }
    if (result >= 0) {
      ReleaseSampleTable();
      return;
    }
    AppendFailure(failures, "qt:", m_pathCode);
    m_pathCode = 0;
  }
  // When no flag was set, the list reported is empty.
  bitmap.Create(1, 1, 32, false);
  ReleaseSampleTable();
  ReportFailureF(ERR_DETAILED, "[%s]", failures.c_str());
}

bool CVideoDecoder::IsInterestingFrame(const uint8_t* pixels, size_t available, int32_t width,
                                       int32_t height, int n, int c, int d) {
  if (pixels == nullptr || width <= 0 || height <= 0 || n <= 0 || c <= 0 ||
      available < static_cast<size_t>(n)) {
    return false;
  }
  const auto product = fw::CheckedMul<int64_t>(width, height);
  if (!product || *product > INT32_MAX / 4) return false;
  const int64_t p = *product;
  // For example, 640x480 samples 800 offsets and 20x20 samples 400.
  const int32_t count = static_cast<int32_t>(p <= 800 ? p : 800);
  if (m_sampleCapacity < count) {
    ReleaseSampleTable();
    m_samples.reset(new (std::nothrow) int32_t[static_cast<size_t>(count)]);
    if (!m_samples) return false;
    m_sampleCapacity = count;
  }
  m_sampleCount = count;
  int32_t* table = m_samples.get();

  const int64_t q = width / 4;
  const int64_t r = p / 4;
  // For example, 640x480 gives q = 160 and r = 76800, so the first offset is 76960*c, about a
  // quarter down and a quarter across; the third is the middle.
  const int64_t fixed[5] = {(q + r) * c, (3 * q + r) * c, (p / 2) * c, (q + 3 * r) * c,
                            3 * (q + r) * c};
  // A frame of 1 to 4 pixels keeps only that many fixed offsets.
  for (int32_t i = 0; i < count && i < 5; ++i) table[i] = static_cast<int32_t>(fixed[i]);

  // Random offsets below P, all distinct from the earlier entries.
  std::minstd_rand random(m_seed ? *m_seed : static_cast<uint32_t>(std::time(nullptr)));
  for (int32_t i = 5; i < count; ++i) {
    for (int attempt = 0;; ++attempt) {
      // A product of two draws taken modulo p, so every candidate is below p.
      int64_t candidate = static_cast<int64_t>((uint64_t{random()} * random()) % uint64_t(p));
      // Because i < count <= p, some value from 0 to i is unused, so this scan always ends.
      if (attempt >= 1000) {
        // Bounded drawing: take the smallest unused offset instead of looping on.
        for (candidate = 0;; ++candidate) {
          bool used = false;
          for (int32_t j = 0; j < i && !used; ++j) used = table[j] == candidate;
          if (!used) break;
        }
      }
      bool used = false;
      for (int32_t j = 0; j < i && !used; ++j) used = table[j] == candidate;
      if (!used) {
        table[i] = static_cast<int32_t>(candidate);
        break;
      }
    }
  }

  // Offsets that would read past the pixels (the fixed ones of very flat frames) read the last
  // sample instead.
  const int64_t lastStart = static_cast<int64_t>(available) - n;
  auto sumAt = [&](int64_t offset) {
    if (offset > lastStart) offset = lastStart;
    int64_t sum = 0;
    for (int k = 0; k < n; ++k) sum += pixels[offset + k];
    return sum;
  };

  // m0 is four times the single byte at the first sample.
  const int64_t m0 = 4 * int64_t{pixels[table[0] > lastStart ? lastStart : table[0]]};
  int64_t m = m0;
  int32_t bright = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t sum = sumAt(table[i]);
    // A sample is bright when its n bytes average at least 35.
    if (sum >= 35 * int64_t{n}) ++bright;
    // m moves halfway toward each sum, so later samples weigh more.
    m = (m + sum) / 2;
  }
  int64_t v = FoldContrast(std::llabs(m - m0));
  for (int32_t i = 0; i < count; ++i) v = FoldContrast(std::llabs(m - sumAt(table[i])) + v);
  if (v > m_bestContrast) m_bestContrast = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
  // With n = 4 and d = 27, v must reach 108 and, for 800 samples, more than 80 must be bright.
  return v >= int64_t{n} * d && bright > count / 10;
}

int32_t CVideoDecoder::DibToBitmap(const uint8_t* frame, size_t size, CImageBitmap& bitmap,
                                   int step) {
  if (frame == nullptr || size < static_cast<size_t>(fw::kInfoHeaderSize) || step <= 0) {
    return fw::kMediaFail;
  }
  const uint32_t headerSize = fw::GetLE32(frame);
  const int32_t width = static_cast<int32_t>(fw::GetLE32(frame + 4));
  const int32_t rows = static_cast<int32_t>(fw::GetLE32(frame + 8));
  const int bitCount = fw::GetLE16(frame + 14);
  // Depths below 8 bits are refused before any other header check.
  if (width == 0 || rows == 0 || bitCount < 8) return fw::kMediaFail;
  // Checks of our own: the header and every pixel the walk reads must lie inside the frame.
  if (width < 0 || headerSize < static_cast<uint32_t>(fw::kInfoHeaderSize) || headerSize > size) {
    return fw::kMediaFail;
  }
  // A negative height marks rows stored top row first.
  const bool topDown = rows < 0;
  const int64_t height = topDown ? -int64_t{rows} : rows;
  const int64_t pixels = int64_t{width} * height;
  if (!fw::WithinPixelLimit(pixels)) return fw::kMediaFail;
  const int copied = bitCount / 8 < 4 ? bitCount / 8 : 4;
  // Rows are walked without padding, one step per pixel. For example, 100x50 at step 3 and 24 bits
  // needs (5000-1)*3+3 = 15000 bytes after the header.
  const auto needed = fw::CheckedAdd<int64_t>((pixels - 1) * step, bitCount == 16 ? 2 : copied);
  if (!needed || *needed > static_cast<int64_t>(size - headerSize)) return fw::kMediaFail;

  bitmap.Create(width, static_cast<int32_t>(height), 32, false);
  fw::BitmapLock lock(bitmap, false, true);
  const uint8_t* in = frame + headerSize;
  for (int64_t k = 0; k < height; ++k) {
    // A bottom-up DIB's first stored row becomes the bitmap's last row.
    uint8_t* out = bitmap.Row(static_cast<int32_t>(topDown ? k : height - 1 - k));
    for (int32_t x = 0; x < width; ++x, in += step, out += 4) {
      if (bitCount == 16) {
        const uint8_t low = in[0];
        const uint8_t high = in[1];
        out[0] = static_cast<uint8_t>(low * 8);
        // The 16-bit pixel is read as 5-6-5: green joins the low 3 bits of high with the top 3
        // bits of low, then scales the 6 bits by 4.
        out[1] = static_cast<uint8_t>((((high * 8) & 0x38) | (low >> 5)) * 4);
        out[2] = static_cast<uint8_t>(high & 0xF8);
        // The fourth byte of a 16-bit pixel is always set to 100.
        out[3] = 100;
      } else {
        for (int i = 0; i < copied; ++i) out[i] = in[i];
      }
    }
  }
  return fw::kMediaOk;
}
