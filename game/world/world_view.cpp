// The wide picture's placement over the map and the drawing of one line of
// a private picture-unit copy.
#include "game/world/world_view.h"

#include <algorithm>
#include <cstring>

#include "runtime/switches/switches.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_compose.h"

namespace {

// Places a wide picture over a map with the native view inside it, and draws single lines of a
// detached picture unit in one of two pixel modes. QelWorldViewCompute gets each origin from
// axis_origin and derives the native position and the void margins from it. QelWorldPixelsDrawLine
// takes its mode from a choice cached per thread.
constexpr int32_t kNativeW = 256, kNativeH = 224;

// One axis of the placement. The origin centres a map narrower than the
// picture, else keeps the camera centred as far as the map reaches; either
// way the native columns camera .. camera + native - 1 stay inside.
int32_t axis_origin(int32_t camera, int32_t map, int32_t out, int32_t native) {
  int32_t start;
  // For a picture 400 wide, a 300 map starts at -50; a 1024 map with the camera at 100 starts at
  // 100 - 72 = 28.
  if (map < out) start = -((out - map) / 2);
  else start = std::clamp(camera - (out - native) / 2, int32_t(0), map - out);
  // Keeps the native columns inside even off the map: with the camera at -100 the clamp above
  // gives 0, and this moves it back to -100.
  return std::min(camera, std::max(start, camera + native - out));
}

bool exactly_one(const char *text) { return text && std::strcmp(text, "1") == 0; }

thread_local QelWorldPixelsMode t_mode = QelWorldPixelsMode::Undecided;

}  // namespace

bool QelWorldViewCompute(int32_t camera_x, int32_t camera_y, int32_t map_w, int32_t map_h, uint16_t output_w,
                         uint16_t output_h, QelWorldView *view) {
  if (!view) return false;
  *view = QelWorldView{};
  const int32_t out_w = output_w, out_h = output_h;
  if (out_w < kNativeW || out_w > 2048 || out_h < kNativeH || out_h > 512) return false;
  if (map_w < kNativeW || map_h < kNativeH || map_w >= 65536 || map_h >= 65536) return false;
  // At each limit 128 native columns or 96 native rows still lie on the map.
  if (camera_x < -128 || camera_y < -128 || camera_x > map_w - 128 || camera_y > map_h - 96) return false;

  view->width = output_w;
  view->height = output_h;
  const int32_t x = axis_origin(camera_x, map_w, out_w, kNativeW);
  const int32_t y = axis_origin(camera_y, map_h, out_h, kNativeH);
  view->origin_x = x;
  view->origin_y = y;
  // Both lie in 0 .. output - native by the origin's bounds.
  view->native_x = int16_t(camera_x - x);
  view->native_y = int16_t(camera_y - y);
  if (x < 0) view->left_void = uint16_t(-x);
  if (y < 0) view->top_void = uint16_t(-y);
  if (x + out_w > map_w) view->right_void = uint16_t(x + out_w - map_w);
  if (y + out_h > map_h) view->bottom_void = uint16_t(y + out_h - map_h);
  return true;
}

bool QelWorldViewAxisOnscreen(uint16_t position, uint16_t origin, uint16_t extent, uint16_t margin, uint16_t size) {
  const uint16_t d = uint16_t(position - origin - margin);
  if (d < size) return true;
  // The 16-bit difference wraps, so 32768 and up stands for a position before the edge.
  if (d < 32768) return false;
  return uint16_t(position + extent - margin) < size;
}

QelWorldPixelsMode QelWorldPixelsChoose(const char *span_text, const char *reference_text) {
  if (exactly_one(reference_text)) return QelWorldPixelsMode::Reference;
  // An unset span switch picks Span; any set text other than "1" picks Reference.
  if (!span_text || exactly_one(span_text)) return QelWorldPixelsMode::Span;
  return QelWorldPixelsMode::Reference;
}

QelWorldPixelsMode QelWorldPixelsThreadMode() {
  // Read once per thread; later switch changes do not reach a thread that has already chosen.
  if (t_mode == QelWorldPixelsMode::Undecided)
    t_mode = QelWorldPixelsChoose(switch_text(SwitchId::QelWorldSpanPixels),
                                  switch_text(SwitchId::QelWorldReferencePixels));
  return t_mode;
}

uint32_t QelWorldPixelsLineFlags(uint32_t flags, uint8_t bgmode, QelWorldPixelsMode mode) {
  // The low three bits are the BG mode, so 0x09 counts as mode 1.
  if (mode == QelWorldPixelsMode::Span && (bgmode & 7) == 1) return flags | kPpuRenderPerLayer;
  return flags & ~kPpuRenderPerLayer;
}

void QelWorldPixelsDrawLine(Ppu *ppu, int line) {
  if (!ppu || line < 0 || line > 240) return;
  // Refuses the live picture units, as only a private copy may be drawn here.
  if (ppu == g_ppu || (g_snes && ppu == g_snes->ppu)) return;
  const uint32_t saved = ppu->render_flags;
  ppu->render_flags = QelWorldPixelsLineFlags(saved, ppu->r.bgmode, QelWorldPixelsThreadMode());
  PpuDrawDetachedLine(ppu, line);
  ppu->render_flags = saved;
}
