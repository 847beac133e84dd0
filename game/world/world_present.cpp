// The frame end and the presentation of the world view: finishing a drawn
// frame (the wide redraw, what the next frame needs) and putting the result
// into the host's output, wide when the frame is ready and otherwise the
// console's own picture centred on black. Also the GPU HD path's view of the
// mode-7 map, line by line, and its horizon haze.
#include "game/world/world_present.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/enhance/enhance_services.h"
#include "game/world/world_audit.h"
#include "game/world/world_compose.h"
#include "game/world/world_mode7.h"
#include "game/world/world_render.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "snes/machine/snes.h"

namespace {

constexpr int kNativeW = 256, kNativeH = 224;
constexpr uint32_t kCameraX = 0x068A, kCameraY = 0x068E;
// The scene id of the world map with its destination panel.
constexpr uint16_t kPanelScene = 254;
// More native pixels than this of one colour outside the HUD make a fade.
constexpr int kFadePixels = 28671;

uint16_t word_at(const uint8_t *m, uint32_t a) { return uint16_t(m[a & 0xFFFF] | m[(a + 1) & 0xFFFF] << 8); }

uint16_t live_word(uint32_t a) {
  if (!g_snes || !g_snes->ram) return 0;
  return uint16_t(g_snes->ram[a] | g_snes->ram[a + 1] << 8);
}

// The output's rows are addressed in whole words: a pitch that is not a
// multiple of 4 bytes rounds down, which still holds `width` pixels.
uint32_t *out_row(uint32_t *dst, int dst_pitch, int y) { return dst + size_t(y) * size_t(dst_pitch / 4); }

void record_last_ready(QelWorldState *w) {
  const PpuRegisterBlock &r = w->snapshot.r;
  QelWorldLastReady &m = w->last_ready;
  m.set = 1;
  m.scene = live_word(kQelSceneId);
  m.bgmode = r.bgmode;
  m.mosaic = r.mosaic;
  m.tm = r.tm;
  m.ts = r.ts;
  m.cgwsel = r.cgwsel;
  m.cgadsub = r.cgadsub;
  m.windows = uint32_t(r.w12sel) | uint32_t(r.w34sel) << 8 | uint32_t(r.wobjsel) << 16 | uint32_t(r.reserved) << 24;
  m.hdmaen = g_kestrune_last_hdmaen;
}

// The console's picture centred on black; a fade (one colour everywhere
// outside the HUD) fills the whole output instead, so the wide view does
// not flash black borders through it.
void draw_native(const QelWorldState *w, uint32_t *dst, int dst_pitch, const uint32_t *native, int width,
                 int height) {
  int count = 0;
  bool uniform = true;
  uint32_t first = 0;
  for (int i = 0; i < kNativeW * kNativeH && uniform; i++) {
    if (w->hud_capture[i] >> 24) continue;
    if (count == 0)
      first = native[i];
    else if (((native[i] ^ first) & 0xFFFFFF) != 0)
      uniform = false;
    count++;
  }
  const bool fill = uniform && count > kFadePixels && (first & 0xFFFFFF) != 0;
  for (int y = 0; y < height; y++) {
    uint32_t *row = out_row(dst, dst_pitch, y);
    if (fill)
      std::fill(row, row + width, first);
    else
      std::memset(row, 0, size_t(width) * 4);
  }
  const int x0 = width / 2 - kNativeW / 2, y0 = (height - kNativeH) / 2;
  for (int y = 0; y < kNativeH; y++)
    std::memcpy(out_row(dst, dst_pitch, y0 + y) + x0, native + size_t(y) * kNativeW, kNativeW * 4);
  QelSparkleDraw(out_row(dst, dst_pitch, y0) + x0, dst_pitch, kNativeW, kNativeH, int16_t(live_word(kCameraX)),
                 int16_t(live_word(kCameraY)));
}

// The native pixels the wide picture lacks (the HUD, or what the HUD layer
// does not explain) over the native area of the picture.
void overlay_native(const QelWorldState *w, uint32_t *dst, int dst_pitch, const uint32_t *native, int width,
                    int height) {
  const int nx = w->view.native_x, ny = w->view.native_y;
  for (int y = 0; y < kNativeH; y++) {
    const int oy = ny + y;
    if (oy < 0 || oy >= height) continue;
    uint32_t *row = out_row(dst, dst_pitch, oy);
    for (int x = 0; x < kNativeW; x++) {
      const int ox = nx + x;
      if (ox < 0 || ox >= width) continue;
      const uint32_t n = native[y * kNativeW + x], h = w->hud_capture[y * kNativeW + x];
      if ((h >> 24) == 0 || ((h ^ n) & 0xFFFFFF) != 0) row[ox] = n;
    }
  }
}

void draw_mode7(const QelWorldState *w, uint32_t *dst, int dst_pitch, const uint32_t *native, int width, int height,
                int g) {
  const int s = w->mode7_split_line;
  const int v = (s >= 1 && s <= kNativeH) ? s - 1 : kNativeH;
  const int d = kNativeH - v;
  const int t = (height - kNativeH) / 2;
  // The panel's rows start right below the map's last native row. (Split
  // line 200 at height 336: 25 lines into 37 rows from row 255; the rule's
  // own worked example, 24 into 36 from 56 + 199, is off by one line.)
  const int panel_row = t + v;
  const int e = d * height / kNativeH;
  bool panel = false;
  if (width >= g && height >= panel_row + e) panel = Mode7DestinationPanel(native, v);

  const int rows = panel ? v : kNativeH;
  const int x0 = (width - kNativeW) / 2;
  for (int y = 0; y < rows; y++) {
    uint32_t *row = out_row(dst, dst_pitch, t + y) + x0;
    const uint32_t *src = native + size_t(y) * kNativeW;
    uint32_t own[kNativeW];
    if (panel || !w->map_filter || !QelMode7NativeRow(y, own)) {
      std::memcpy(row, src, kNativeW * 4);
      continue;
    }
    // The filtered map keeps the renderer's own plane under anything the
    // plane alone does not explain (sprites, the HUD).
    for (int x = 0; x < kNativeW; x++)
      if (((src[x] ^ own[x]) & 0xFFFFFF) != 0) row[x] = src[x];
  }
  if (panel)
    DrawCenteredField(out_row(dst, dst_pitch, panel_row), dst_pitch, native + size_t(v) * kNativeW, width, g, d, e);
}

}  // namespace

