// The scene-view preview of the normal path: how wide the picture of a scene
// it knows may be drawn for the window, a snapshot of that choice frozen with
// each finished frame, and the presentation of the frame at that width.
#include <algorithm>
#include <cmath>

#include "game/glue/glue.h"
#include "game/world/world_services.h"

namespace {

constexpr int kNativeW = 256, kNativeH = 224;
constexpr int kMaxWidth = 448;
constexpr int32_t kLayoutKnown = 4;

// Picture heights, in output units, that 256 native columns span at the
// three display aspects (6:7, square and 8:7 pixels).
constexpr double kAspectSpan[3] = {kNativeH * 6.0 / 7.0, kNativeH * 1.0 / 1.0, kNativeH * 8.0 / 7.0};

// Pixels a side that fill the window's shape at this aspect, never less
// than the native picture and never past the widest preview.
int side_for(int window_w, int window_h, int aspect) {
  const double f = kAspectSpan[aspect];
  const double r = double(window_w) / double(window_h);
  const double span = std::min(kMaxWidth / f, std::max(kNativeW / f, r)) * f;
  return int((span - kNativeW) * 0.5 + 0.5);
}

// Whether frames of `b` continue those of `a`: same scene, same layout of
// it, known as far. The width is compared beside it.
bool same_scene(const QelSceneSource &a, const QelSceneSource &b) {
  return a.scene_id == b.scene_id && a.scene_word2 == b.scene_word2 && a.layout_key == b.layout_key &&
         a.support == b.support;
}

}  // namespace

void QelSceneViewInit(QelSceneView *view, const char *text) {
  if (!view) return;
  *view = QelSceneView{};
  view->enabled = text && text[0] == '1' && text[1] == 0;
  view->generation = 1;
}

void QelSceneViewReset(QelSceneView *view) {
  if (!view) return;
  const uint8_t enabled = view->enabled;
  const uint64_t generation = view->generation + 1;
  *view = QelSceneView{};
  view->enabled = enabled;
  view->generation = generation;
}

bool QelSceneViewPrepare(QelSceneView *view, const QelSceneSource *src, int window_w, int window_h, int aspect,
                         int widescreen, QelScenePrepareResult *out) {
  if (!view || !src) return false;
  if (window_w <= 0 || window_h <= 0 || aspect < 0 || aspect > 2) {
    view->prepared = 0;
    return false;
  }
  const int side = widescreen && src->support == kLayoutKnown ? side_for(window_w, window_h, aspect) : 0;
  const int width = kNativeW + 2 * side;
  if (!view->prepared || !same_scene(view->source, *src) || view->width != width) {
    view->generation++;
    view->ready = 0;
  }
  view->source = *src;
  view->prepared = 1;
  view->width = width;
  view->height = kNativeH;
  view->side = side;
  view->widened = side != 0;
  view->centred_hud = 0;
  if (out) {
    out->width = width;
    out->height = kNativeH;
    out->centred_hud = 0;
    out->side = side;
    out->widened = side != 0;
  }
  return true;
}

void QelSceneViewBeginFrame(QelSceneView *view) {
  if (view) view->ready = 0;
}

void QelSceneViewEndFrame(QelSceneView *view, uint32_t) {
  if (!view) return;
  QelSceneViewSnapshot &s = view->snapshot;
  s.width = view->width;
  s.height = view->height;
  s.side = view->side;
  s.widened = view->widened;
  s.centred_hud = view->centred_hud;
  s.source = view->source;
  view->ready = 1;
}

void QelSceneViewGetSnapshot(const QelSceneView *view, QelSceneViewSnapshot *out) {
  if (view && out) *out = view->snapshot;
}

int QelSceneViewDraw(const QelSceneView *view, uint32_t *dst, int pitch, const uint32_t *native, int width,
                     int height, double alpha) {
  if (!view || !view->enabled || !view->ready || !dst || !native) return 0;
  // An unprepared view has no width of its own to match.
  if (height != kNativeH || width <= 0 || width != view->width) return 0;
  if (pitch / 4 < width || !std::isfinite(alpha) || alpha > 1) return 0;
  RtlWidescreenPresent(dst, pitch, native, width, height);
  return 1;
}
