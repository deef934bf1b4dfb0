#include "render/metafile_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fw {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kIntMin = std::numeric_limits<int32_t>::min();
constexpr double kIntMax = std::numeric_limits<int32_t>::max();

// Transforms beyond these put points far outside any canvas cairo can address; such records
// draw nothing rather than wrapping around in cairo's fixed-point coordinates.
constexpr double kMaxScale = 1e6;
constexpr double kMinDeterminant = 1e-12;
constexpr double kMaxOffset = 1e9;

bool Finite(double v) {
  return std::isfinite(v);
}

// A device context keeps origins and extents as 32-bit integers; offsets that would leave that
// range stop at its ends instead of growing without bound.
double ClampToInt(double v) {
  return std::clamp(v, kIntMin, kIntMax);
}

// To the nearest whole number, halves upwards, as the device context rounds.
double RoundHalfUp(double v) {
  return std::floor(v + 0.5);
}

// Logical units per millimetre of the fixed modes.
double UnitsPerMm(int32_t mode) {
  switch (mode) {
    case kMapLoMetric:
      return 10;
    case kMapHiMetric:
      return 100;
    case kMapLoEnglish:
      return 100 / kMmPerInch;
    case kMapHiEnglish:
      return 1000 / kMmPerInch;
    case kMapTwips:
      return 1440 / kMmPerInch;
    default:
      return 1;
  }
}

// ext * num / denom as the device context computes it: whole numbers, truncated; 0 when the
// result is zero or leaves the 32-bit range (which the callers refuse).
double ScaledExtent(double ext, int32_t num, int32_t denom) {
  const double scaled = std::trunc(ext * num / denom);
  return scaled >= kIntMin && scaled <= kIntMax ? scaled : 0;
}

}  // namespace

MetafileMapping MetafileMapping::ForDeviceContext(const MetafileReferenceDevice& device) {
  MetafileMapping mapping;
  mapping.m_rules = Rules::kDeviceContext;
  mapping.m_device = device;
  return mapping;
}

MetafileMapping MetafileMapping::AsRecorded(double pixelsPerMmX, double pixelsPerMmY) {
  MetafileMapping mapping;
  mapping.m_rules = Rules::kAsRecorded;
  // A device one millimetre wide: its pixels are the pixels per millimetre.
  mapping.m_device = {pixelsPerMmX, pixelsPerMmY, 1, 1};
  return mapping;
}

void MetafileMapping::SetFixedExtents(int32_t mode) {
  if (mode == kMapText) {
    m_windowExt = {1, 1};
    m_viewportExt = {1, 1};
    return;
  }
  // The device's whole width in the mode's units maps onto its whole width in pixels; logical y
  // grows upwards.
  const double perMm = UnitsPerMm(mode);
  m_windowExt = {std::max(1.0, RoundHalfUp(m_device.millimetresX * perMm)),
                 std::max(1.0, RoundHalfUp(m_device.millimetresY * perMm))};
  m_viewportExt = {std::max(1.0, RoundHalfUp(m_device.pixelsX)),
                   -std::max(1.0, RoundHalfUp(m_device.pixelsY))};
}

void MetafileMapping::SetMapMode(int32_t mode) {
  if (mode < kMapText || mode > kMapAnisotropic) return;
  if (m_rules == Rules::kAsRecorded || mode == m_mode) {
    m_mode = mode;
    return;
  }
  m_mode = mode;
  if (mode == kMapIsotropic) {
    // The isotropic mode starts from the metric extents.
    SetFixedExtents(kMapLoMetric);
    FixIsotropic();
  } else if (mode != kMapAnisotropic) {
    SetFixedExtents(mode);
  }  // the anisotropic mode keeps the extents it finds
}

void MetafileMapping::SetWindowOrg(double x, double y) {
  m_windowOrg = {x, y};
}

void MetafileMapping::SetViewportOrg(double x, double y) {
  m_viewportOrg = {x, y};
}

