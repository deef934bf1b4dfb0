#include "render/metafile_render.h"

#include <cairo.h>

#include <algorithm>

#include "render/emf_records.h"
#include "render/metafile_bytes.h"
#include "render/metafile_player.h"
#include "render/wmf_records.h"

namespace fw {
namespace {

// cairo's image surfaces address at most this many pixels along each side; larger canvases are
// played once per tile.
constexpr int32_t kTileSide = 32767;
constexpr double kMmPerInch = 25.4;

struct Placement {
  cairo_matrix_t deviceToCanvas;
  double pixelsPerMmX = kMetafileScreenDpi / kMmPerInch;
  double pixelsPerMmY = kMetafileScreenDpi / kMmPerInch;
};

// An enhanced metafile's device space is its reference device; its frame (0.01 mm) is what
// fills the canvas. Without a usable frame its bounds (device pixels, inclusive) do.
Placement PlaceEmf(const MetafileFrame& frame, const MetafileCanvas& canvas) {
  Placement p;
  cairo_matrix_init_identity(&p.deviceToCanvas);
  if (frame.deviceCx > 0 && frame.deviceCy > 0 && frame.millimetresCx > 0 &&
      frame.millimetresCy > 0) {
    p.pixelsPerMmX = double(frame.deviceCx) / frame.millimetresCx;
    p.pixelsPerMmY = double(frame.deviceCy) / frame.millimetresCy;
  }
  double left = 0, top = 0, width = 0, height = 0;
  const double frameWidth = double(frame.frame.right) - frame.frame.left;
  const double frameHeight = double(frame.frame.bottom) - frame.frame.top;
  if (frameWidth > 0 && frameHeight > 0) {
    left = frame.frame.left * p.pixelsPerMmX / 100;
    top = frame.frame.top * p.pixelsPerMmY / 100;
    width = frameWidth * p.pixelsPerMmX / 100;
    height = frameHeight * p.pixelsPerMmY / 100;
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

void PlayTile(const uint8_t* data, size_t size, const MetafileFrame& frame,
              const MetafileCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      canvas.pixels + size_t(y) * canvas.stride + size_t(x) * 4, CAIRO_FORMAT_ARGB32, w, h,
      static_cast<int>(canvas.stride));
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    const MetafileBytes file(data, size);
    cairo_matrix_t tile;
    cairo_matrix_init_translate(&tile, -x, -y);
    if (frame.kind == MetafileKind::kEmf) {
      Placement p = PlaceEmf(frame, canvas);
      cairo_matrix_t toTile;
      cairo_matrix_multiply(&toTile, &p.deviceToCanvas, &tile);
      const size_t handles = file.Has(56, 2) ? file.U16(56) : 0;
      MetafilePlayer player(cr, MetafilePlayer::Mapping::kReferenceDevice, toTile, p.pixelsPerMmX,
                            p.pixelsPerMmY, handles);
      player.SetCanvasSize(w, h);
      PlayEmfRecords(file, player);
    } else {
      MetafilePlayer player(cr, MetafilePlayer::Mapping::kFixedViewport, tile,
                            kMetafileScreenDpi / kMmPerInch, kMetafileScreenDpi / kMmPerInch,
                            frame.objectCount);
      player.SetCanvasSize(w, h);
      // The window starts as the placeable bounds (or the canvas) and maps onto the canvas.
      MetafileDcState& state = player.State();
      state.viewportExt = {double(canvas.width), double(canvas.height)};
      if (frame.placeable && frame.bounds.right != frame.bounds.left &&
          frame.bounds.bottom != frame.bounds.top) {
        state.windowOrg = {double(frame.bounds.left), double(frame.bounds.top)};
        state.windowExt = {double(frame.bounds.right) - frame.bounds.left,
                           double(frame.bounds.bottom) - frame.bounds.top};
      } else {
        state.windowExt = state.viewportExt;
      }
      const size_t start = std::min(frame.recordsOffset, size);
      PlayWmfRecords(file.Slice(start, size - start), player);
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
  for (int32_t y = 0; y < canvas.height; y += kTileSide) {
    for (int32_t x = 0; x < canvas.width; x += kTileSide) {
      PlayTile(data, size, frame, canvas, x, y, std::min(kTileSide, canvas.width - x),
               std::min(kTileSide, canvas.height - y));
    }
  }
}

}  // namespace fw