void QelWorldComputeCullRect(QelWorldState *w) {
  w->cull_rect = QelWorldCullRect{};
  if (!w->ready || w->plate || w->mode7_plane || w->story_sky_field || w->actor_field) return;
  const QelWorldView &v = w->view;
  if (v.width != w->width || v.height != w->height) return;
  const int32_t lv = v.left_void, rv = v.right_void, tv = v.top_void, bv = v.bottom_void;
  if (lv > v.native_x || tv > v.native_y) return;
  if (lv + rv + kNativeW > w->width || tv + bv + kNativeH > w->height) return;
  const int32_t x = v.native_x - lv, y = v.native_y - tv;
  const int32_t cw = w->width - lv - rv, ch = w->height - tv - bv;
  if (x + kNativeW > cw || y + kNativeH > ch) return;
  w->cull_rect = QelWorldCullRect{int16_t(x), int16_t(y), uint16_t(cw), uint16_t(ch)};
}

void QelWorldEndRaster(uint32_t resume_pc, int line_count, int irqs_run) {
  QelWorldState *w = QelWorldStateRecord();
  const bool on = QelWorldEnabled();
  if (!on && !w->audit_file) {
    QelMinimalHudEndDraw();
    return;
  }
  w->frame++;
  // The mode-7 path sets both again when it fills this frame's HD rows.
  QelWorldHd *hd = QelWorldHdRecord();
  hd->available = 0;
  hd->level = 0;

  bool ready = false;
  if (on && w->plate) {
    ready = true;
  } else if (on) {
    if (w->capture_armed && !w->mode7_plane) QelWorldCorrectHudColourMath(w);
    ready = RenderWorld();
  }
  w->ready = ready ? 1 : 0;
  if (ready && w->reason && std::strcmp(w->reason, "ready") == 0) record_last_ready(w);
  QelWorldComputeCullRect(w);
  if (!on) {
    w->reason = "reference_renderer";
    w->width = kNativeW;
    w->height = kNativeH;
  }
  QelWorldAuditFrameEnd(resume_pc, line_count, irqs_run);
  QelMinimalHudEndDraw();
}

void DrawCenteredField(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int g, int rows_in,
                       int rows_out) {
  if (rows_out <= 0 || g <= 0) return;
  const int x0 = (width - g) / 2;
  for (int i = 0; i < rows_out; i++) {
    uint32_t *row = out_row(dst, dst_pitch, i);
    std::memset(row, 0, size_t(width) * 4);
    const uint32_t *s = src + size_t(rows_in * i / rows_out) * kNativeW;
    for (int x = 0; x < g; x++) row[x0 + x] = s[x * kNativeW / g];
  }
}

bool Mode7DestinationPanel(const uint32_t *native, int start) {
  const QelWorldState *w = QelWorldStateRecord();
  if (!native || w->mode7_split_line == 0 || w->epoch_count <= 0) return false;
  if (start > kNativeH - 1) return true;
  if (start < 0) start = 0;
  for (int n = start; n < kNativeH; n++) {
    // Native row n was drawn with line block n + 1.
    const QelWorldLineBlock &b = w->lines[n + 1];
    if (b.epoch >= w->epoch_count || b.epoch >= kQelWorldEpochs) return false;
    if (word_at(w->epochs[b.epoch].wram, kQelSceneId) != kPanelScene) return false;
    const PpuRegisterBlock &r = b.regs;
    if (r.bgmode != 9 || r.mosaic != 0 || r.bg3sc != 0x78 || !(r.tm & 0x04)) return false;
    for (int x = 0; x < kNativeW; x++) {
      const uint32_t p = native[n * kNativeW + x] & 0xFFFFFF;
      if (p == 0) continue;
      const uint32_t h = w->hud_capture[n * kNativeW + x];
      if ((h >> 24) == 0 || (h & 0xFFFFFF) != p) return false;
    }
  }
  return true;
}