void MetafileMapping::OffsetWindowOrg(double dx, double dy) {
  m_windowOrg.x += dx;
  m_windowOrg.y += dy;
  if (m_rules == Rules::kDeviceContext) {
    m_windowOrg = {ClampToInt(m_windowOrg.x), ClampToInt(m_windowOrg.y)};
  }
}

void MetafileMapping::OffsetViewportOrg(double dx, double dy) {
  m_viewportOrg.x += dx;
  m_viewportOrg.y += dy;
  if (m_rules == Rules::kDeviceContext) {
    m_viewportOrg = {ClampToInt(m_viewportOrg.x), ClampToInt(m_viewportOrg.y)};
  }
}

void MetafileMapping::SetWindowExt(double x, double y) {
  // A zero extent would make the mapping singular; the device context refuses it.
  if (x == 0 || y == 0) return;
  if (m_rules == Rules::kDeviceContext && !Scalable()) return;
  m_windowExt = {x, y};
  if (m_rules == Rules::kDeviceContext && m_mode == kMapIsotropic) FixIsotropic();
}

void MetafileMapping::SetViewportExt(double x, double y) {
  if (x == 0 || y == 0) return;
  if (m_rules == Rules::kDeviceContext && !Scalable()) return;
  m_viewportExt = {x, y};
  if (m_rules == Rules::kDeviceContext && m_mode == kMapIsotropic) FixIsotropic();
}

void MetafileMapping::ScaleWindowExt(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  if (m_rules == Rules::kAsRecorded) {
    SetWindowExt(m_windowExt.x * xNum / xDenom, m_windowExt.y * yNum / yDenom);
    return;
  }
  SetWindowExt(ScaledExtent(m_windowExt.x, xNum, xDenom),
               ScaledExtent(m_windowExt.y, yNum, yDenom));
}

void MetafileMapping::ScaleViewportExt(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  if (m_rules == Rules::kAsRecorded) {
    SetViewportExt(m_viewportExt.x * xNum / xDenom, m_viewportExt.y * yNum / yDenom);
    return;
  }
  SetViewportExt(ScaledExtent(m_viewportExt.x, xNum, xDenom),
                 ScaledExtent(m_viewportExt.y, yNum, yDenom));
}

// Shrinks the viewport extent on the axis whose units come out larger (measured in millimetres
// on the device), so that a logical unit is equally long both ways; the signs stay.
void MetafileMapping::FixIsotropic() {
  const double xDim =
      std::fabs(m_viewportExt.x * m_device.millimetresX / (m_device.pixelsX * m_windowExt.x));
  const double yDim =
      std::fabs(m_viewportExt.y * m_device.millimetresY / (m_device.pixelsY * m_windowExt.y));
  if (!std::isfinite(xDim) || !std::isfinite(yDim) || xDim == yDim) return;
  if (xDim > yDim) {
    const double shrunk = RoundHalfUp(m_viewportExt.x * yDim / xDim);
    m_viewportExt.x = shrunk != 0 ? shrunk : std::copysign(1.0, m_viewportExt.x);
  } else {
    const double shrunk = RoundHalfUp(m_viewportExt.y * xDim / yDim);
    m_viewportExt.y = shrunk != 0 ? shrunk : std::copysign(1.0, m_viewportExt.y);
  }
}

