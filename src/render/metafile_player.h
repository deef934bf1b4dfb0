#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/font_selection.h"
#include "render/metafile_coverage.h"
#include "render/metafile_frame.h"
#include "render/metafile_objects.h"
#include "render/metafile_state.h"

namespace fw {

// Region combination modes, for clipping.
enum : int32_t {
  kRegionAnd = 1,
  kRegionOr = 2,
  kRegionXor = 3,
  kRegionDiff = 4,
  kRegionCopy = 5,
};

// Raster operations the player understands; others draw as a plain copy.
enum : uint32_t {
  kRopSrcCopy = 0x00CC0020,
  kRopSrcPaint = 0x00EE0086,
  kRopSrcAnd = 0x008800C6,
  kRopSrcInvert = 0x00660046,
  kRopNotSrcCopy = 0x00330008,
  kRopPatCopy = 0x00F00021,
  kRopPatInvert = 0x005A0049,
  kRopDstInvert = 0x00550009,
  kRopBlackness = 0x00000042,
  kRopWhiteness = 0x00FF0062,
  kRopDstCopy = 0x00AA0029,
};

// Stock object indexes (with the high bit of a selection cleared).
enum : uint32_t {
  kStockWhiteBrush = 0,
  kStockLightGrayBrush = 1,
  kStockGrayBrush = 2,
  kStockDarkGrayBrush = 3,
  kStockBlackBrush = 4,
  kStockNullBrush = 5,
  kStockWhitePen = 6,
  kStockBlackPen = 7,
  kStockNullPen = 8,
  kStockDcBrush = 18,
  kStockDcPen = 19,
};

// The font the last text run was drawn with, kept for the next one, so that a run of text
// records with one font looks the font up once.
struct MetafileFontCache {
  std::shared_ptr<const MetafileLogFont> logFont;
  std::unique_ptr<ResolvedFont> font;
};

// The drawing engine both record readers play into: a device context of our own over a cairo
// context. Coordinates are logical; the player maps them through the world transform, the
// window-to-viewport mapping and the placement of the metafile's device space on the canvas.
//
// Shapes use the selected pen and brush; between BeginPath and EndPath they are collected into
// the path instead. Nothing here throws: a transform that cannot be inverted simply draws
// nothing, so that one odd record never puts the cairo context into its error state.
//
// The class is defined over files named after what they hold: metafile_player.cpp (objects,
// transforms, the state stack), metafile_paint.cpp (pens and brushes), metafile_shapes.cpp
// (lines, shapes and paths), metafile_clipping.cpp (clipping and regions) and
// metafile_raster.cpp (bitmaps, raster operations and gradients).
class MetafilePlayer {
 public:
  // kMeasure plays every record with all its effects on the state but draws nothing: it only
  // collects the box each drawing operation would cover (pens included, clipping not), the way
  // a device context accumulates the bounds of what it draws. It is meant for Windows
  // metafiles, whose logical coordinates are 16-bit.
  enum class Pass { kDraw, kMeasure };

  // mapping is the device context's mapping at the start; deviceToCanvas places the metafile's
  // device space on the canvas (and selects a tile).
  MetafilePlayer(cairo_t* cr, const MetafileMapping& mapping, const cairo_matrix_t& deviceToCanvas,
                 size_t objectSlots, Pass pass = Pass::kDraw);
  ~MetafilePlayer();
  MetafilePlayer(const MetafilePlayer&) = delete;
  MetafilePlayer& operator=(const MetafilePlayer&) = delete;

  MetafileDcState& State() { return m_state; }
  MetafileMapping& Mapping() { return m_state.mapping; }
  MetafileObjectTable& Objects() { return m_objects; }
  cairo_t* Cairo() { return m_cr; }
  // The box the drawing operations so far cover, collected while measuring.
  const DrawnBox& Drawn() const { return m_coverage.Drawn(); }

  // Objects.
  void Select(const MetafileObject& object);
  void SelectStock(uint32_t index);
  // Deleting a selected object leaves the selection as it is, as Windows does.
  void Delete(size_t index) { m_objects.Remove(index); }

  // mode: kWorldIdentity, kWorldLeftMultiply, kWorldRightMultiply or kWorldSet.
  void ModifyWorldTransform(const cairo_matrix_t& xform, uint32_t mode);

  // Device context stack; depth is capped, saves beyond it are counted and ignored.
  void SaveDc();
  void RestoreDc(int32_t which);

  // Lines and shapes.
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Polyline(const std::vector<MetafilePoint>& points);
  void PolylineTo(const std::vector<MetafilePoint>& points);
  void PolyBezier(const std::vector<MetafilePoint>& points);
  void PolyBezierTo(const std::vector<MetafilePoint>& points);
  void PolyDraw(const std::vector<MetafilePoint>& points, const std::vector<uint8_t>& types);
  // counts split points into figures; their sum is at most points.size().
  void PolyPolygon(const std::vector<MetafilePoint>& points, const std::vector<uint32_t>& counts);
  void PolyPolyline(const std::vector<MetafilePoint>& points, const std::vector<uint32_t>& counts);
  void Rectangle(double left, double top, double right, double bottom);
  void RoundRect(double left, double top, double right, double bottom, double width, double height);
  void Ellipse(double left, double top, double right, double bottom);
  enum class ArcKind { kArc, kArcTo, kChord, kPie };
  void Arc(ArcKind kind, double left, double top, double right, double bottom, MetafilePoint start,
           MetafilePoint end);
  // Degrees, counter-clockwise.
  void AngleArc(double x, double y, double radius, double startAngle, double sweepAngle);
  void SetPixel(double x, double y, uint32_t color);