static int compose_output(uint32_t *dst, int dst_pitch, const uint32_t *native, int width, int height,
                          double alpha);

int QelWorldDraw(uint32_t *dst, int dst_pitch, const uint32_t *native, int width, int height, double alpha) {
  const int drew = compose_output(dst, dst_pitch, native, width, height, alpha);
  if (drew) QelWorldDrawDiagnostics(dst, dst_pitch, native, width, height);
  return drew;
}

static int compose_output(uint32_t *dst, int dst_pitch, const uint32_t *native, int width, int height,
                          double alpha) {
  QelWorldState *w = QelWorldStateRecord();
  w->presentation_calls++;
  if (!QelWorldEnabled()) return 0;
  if (width < kNativeW || width > kQelWorldMaxWidth || height < kNativeH || height > kQelWorldMaxHeight) return 0;
  if (!dst || !native || dst_pitch / 4 < width || !std::isfinite(alpha) || alpha > 1) return 0;
  const int g = height * kNativeW / kNativeH;

  if (w->ready && w->plate && width >= g) {
    // A stock plate scaled to the output's height with square pixels.
    DrawCenteredField(dst, dst_pitch, native, width, g, kNativeH, height);
    return 1;
  }
  if (!w->ready || w->plate || w->width != width || w->height != height) {
    draw_native(w, dst, dst_pitch, native, width, height);
    return 1;
  }

  for (int y = 0; y < height; y++)
    std::memcpy(out_row(dst, dst_pitch, y), w->picture + size_t(y) * width, size_t(width) * 4);
  if (w->mode7_plane) {
    draw_mode7(w, dst, dst_pitch, native, width, height, g);
  } else if (w->story_sky_field || w->actor_field) {
    overlay_native(w, dst, dst_pitch, native, width, height);
    QelSparkleDraw(dst, dst_pitch, width, height, w->view.origin_x, w->view.origin_y);
    PresentHud(dst, dst_pitch);
  } else {
    QelSparkleDraw(dst, dst_pitch, width, height, w->view.origin_x, w->view.origin_y);
    if (w->hud_frame_layer == 1) PresentHud(dst, dst_pitch);
  }
  return 1;
}

bool QelWorldHdQuery(int line, int width, int height, QelWorldHdLine *out) {
  const QelWorldState *w = QelWorldStateRecord();
  const QelWorldHd *hd = QelWorldHdRecord();
  if (!out || !hd->available || !w->ready || !w->mode7_plane || !w->map_filter || w->plate) return false;
  if (width != w->width || height != w->height || line < 0 || line >= height || line >= kQelWorldHdRows) return false;
  *out = QelWorldHdLine{};
  out->level = hd->level;
  out->picture_row = w->picture + size_t(line) * size_t(width);
  const QelWorldHdRow &r = hd->rows[line];
  if (!r.used) return true;
  // The source line and its epoch index come from a record a loaded state
  // may have filled; out of range, the line stays empty.
  if (r.source_line >= kQelWorldLines) return true;
  const uint8_t e = w->lines[r.source_line].epoch;
  if (e >= w->epoch_count || e >= kQelWorldEpochs) return true;
  out->valid = 1;
  out->haze = r.haze;
  out->brightness = r.brightness;
  out->m7sel = r.m7sel;
  out->cgwsel = r.cgwsel;
  out->cgadsub = r.cgadsub;
  out->coldata = r.coldata;
  out->outside_colour = r.outside_transparent ? int32_t(hd->plane_colour) : -1;
  for (int k = 0; k < 2; k++) {
    out->start[k] = r.start[k];
    out->step[k] = r.step[k];
    out->start_delta[k] = r.start_delta[k];
    out->step_delta[k] = r.step_delta[k];
  }
  out->vram = w->epochs[e].vram;
  out->cgram = w->epochs[e].cgram;
  return true;
}

uint32_t QelWorldHdHaze(int x, int level) {
  // Both reduced first, so that no sum overflows.
  const int32_t column = x % 1536 + QelWorldHdRecord()->haze_offset % 1536;
  const uint32_t c = QelWorldSkyColour(kQelWorldSkyRows - 1, column) & 0xFFFFFF;
  if (level >= 15) return c;
  if (level < 0) level = 0;
  const int32_t d = (level * 256 * 34953) >> 19;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    out |= ((((c >> shift) & 0xFF) * uint32_t(d) + 128) >> 8) << shift;
  return out;
}
