#pragma once

#include <cairo.h>

#include <cstdint>

namespace fw {

// Mapping modes.
enum : int32_t {
  kMapText = 1,
  kMapLoMetric = 2,
  kMapHiMetric = 3,
  kMapLoEnglish = 4,
  kMapHiEnglish = 5,
  kMapTwips = 6,
  kMapIsotropic = 7,
  kMapAnisotropic = 8,
};

// How a world transform record combines its transform with the current one.
enum : uint32_t {
  kWorldIdentity = 1,       // back to the identity
  kWorldLeftMultiply = 2,   // the record's transform applies before the current one
  kWorldRightMultiply = 3,  // the record's transform applies after the current one
  kWorldSet = 4,            // the record's transform replaces the current one
};

struct MetafilePoint {
  double x = 0;
  double y = 0;
};

// The device whose pixels the fixed mapping modes are measured on: its size in pixels and in
// millimetres along each axis.
struct MetafileReferenceDevice {
  double pixelsX = 0, pixelsY = 0;
  double millimetresX = 0, millimetresY = 0;
};

// How a device context turns logical units into device pixels: a mapping mode with a window
// (origin and extent in logical units) and a viewport (origin and extent in device pixels),
//   device = (logical - window origin) * viewport extent / window extent + viewport origin.
// Extents are never zero, so the mapping can always be inverted.
class MetafileMapping {
 public:
  // Starts in MM_TEXT (one logical unit is one pixel) at the given device.
  static MetafileMapping ForDeviceContext(const MetafileReferenceDevice& device);
  static MetafileMapping AsRecorded(double pixelsPerMmX, double pixelsPerMmY);
  MetafileMapping() = default;

  void SetMapMode(int32_t mode);
  void SetWindowOrg(double x, double y);
  void SetWindowExt(double x, double y);
  void SetViewportOrg(double x, double y);
  void SetViewportExt(double x, double y);
  void OffsetWindowOrg(double dx, double dy);
  void OffsetViewportOrg(double dx, double dy);
  void ScaleWindowExt(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom);
  void ScaleViewportExt(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom);

  // Logical units to device pixels.
  cairo_matrix_t LogicalToDevice() const;

  int32_t Mode() const { return m_mode; }
  MetafilePoint WindowOrg() const { return m_windowOrg; }
  MetafilePoint WindowExt() const { return m_windowExt; }
  MetafilePoint ViewportOrg() const { return m_viewportOrg; }
  MetafilePoint ViewportExt() const { return m_viewportExt; }

 private:
  enum class Rules {
    // A device context's own rules, which Windows metafiles play through: the extents change
    // only in the two scalable modes, every other mode brings extents of its own, and in the
    // isotropic mode the viewport extent shrinks on one axis so that both axes get one scale.
    // Values are whole numbers, as the device context keeps them.
    kDeviceContext,
    // Every value kept as the records give it, the fixed modes and the isotropic scale worked
    // out when mapping: how enhanced metafiles have always been played here.
    kAsRecorded,
  };

  bool Scalable() const { return m_mode == kMapIsotropic || m_mode == kMapAnisotropic; }
  void SetFixedExtents(int32_t mode);
  void FixIsotropic();
  cairo_matrix_t AsRecordedTransform() const;

  Rules m_rules = Rules::kAsRecorded;
  MetafileReferenceDevice m_device{96, 96, 25.4, 25.4};
  int32_t m_mode = kMapText;
  MetafilePoint m_windowOrg{0, 0};
  MetafilePoint m_windowExt{1, 1};
  MetafilePoint m_viewportOrg{0, 0};
  MetafilePoint m_viewportExt{1, 1};
};

// The world transform after a record of the given mode combines xform with it; the current one
// when the mode is unknown or the result is not usable.
cairo_matrix_t ModifiedWorldTransform(const cairo_matrix_t& world, const cairo_matrix_t& xform,
                                      uint32_t mode);

// Logical units through the world transform to page units, through the mapping to device pixels,
// and from there onto the canvas.
cairo_matrix_t LogicalToCanvasTransform(const cairo_matrix_t& world, const MetafileMapping& mapping,
                                        const cairo_matrix_t& deviceToCanvas);

// Whether a transform can be drawn through: finite, invertible, and small enough that points stay
// within what cairo's fixed-point coordinates can address.
bool UsableTransform(const cairo_matrix_t& m);

// Whether every 16-bit logical coordinate lands, through m, within the reach of cairo's
// fixed-point paths, so that a box measured through m is true.
bool MeasurableTransform(const cairo_matrix_t& m);

// Negative when m turns the picture over; its magnitude is how much m scales areas.
double Determinant(const cairo_matrix_t& m);

}  // namespace fw
