#include "render/metafile_render.h"

#include <cairo.h>

#include <algorithm>

#include "core/memory_budget.h"
#include "core/time_limit.h"
#include "render/emf_records.h"
#include "render/metafile_bytes.h"
#include "render/metafile_mapping.h"
#include "render/metafile_player.h"
#include "render/wmf_records.h"

namespace fw {
namespace {

// cairo's image surfaces address at most this many pixels along each side; larger canvases are
// played once per tile.
constexpr int32_t kTileSide = 32767;
constexpr double kMmPerInch = 25.4;
// The screen Windows metafiles are played on: 96 pixels per inch both ways, ten inches wide and
// high (the size only matters to the fixed mapping modes' extents, never to the picture).
constexpr MetafileReferenceDevice kWmfScreen{10 * kMetafileScreenDpi, 10 * kMetafileScreenDpi,
                                             10 * kMmPerInch, 10 * kMmPerInch};

// Where and how a metafile is played: the mapping its records start from, and where its device
// space lies on the canvas.
struct Placement {
  MetafileMapping mapping;
  cairo_matrix_t deviceToCanvas;
  size_t objectSlots = 0;
  bool drawsSomething = true;
};

// An enhanced metafile's device space is its reference device; its frame (0.01 mm) is what
// fills the canvas. Without a usable frame its bounds (device pixels, inclusive) do.
Placement PlaceEmf(const MetafileBytes& file, const MetafileFrame& frame,
                   const MetafileCanvas& canvas) {
  Placement p;
  cairo_matrix_init_identity(&p.deviceToCanvas);
  double pixelsPerMmX = kMetafileScreenDpi / kMmPerInch;
  double pixelsPerMmY = kMetafileScreenDpi / kMmPerInch;
  if (frame.deviceCx > 0 && frame.deviceCy > 0 && frame.millimetresCx > 0 &&
      frame.millimetresCy > 0) {
    pixelsPerMmX = double(frame.deviceCx) / frame.millimetresCx;
    pixelsPerMmY = double(frame.deviceCy) / frame.millimetresCy;
  }
  p.mapping = MetafileMapping::AsRecorded(pixelsPerMmX, pixelsPerMmY);
  p.objectSlots = file.Has(56, 2) ? file.U16(56) : 0;
  double left = 0, top = 0, width = 0, height = 0;
  const double frameWidth = double(frame.frame.right) - frame.frame.left;
  const double frameHeight = double(frame.frame.bottom) - frame.frame.top;
  if (frameWidth > 0 && frameHeight > 0) {
    left = frame.frame.left * pixelsPerMmX / 100;
    top = frame.frame.top * pixelsPerMmY / 100;
    width = frameWidth * pixelsPerMmX / 100;
    height = frameHeight * pixelsPerMmY / 100;
  } else {
    left = frame.deviceBounds.left;
    top = frame.deviceBounds.top;
    width = double(frame.deviceBounds.right) - frame.deviceBounds.left + 1;
    height = double(frame.deviceBounds.bottom) - frame.deviceBounds.top + 1;
  }
  if (width > 0 && height > 0) {
    const double sx = canvas.width / width, sy = canvas.height / height;
    cairo_matrix_init(&p.deviceToCanvas, sx, 0, 0, sy, -left * sx, -top * sy);
  }
  return p;
}

MetafileBytes WmfRecords(const MetafileBytes& file, const MetafileFrame& frame) {
  const size_t start = std::min(frame.recordsOffset, file.size());
  return file.Slice(start, file.size() - start);
}

// The box, in device pixels, that the records of a Windows metafile draw in, from a playback
// that draws nothing.
DrawnBox MeasureWmf(const MetafileBytes& records, const Placement& p) {
  DrawnBox box;
  // Unbounded, so that nothing is cut off; it stays empty, since nothing is drawn.
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    MetafilePlayer player(cr, p.mapping, p.deviceToCanvas, p.objectSlots,
                          MetafilePlayer::Pass::kMeasure);
    PlayWmfRecords(records, player);
    box = player.Drawn();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return box;
}

// A Windows metafile plays through its own mapping records from a device context's start
// (MM_TEXT, origins 0, 0) onto the screen, and the box of what it draws there fills the canvas:
// the platform turns it into an enhanced metafile whose frame is that box, and stretches the
// frame over the picture. The window a file sets is no frame of its own: a drawing may lie
// partly outside it.
Placement PlaceWmf(const MetafileBytes& file, const MetafileFrame& frame,
                   const MetafileCanvas& canvas) {
  Placement p;
  p.mapping = MetafileMapping::ForDeviceContext(kWmfScreen);
  p.objectSlots = frame.objectCount;
  cairo_matrix_init_identity(&p.deviceToCanvas);
  DrawnBox box = MeasureWmf(WmfRecords(file, frame), p);
  if (box.empty) {
    p.drawsSomething = false;
    return p;
  }
  // A drawing no wider or higher than a hairline still covers one pixel across.
  const auto widen = [](double& low, double& high) {
    if (high - low >= 1) return;
    const double middle = (low + high) / 2;
    low = middle - 0.5, high = middle + 0.5;
  };
  widen(box.left, box.right);
  widen(box.top, box.bottom);
  const double sx = canvas.width / (box.right - box.left);
  const double sy = canvas.height / (box.bottom - box.top);
  cairo_matrix_init(&p.deviceToCanvas, sx, 0, 0, sy, -box.left * sx, -box.top * sy);
  return p;
}

void PlayTile(const MetafileBytes& file, const MetafileFrame& frame, const Placement& placement,
              const MetafileCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      canvas.pixels + size_t(y) * canvas.stride + size_t(x) * 4, CAIRO_FORMAT_ARGB32, w, h,
      static_cast<int>(canvas.stride));
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    cairo_matrix_t tile, toTile;
    cairo_matrix_init_translate(&tile, -x, -y);
    cairo_matrix_multiply(&toTile, &placement.deviceToCanvas, &tile);
    MetafilePlayer player(cr, placement.mapping, toTile, placement.objectSlots);
    player.SetCanvasSize(w, h);
    if (frame.kind == MetafileKind::kEmf) {
      PlayEmfRecords(file, player);
    } else {
      PlayWmfRecords(WmfRecords(file, frame), player);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

}  // namespace

void PlayMetafile(const uint8_t* data, size_t size, const MetafileFrame& frame,
                  const MetafileCanvas& canvas) {
  if (canvas.pixels == nullptr || canvas.width <= 0 || canvas.height <= 0) return;
  const MetafileBytes file(data, data != nullptr ? size : 0);
  const Placement placement = frame.kind == MetafileKind::kEmf ? PlaceEmf(file, frame, canvas)
                                                               : PlaceWmf(file, frame, canvas);
  // Measuring a Windows metafile plays it once already.
  CheckTimeLimit();
  if (!placement.drawsSomething) return;
  for (int32_t y = 0; y < canvas.height; y += kTileSide) {
    for (int32_t x = 0; x < canvas.width; x += kTileSide) {
      // Playback stops early at the time limit or when the memory budget refused a bitmap, and
      // fails here, between tiles, where no cairo object is alive.
      CheckTimeLimit();
      CheckMemoryLimit();
      PlayTile(file, frame, placement, canvas, x, y, std::min(kTileSide, canvas.width - x),
               std::min(kTileSide, canvas.height - y));
    }
  }
  CheckTimeLimit();
  CheckMemoryLimit();
}

}  // namespace fw
