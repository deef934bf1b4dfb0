#include "render/metafile_player.h"

#include <cmath>

namespace fw {
namespace {

std::shared_ptr<const MetafilePen> MakePen(uint32_t style, uint32_t color) {
  auto pen = std::make_shared<MetafilePen>();
  pen->style = style;
  pen->color = color;
  return pen;
}

std::shared_ptr<const MetafileBrush> MakeBrush(uint32_t style, uint32_t color) {
  auto brush = std::make_shared<MetafileBrush>();
  brush->style = style;
  brush->color = color;
  return brush;
}

}  // namespace

MetafilePlayer::MetafilePlayer(cairo_t* cr, const MetafileMapping& mapping,
                               const cairo_matrix_t& deviceToCanvas, size_t objectSlots, Pass pass)
    : m_cr(cr),
      m_coverage(pass == Pass::kMeasure),
      m_deviceToCanvas(deviceToCanvas),
      m_objects(objectSlots) {
  m_state.mapping = mapping;
  m_state.pen = MakePen(kPenSolid, 0x000000);
  m_state.brush = MakeBrush(kBrushSolid, 0xFFFFFF);
  // Windows draws without smoothing; crisp edges also keep flat areas one exact colour.
  cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

MetafilePlayer::~MetafilePlayer() {
  DiscardSavedPath();
}

// ---- objects ----

void MetafilePlayer::Select(const MetafileObject& object) {
  if (auto pen = std::get_if<std::shared_ptr<const MetafilePen>>(&object)) {
    m_state.pen = *pen;
  } else if (auto brush = std::get_if<std::shared_ptr<const MetafileBrush>>(&object)) {
    m_state.brush = *brush;
  } else if (auto font = std::get_if<std::shared_ptr<const MetafileLogFont>>(&object)) {
    m_state.font = *font;
  } else if (auto palette = std::get_if<std::shared_ptr<const MetafilePalette>>(&object)) {
    m_state.palette = *palette;
  } else if (auto region = std::get_if<std::shared_ptr<const MetafileRegion>>(&object)) {
    SelectClipRegion((*region)->rects, RegionSpace::kLogical, kRegionCopy);
  }
}

void MetafilePlayer::SelectStock(uint32_t index) {
  switch (index) {
    case kStockWhiteBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0xFFFFFF);
      break;
    case kStockLightGrayBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0xC0C0C0);
      break;
    case kStockGrayBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0x808080);
      break;
    case kStockDarkGrayBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0x404040);
      break;
    case kStockBlackBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0x000000);
      break;
    case kStockNullBrush:
      m_state.brush = MakeBrush(kBrushNull, 0);
      break;
    case kStockWhitePen:
      m_state.pen = MakePen(kPenSolid, 0xFFFFFF);
      break;
    case kStockBlackPen:
      m_state.pen = MakePen(kPenSolid, 0x000000);
      break;
    case kStockNullPen:
      m_state.pen = MakePen(kPenNull, 0);
      break;
    case kStockDcBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0xFFFFFF);
      break;
    case kStockDcPen:
      m_state.pen = MakePen(kPenSolid, 0x000000);
      break;
    default:
      // Stock fonts and the default palette: back to the defaults.
      if (index >= 10 && index <= 17 && index != 15) m_state.font.reset();
      if (index == 15) m_state.palette.reset();
      break;
  }
}

// ---- transforms ----

void MetafilePlayer::ModifyWorldTransform(const cairo_matrix_t& xform, uint32_t mode) {
  m_state.world = ModifiedWorldTransform(m_state.world, xform, mode);
}

bool MetafilePlayer::LogicalToCanvas(cairo_matrix_t& out) const {
  out = LogicalToCanvasTransform(m_state.world, m_state.mapping, m_deviceToCanvas);
  return UsableTransform(out) && (!m_coverage.Measuring() || MeasurableTransform(out));
}

bool MetafilePlayer::ApplyLogicalTransform() {
  cairo_matrix_t m;
  if (!LogicalToCanvas(m)) return false;
  cairo_set_matrix(m_cr, &m);
  return true;
}

// How many canvas pixels one logical unit spans (the geometric mean of the two axes).
double MetafilePlayer::DeviceScale() const {
  cairo_matrix_t m;
  if (!LogicalToCanvas(m)) return 1.0;
  return std::sqrt(std::fabs(Determinant(m)));
}

bool MetafilePlayer::AffordCurrentPath(double margin) {
  double x1, y1, x2, y2;
  cairo_path_extents(m_cr, &x1, &y1, &x2, &y2);
  // cairo gives an empty path (or a lone move) as the box at the origin, which covers nothing.
  const bool nothing = x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0;
  if (nothing && m_coverage.Measuring()) return false;
  return Afford(x1 - margin, y1 - margin, x2 + margin, y2 + margin);
}

// ---- device context stack ----

void MetafilePlayer::SaveDc() {
  if (static_cast<int>(m_saved.size()) >= kMaxSaveDepth) {
    ++m_ignoredSaves;
    return;
  }
  m_saved.push_back(m_state);
  cairo_save(m_cr);
}

void MetafilePlayer::RestoreDc(int32_t which) {
  const int64_t depth = int64_t(m_saved.size()) + m_ignoredSaves;
  int64_t target;
  if (which < 0) {
    target = depth + which;  // relative: -1 is the last save
  } else if (which > 0) {
    target = int64_t{which} - 1;  // absolute: the state as it was before save number `which`
  } else {
    return;
  }
  if (target < 0 || target >= depth) return;  // Windows fails such a restore and changes nothing
  for (int64_t level = depth; level > target; --level) {
    if (m_ignoredSaves > 0) {
      --m_ignoredSaves;
      continue;
    }
    m_state = std::move(m_saved.back());
    m_saved.pop_back();
    cairo_restore(m_cr);
  }
  // The antialias setting is part of cairo's saved state but never changes; keep it explicit.
  cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

}  // namespace fw