  // Paths.
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void FillPath() { DrawSavedPath(true, false); }
  void StrokePath() { DrawSavedPath(false, true); }
  void StrokeAndFillPath() { DrawSavedPath(true, true); }
  void SelectClipPath(int32_t mode);

  // Clipping.
  void IntersectClipRect(double left, double top, double right, double bottom);
  void ExcludeClipRect(double left, double top, double right, double bottom);
  // Rectangles in device units (enhanced metafiles) or logical units (Windows metafiles).
  enum class RegionSpace { kDevice, kLogical };
  void SelectClipRegion(const std::vector<MetafileRect>& rects, RegionSpace space, int32_t mode);
  void FillRegion(const std::vector<MetafileRect>& rects, RegionSpace space,
                  const MetafileBrush* brush);
  void InvertRegion(const std::vector<MetafileRect>& rects, RegionSpace space);

  // Bitmaps: the src rectangle of image (pixels, top row 0) stretched over the logical dest
  // rectangle, combined by rop; alpha (0-255) fades the whole image.
  // While measuring, the destination is all that counts: MeasureImage takes it and returns
  // true, so that the caller can skip decoding the bitmap.
  bool MeasureImage(double destX, double destY, double destW, double destH);
  void DrawImage(cairo_surface_t* image, double srcX, double srcY, double srcW, double srcH,
                 double destX, double destY, double destW, double destH, uint32_t rop,
                 double alpha = 1.0);
  // A raster operation without a source over a logical rectangle (pattern or constant).
  void PatBlt(double left, double top, double width, double height, uint32_t rop);
  // Gradients: rectangles shade horizontally or vertically, triangles by their corners.
  struct GradientVertex {
    double x, y;
    double r, g, b;  // 0..1
  };
  void GradientRect(const GradientVertex& a, const GradientVertex& b, bool vertical);
  void GradientTriangle(const GradientVertex& a, const GradientVertex& b, const GradientVertex& c);

  // The full logical-to-canvas transform; false when it cannot be inverted or is out of range.
  bool LogicalToCanvas(cairo_matrix_t& out) const;
  // Sets cr's matrix to the logical transform; false (matrix untouched) when degenerate.
  bool ApplyLogicalTransform();
  // Fills a logical rectangle with one colour (opaque text backgrounds).
  void FillLogicalRect(double left, double top, double right, double bottom, uint32_t color);
  bool InPath() const { return m_inPath; }

  // Every drawing operation passes the box it covers (canvas coordinates) through here before
  // it draws; false means it must not draw (see MetafileCoverage).
  bool Afford(double x1, double y1, double x2, double y2) {
    return m_coverage.Afford(x1, y1, x2, y2);
  }
  // The same for cr's current path (canvas coordinates), grown by margin on every side.
  bool AffordCurrentPath(double margin);
  MetafileFontCache& FontCache() { return m_fontCache; }
  void SetCanvasSize(int32_t width, int32_t height) { m_coverage.SetCanvasSize(width, height); }

 private:
  static constexpr int kMaxSaveDepth = 1024;

  // Starts a figure: clears the path unless a path is being collected.
  bool BeginShape();
  // Makes a logical rectangle cr's whole path, in canvas coordinates (cr's matrix is the identity
  // again); false, with nothing changed, when the logical transform is degenerate.
  bool LogicalRectPath(double left, double top, double width, double height);
  void FinishShape(bool fill, bool stroke);
  void FillCurrent(const MetafileBrush& brush);
  void StrokeCurrent();
  double DeviceScale() const;
  double PenWidth() const;
  double StrokeReach() const;
  void AppendFigures(const std::vector<MetafilePoint>& points, const std::vector<uint32_t>& counts,
                     bool close);
  void AppendArc(double cx, double cy, double rx, double ry, double a0, double a1, bool negative,
                 bool fullWhenEqual);
  bool ArcIsNegative() const;
  bool AddRegionPath(const std::vector<MetafileRect>& rects, RegionSpace space);
  void ClipCurrent(int32_t mode);
  void DrawSavedPath(bool fill, bool stroke);
  void DiscardSavedPath();
  void SetColor(uint32_t colorref, double alpha = 1.0);
  bool SetBrushSource(const MetafileBrush& brush);
  void MoveToPosition();

  cairo_t* m_cr;
  MetafileCoverage m_coverage;
  cairo_matrix_t m_deviceToCanvas;
  MetafileDcState m_state;
  MetafileObjectTable m_objects;
  std::vector<MetafileDcState> m_saved;
  int m_ignoredSaves = 0;
  bool m_inPath = false;
  cairo_path_t* m_savedPath = nullptr;
  MetafileFontCache m_fontCache;
};

}  // namespace fw