cairo_matrix_t MetafileMapping::AsRecordedTransform() const {
  const double pixelsPerMmX = m_device.pixelsX / m_device.millimetresX;
  const double pixelsPerMmY = m_device.pixelsY / m_device.millimetresY;
  double sx = 1, sy = 1;
  switch (m_mode) {
    case kMapLoMetric:
      sx = pixelsPerMmX * 0.1, sy = -pixelsPerMmY * 0.1;
      break;
    case kMapHiMetric:
      sx = pixelsPerMmX * 0.01, sy = -pixelsPerMmY * 0.01;
      break;
    case kMapLoEnglish:
      sx = pixelsPerMmX * 0.254, sy = -pixelsPerMmY * 0.254;
      break;
    case kMapHiEnglish:
      sx = pixelsPerMmX * 0.0254, sy = -pixelsPerMmY * 0.0254;
      break;
    case kMapTwips:
      sx = pixelsPerMmX * 25.4 / 1440, sy = -pixelsPerMmY * 25.4 / 1440;
      break;
    case kMapIsotropic:
    case kMapAnisotropic:
      sx = m_viewportExt.x / m_windowExt.x;
      sy = m_viewportExt.y / m_windowExt.y;
      if (m_mode == kMapIsotropic) {
        const double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default:
      break;
  }
  cairo_matrix_t page;
  cairo_matrix_init(&page, sx, 0, 0, sy, m_viewportOrg.x - m_windowOrg.x * sx,
                    m_viewportOrg.y - m_windowOrg.y * sy);
  return page;
}

cairo_matrix_t MetafileMapping::LogicalToDevice() const {
  if (m_rules == Rules::kAsRecorded) return AsRecordedTransform();
  // Every mode keeps its scale in the extents.
  const double sx = m_viewportExt.x / m_windowExt.x;
  const double sy = m_viewportExt.y / m_windowExt.y;
  cairo_matrix_t page;
  cairo_matrix_init(&page, sx, 0, 0, sy, m_viewportOrg.x - m_windowOrg.x * sx,
                    m_viewportOrg.y - m_windowOrg.y * sy);
  return page;
}

cairo_matrix_t ModifiedWorldTransform(const cairo_matrix_t& world, const cairo_matrix_t& xform,
                                      uint32_t mode) {
  cairo_matrix_t result;
  switch (mode) {
    case kWorldIdentity:
      cairo_matrix_init_identity(&result);
      return result;
    case kWorldLeftMultiply:
      cairo_matrix_multiply(&result, &xform, &world);
      break;
    case kWorldRightMultiply:
      cairo_matrix_multiply(&result, &world, &xform);
      break;
    case kWorldSet:
      result = xform;
      break;
    default:
      return world;
  }
  // A singular or non-finite transform is refused and the old one stays.
  return UsableTransform(result) ? result : world;
}

cairo_matrix_t LogicalToCanvasTransform(const cairo_matrix_t& world, const MetafileMapping& mapping,
                                        const cairo_matrix_t& deviceToCanvas) {
  const cairo_matrix_t page = mapping.LogicalToDevice();
  cairo_matrix_t worldPage, out;
  cairo_matrix_multiply(&worldPage, &world, &page);
  cairo_matrix_multiply(&out, &worldPage, &deviceToCanvas);
  return out;
}

double Determinant(const cairo_matrix_t& m) {
  return m.xx * m.yy - m.xy * m.yx;
}

bool UsableTransform(const cairo_matrix_t& m) {
  const double det = Determinant(m);
  return Finite(m.xx) && Finite(m.yx) && Finite(m.xy) && Finite(m.yy) && Finite(m.x0) &&
         Finite(m.y0) && std::fabs(det) > kMinDeterminant && std::fabs(m.xx) < kMaxScale &&
         std::fabs(m.xy) < kMaxScale && std::fabs(m.yx) < kMaxScale &&
         std::fabs(m.yy) < kMaxScale && std::fabs(m.x0) < kMaxOffset &&
         std::fabs(m.y0) < kMaxOffset;
}

// cairo's fixed-point paths wrap around beyond about 2^23 pixels: a transform that could carry a
// 16-bit logical coordinate that far measures nothing, so that one absurd shape cannot throw the
// placement of a whole drawing.
bool MeasurableTransform(const cairo_matrix_t& m) {
  constexpr double kLogicalReach = 32768;
  constexpr double kMeasurableReach = 1 << 22;
  return kLogicalReach * (std::fabs(m.xx) + std::fabs(m.xy)) + std::fabs(m.x0) < kMeasurableReach &&
         kLogicalReach * (std::fabs(m.yx) + std::fabs(m.yy)) + std::fabs(m.y0) < kMeasurableReach;
}

}  // namespace fw
