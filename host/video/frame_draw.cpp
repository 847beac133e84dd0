/*
 * Draws the emulated picture into host buffers and presents it through the renderer table.
 * PreparePpuFrame settles the sizes, allocates the large buffers on first use and binds them to
 * the PPU; the game's drawing then fills them, and DrawPpuFrameWithPerf composes, filters and
 * hands over the result. The two halves communicate through globals and file-level statics, so a
 * picture has to be composed with the same sizes and flags it was drawn with. The HD overlay rows
 * belong to a single presentation pass and are marked inactive at its end.
 */
#include "host/video/frame_draw.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config/config.h"
#include "host/capture/headless_capture.h"
#include "host/diag/frame_dump.h"
#include "host/services/ovl/osd.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/video/present.h"
#include "host/video/present_geometry.h"
#include "host/video/sdl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/game_info.h"
#include "runtime/rtl/rtl.h"
#include "snes/hd/snes_hd_capture.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "snes/ppu/ppu_widescreen.h"
#include "video/gl/gl_services.h"
#include "video/gl/opengl_renderer.h"
#include "video/hd/hd_fx.h"

int g_raster_width = 256, g_raster_height = 224;
int g_last_drawable_width, g_last_drawable_height;
bool g_custom_frame;
uint32_t *g_frozen_frame;
int g_frozen_w, g_frozen_h;

namespace {

// Upper bounds for what PreparePpuFrame accepts: 800 pixels by 240 lines. Raising either limit
// there means enlarging these arrays too.
constexpr int kRasterCells = 800 * 240;
constexpr uint32_t kM7RowPixels = 5376;
// 5376 is four times the 1344 pixels a row of s_hires_stage can hold, and 960 is four times 240
// lines. At four bytes a pixel one such buffer takes 20,643,840 bytes, which is why it is
// allocated only when needed.
constexpr size_t kM7Cells = size_t(kM7RowPixels) * 960;
constexpr size_t kFrozenBytes = 8388608;

uint32_t s_my_pixels[kRasterCells];
uint32_t s_hires_pixels[kRasterCells];
uint32_t s_hires_stage[1344 * 240];
uint32_t *s_m7hd_pixels;
uint32_t *s_hd_emissive;        // bloom's emissive map, same layout as s_m7hd_pixels
uint32_t *s_hd_emissive_bound;  // what the PPU writes this frame, or null
uint32_t s_frame_flags;      // render flags of this frame's PpuBeginDrawing
SnesHdCapture *s_hd_capture;
std::vector<uint32_t> s_hd_osd;  // the HD frame's overlay rows, handed to the presenter with it
int s_hd_osd_w, s_hd_osd_h;      // their size while they belong to this frame
bool s_hd_osd_active;

const GameHostDescriptor *game() { return g_game; }

bool widescreen() { return game() && game()->widescreen_capable; }

// Can only be true for a game with a presentation_geometry hook; without one, differing sizes are
// handled by the plain row copy in RtlDrawPpuFrame.
bool geometry_differs() {
  return game() && game()->presentation_geometry &&
         (g_snes_width != g_raster_width || g_snes_height != g_raster_height);
}

// Sizes agree for the hi-res mode-7 and HD paths: a widescreen-capable game
// whose presented size is the raster size, or that has no geometry hook.
bool sizes_agree() {
  return widescreen() && (!game()->presentation_geometry ||
                          (g_snes_width == g_raster_width && g_snes_height == g_raster_height));
}

// The CPU's hi-res mode 7: asked for, or standing in for the GPU HD renderer
// that was found too slow on this machine.
bool cpu_hires_mode7() { return g_config.enhanced_mode7 || kestrune_opengl_hd_fallback(); }

// The HD frame of a g x h presentation of single-width lines, with its
// overlay rows copied into s_hd_osd; null when there is none to hand over.
const SnesHdFrame *hd_frame_for(int g, int h) {
  const GameHostDescriptor *d = game();
  const SnesHdFrame *frame = nullptr;
  // Order of choice: no HD frame during the fallback, then the game's own provider, then the
  // capture bound by PreparePpuFrame. Frame blending rules out both sources.
  if (kestrune_opengl_hd_fallback())
    frame = nullptr;
  else if (d && d->hd_frame_provider)
    frame = g_config.frame_blend ? nullptr : d->hd_frame_provider();
  else if (sizes_agree() && g_config.mode7_enabled && !g_config.frame_blend && !g_custom_frame && s_hd_capture)
    frame = SnesHdCaptureFrame(s_hd_capture);
  SnesHdView view{};
  // The view has to match the presentation exactly, because the copy below reads g overlay pixels
  // from each of h lines.
  if (!frame || !SnesHdFrameView(frame, &view) || view.width != uint32_t(g) || view.line_count != uint32_t(h))
    return nullptr;
  try {
    // Grows but never shrinks. Rows are packed at g pixels, so the stride is s_hd_osd_w and not
    // the vector's capacity.
    if (s_hd_osd.size() < size_t(g) * size_t(h)) s_hd_osd.resize(size_t(g) * size_t(h));
  } catch (const std::bad_alloc &) {
    // Running out of memory only costs this pass its HD frame; the ordinary picture is still
    // presented.
    return nullptr;
  }
  for (int y = 0; y < h; y++) std::memcpy(&s_hd_osd[size_t(y) * g], view.lines[y].overlay, size_t(g) * 4);
  s_hd_osd_w = g;
  s_hd_osd_h = h;
  s_hd_osd_active = true;
  return frame;
}

uint32_t *row_at(uint32_t *base, size_t pitch, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(base) + pitch * size_t(y));
}

// Rows of the presented size, the raster picture centred in them.
void geometry_copy(uint8_t *dst, size_t pitch) {
  const int pw = g_snes_width, ph = g_snes_height, rw = g_raster_width, rh = g_raster_height;
  // An early return leaves `dst` untouched and g_custom_frame false. The bounds on the presented
  // size are the ones PreparePpuFrame applies to the hook's answer.
  if (pw < 1 || pw > 2048 || rw < 1 || rw > 2048 || ph < 1 || ph > 512 || rh < 1 || rh > 512) return;
  if (pitch < size_t(pw) * 4) return;
  const uint8_t *src = reinterpret_cast<const uint8_t *>(s_my_pixels);
  const uint8_t *dst_end = dst + pitch * size_t(ph);
  // The clearing below would wipe the source if `dst` overlapped s_my_pixels, and memcpy does not
  // allow overlap either.
  if (dst < src + sizeof s_my_pixels && src < dst_end) return;
  const int w = pw < rw ? pw : rw, h = ph < rh ? ph : rh;
  const int dx = pw > rw ? (pw - rw) / 2 : 0, dy = ph > rh ? (ph - rh) / 2 : 0;
  const int sx = rw > pw ? (rw - pw) / 2 : 0, sy = rh > ph ? (rh - ph) / 2 : 0;
  for (int y = 0; y < ph; y++) std::memset(dst + pitch * size_t(y), 0, size_t(pw) * 4);
  for (int y = 0; y < h; y++)
    std::memcpy(dst + pitch * size_t(y + dy) + size_t(dx) * 4, s_my_pixels + size_t(y + sy) * rw + sx,
                size_t(w) * 4);
  g_custom_frame = true;
}

// The buffer is allocated once at its full size and reused, so g_frozen_frame keeps its address
// while g_frozen_w and g_frozen_h change. A picture that is empty or too large leaves the previous
// copy and its size in place.
void freeze(const uint32_t *pixels, int pitch, int w, int h) {
  if (w <= 0 || h <= 0 || size_t(w) * size_t(h) * 4 > kFrozenBytes) return;
  if (!g_frozen_frame) g_frozen_frame = static_cast<uint32_t *>(std::malloc(kFrozenBytes));
  if (!g_frozen_frame) return;
  CopyRows(g_frozen_frame, w * 4, pixels, pitch, w, h);
  g_frozen_w = w;
  g_frozen_h = h;
}

// The four-times frame: lines drawn as hi-res mode 7 come from the PPU's own
// buffer, every other line is the native line with each pixel repeated.
void expand_four_times(uint32_t *target, int pitch, int g, int h) {
  // `g` and `h` are the native size: native line y becomes target rows 4y to 4y + 3, and g * 16
  // bytes are 4g pixels of four bytes. The PPU's buffer keeps its fixed row length of kM7RowPixels
  // whatever g is.
  for (int y = 0; y < h; y++) {
    if (s_m7hd_pixels && g_ppu && g_ppu->hires_m7_lines[y]) {
      for (int k = 0; k < 4; k++)
        std::memcpy(row_at(target, size_t(pitch), 4 * y + k), s_m7hd_pixels + size_t(4 * y + k) * kM7RowPixels,
                    size_t(g) * 16);
      continue;
    }
    uint32_t *out = row_at(target, size_t(pitch), 4 * y);
    const uint32_t *in = s_hires_stage + size_t(y) * g;
    for (int x = 0; x < g; x++) out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = out[4 * x + 3] = in[x];
    for (int k = 1; k < 4; k++) std::memcpy(row_at(target, size_t(pitch), 4 * y + k), out, size_t(g) * 16);
  }
}

}  // namespace

uint32_t *HostFramePixels() { return s_my_pixels; }

// Scales by nearest neighbour: for a 10-row image drawn 20 rows high, row i = 7 reads source row
// 10 * 7 / 20 = 3. The int64_t products keep large sizes from overflowing before the division.
void HdOsdRect(const uint32_t *image, int iw, int ih, int x, int y, int w, int h, int frame_w, int frame_h) {
  if (w <= 0 || h <= 0 || !image || iw <= 0 || ih <= 0 || !s_hd_osd_active) return;
  // The rows belong to the HD frame; a larger frame is clipped to them.
  const int fw = frame_w < s_hd_osd_w ? frame_w : s_hd_osd_w, fh = frame_h < s_hd_osd_h ? frame_h : s_hd_osd_h;
  for (int i = 0; i < h; i++) {
    // Clipping is done per row and per pixel, so a rectangle may start at negative coordinates and
    // still sample the right part of the image.
    if (y + i < 0 || y + i >= fh) continue;
    const uint32_t *src_row = image + size_t(iw) * size_t(int64_t(ih) * i / h);
    uint32_t *dst_row = &s_hd_osd[size_t(y + i) * size_t(s_hd_osd_w)];
    for (int j = 0; j < w; j++) {
      if (x + j < 0 || x + j >= fw) continue;
      const uint32_t src = src_row[int64_t(j) * iw / w], dst = dst_row[x + j];
      const uint32_t a = src >> 24;
      // Straight-alpha source over a premultiplied result: 0x80FFFFFF over an empty pixel has a =
      // 128, so each channel becomes 255 * 128 / 255 = 128 and the stored pixel is 0x80808080. The
      // weights add up to 255, so no channel can spill into its neighbour.
      uint32_t out = (a + (dst >> 24) * (255 - a) / 255) << 24;
      for (int shift = 0; shift < 24; shift += 8)
        out |= ((((src >> shift) & 255) * a + ((dst >> shift) & 255) * (255 - a)) / 255) << shift;
      dst_row[x + j] = out;
    }
  }
}

int FrameResolutionFactor(int s, uint32_t frame_flags, bool shader_set, bool has_hires_m7_line, bool hd_fx_active,
                          bool geometry) {
  if (geometry) return 1;
  // Double-width frames never reach 4, so the four-times path only has to stage single-width lines
  // in s_hires_stage.
  if (s == 1 && (frame_flags & kPpuRenderHiresMode7) && !shader_set && (has_hires_m7_line || hd_fx_active)) return 4;
  return 1;
}

void PreparePpuFrame() {
  const GameHostDescriptor *d = game();
  int ow = 0, oh = 0;
  // A renderer that cannot report a size, or reports an empty one, gets the last good size, so the
  // game's hooks see stable values. Before the first good answer that is 0 x 0.
  if (!g_renderer_funcs.GetOutputSize || !g_renderer_funcs.GetOutputSize(&ow, &oh) || ow <= 0 || oh <= 0) {
    ow = g_last_drawable_width;
    oh = g_last_drawable_height;
  } else {
    g_last_drawable_width = ow;
    g_last_drawable_height = oh;
  }
  int w = d && d->base_width > 0 ? d->base_width : 256;
  int h = d && d->base_height > 0 ? d->base_height : 224;
  if (d && d->prepare_frame) d->prepare_frame(ow, oh, &w, &h);
  // Out-of-range sizes fall back to the default instead of being clamped: a widescreen width of
  // 900 becomes 256, not 800. The limits of 800 and 240 keep the raster inside s_my_pixels.
  if (w <= 0 || w > (widescreen() ? 800 : 2048)) w = 256;
  if (h < 1 || h > 240) h = 224;
  g_snes_width = w;
  g_snes_height = h;
  // Without widescreen support the raster stays 256 wide even if the hook asked for more; only the
  // presented width follows the hook.
  g_raster_width = widescreen() ? w : 256;
  g_raster_height = h;
  if (d && d->presentation_geometry) {
    int pw = w, ph = h;
    d->presentation_geometry(ow, oh, &pw, &ph);
    // Width and height are taken as a pair; if either is out of range, the presented size stays
    // equal to w x h.
    if (pw >= 1 && pw <= 2048 && ph >= 1 && ph <= 512) {
      g_snes_width = pw;
      g_snes_height = ph;
    }
  }
  // Extra columns on each side of the 256-pixel picture: a width of 400 gives (400 - 256) / 2 =
  // 72.
  g_ws_extra = widescreen() ? (w - 256) / 2 : 0;
  g_ws_active = g_ws_extra != 0;
  // Replaces just the sprite-limit bit in the lasting flags. The per-layer and hi-res mode-7 bits
  // go into s_frame_flags instead, so they are decided afresh for each frame.
  g_ppu_render_flags = (g_ppu_render_flags & ~kPpuRenderNoSpriteLimits) |
                       (g_config.no_sprite_limits ? kPpuRenderNoSpriteLimits : 0);
  s_frame_flags = g_ppu_render_flags | (g_ws_active ? kPpuRenderPerLayer : 0);
  if (!g_ppu) return;

  if (sizes_agree() && cpu_hires_mode7()) {
    if (!s_m7hd_pixels) s_m7hd_pixels = static_cast<uint32_t *>(std::calloc(kM7Cells, 4));
  }
  // Tests the pointer again because the allocation may have failed; the frame is then drawn
  // without the hi-res buffer, and the allocation is tried again next time.
  if (sizes_agree() && cpu_hires_mode7() && s_m7hd_pixels) {
    PpuSetHiresMode7Buffer(g_ppu, s_m7hd_pixels, kM7RowPixels);
    if (HdFx_Params()->bloom > 0 && !s_hd_emissive)
      s_hd_emissive = static_cast<uint32_t *>(std::calloc(kM7Cells, 4));
    // Kept apart from s_hd_emissive so that turning bloom off unbinds the map without freeing it,
    // and HdFx_Apply is not given a map the PPU did not get this frame.
    s_hd_emissive_bound = HdFx_Params()->bloom > 0 ? s_hd_emissive : nullptr;
    PpuSetHdEmissiveBuffer(g_ppu, s_hd_emissive_bound);
    s_frame_flags |= kPpuRenderHiresMode7;
  } else {
    PpuSetHiresMode7Buffer(g_ppu, nullptr, 0);
    PpuSetHdEmissiveBuffer(g_ppu, nullptr);
    s_hd_emissive_bound = nullptr;
  }
  // The pitch is the raster width, not 800, so rows lie packed in s_my_pixels. Everything that
  // reads the buffer later steps by g_raster_width for that reason.
  PpuBeginDrawing(g_ppu, s_my_pixels, uint32_t(g_raster_width) * 4, s_frame_flags);
  PpuSetExtraSpace(g_ppu, uint16_t(g_ws_extra));
  // A game that draws its own scene view and has no hires_compose never has its double-width lines
  // composed, so it needs no surface. RtlDrawPpuFrame, ComposeStateThumbnail and
  // DrawPpuFrameWithPerf repeat this condition, and all four have to agree.
  const bool keep_hires = !(d && d->draw_scene_view && !d->hires_compose);
  PpuBindHiresSurface(g_ppu, keep_hires ? s_hires_pixels : nullptr, widescreen() ? uint32_t(w) * 4 : 1024);

  // Captures only when DrawPpuFrameWithPerf could hand the frame over: it tests the same
  // output_method value. When the condition stops holding, the capture is unbound but kept for
  // later use.
  if (sizes_agree() && g_config.mode7_enabled && !(d && d->hd_frame_provider) && g_config.output_method == 2 &&
      !kestrune_opengl_hd_fallback()) {
    if (!s_hd_capture) s_hd_capture = SnesHdCaptureCreate();
    if (s_hd_capture) {
      SnesHdCaptureSetSampling(s_hd_capture, g_config.mode7_supersample);
      SnesHdCaptureBind(s_hd_capture, g_ppu, uint32_t(h));
    }
  } else if (s_hd_capture) {
    SnesHdCaptureBind(s_hd_capture, nullptr, 0);
  }
}

void CaptureSimulationFrame(uint32_t frame) {
  const GameHostDescriptor *d = game();
  // Has to run before the hooks and the drawing, since it sets the sizes they work with and binds
  // the buffers they fill.
  PreparePpuFrame();
  if (d && d->begin_sim_frame) d->begin_sim_frame(frame);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (d && d->end_sim_frame) d->end_sim_frame(s_my_pixels, frame);
  if (d && d->sim_frame_done) d->sim_frame_done(s_my_pixels, frame);
}

int ComposeHiresFrame(uint8_t *dst, size_t pitch) {
  const GameHostDescriptor *d = game();
  const int width = widescreen() ? g_snes_width : 256, e = g_snes_height;
  const uint64_t hires_pitch = widescreen() ? uint64_t(g_snes_width) * 4 : 1024;
  bool flags[240] = {};
  for (int y = 0; y < 240; y++) flags[y] = g_ppu && PpuHiresLine(g_ppu, (y + 1) % 240);
  if (d && d->hires_compose) {
    const HiresComposeContext ctx = {s_my_pixels, s_hires_pixels, flags, uint64_t(g_raster_width) * 4,
                                     hires_pitch, width, e};
    // A game hook that returns 0 declines the frame, and the general composition below takes over.
    if (d->hires_compose(reinterpret_cast<uint32_t *>(dst), pitch, &ctx, g_snes_width, e, g_present_alpha))
      return 1;
  }
  // The general version takes the pitch as an int, so a value that would not survive the
  // conversion is refused.
  if (pitch > size_t(INT32_MAX)) return 0;
  return ComposeHiresFrame(reinterpret_cast<uint32_t *>(dst), int(pitch), s_my_pixels, g_raster_width * 4,
                           s_hires_pixels, int(hires_pitch), flags, g_snes_width, width, e);
}

// Tries the sources in a fixed order: double-width composition, the game's scene view, the
// geometry copy, then the bare raster. The caller sets g_present_horizontal_scale beforehand; at
// 2, `dst` needs eight bytes for each presented pixel of a row.
void RtlDrawPpuFrame(uint8_t *dst, size_t pitch) {
  if (!dst) return;
  const GameHostDescriptor *d = game();
  g_custom_frame = false;
  if (g_present_horizontal_scale == 2 && g_ppu && PpuHiresFrame(g_ppu) &&
      (!(d && d->draw_scene_view) || d->hires_compose)) {
    if (!ComposeHiresFrame(dst, pitch)) Die("Invalid hi-res frame surface");
    g_custom_frame = d && d->hires_compose;
    return;
  }
  if (d && d->draw_scene_view &&
      d->draw_scene_view(reinterpret_cast<uint32_t *>(dst), int(pitch), s_my_pixels, g_snes_width, g_snes_height, 0)) {
    g_custom_frame = true;
    return;
  }
  if (geometry_differs()) {
    geometry_copy(dst, pitch);
    return;
  }
  // The raster picture as it is (rows of the raster width).
  const int w = g_snes_width < g_raster_width ? g_snes_width : g_raster_width;
  const int h = g_snes_height < 240 ? g_snes_height : 240;
  for (int y = 0; y < h; y++)
    std::memcpy(dst + pitch * size_t(y), s_my_pixels + size_t(y) * g_raster_width, size_t(w) * 4);
}

// Looks at the PPU directly and not at g_present_horizontal_scale, so it does not depend on an
// earlier presentation pass. `w` and `h` are written only on success.
int ComposeStateThumbnail(uint32_t *out, size_t capacity, int *w, int *h) {
  const GameHostDescriptor *d = game();
  const int pw = g_snes_width, ph = g_snes_height;
  if (!out || pw <= 0 || ph <= 0 || capacity < size_t(pw) * size_t(ph)) return 0;
  if (g_ppu && PpuHiresFrame(g_ppu) && (!(d && d->draw_scene_view) || d->hires_compose)) {
    static std::vector<uint32_t> preview;
    if (preview.size() < size_t(2) * pw * ph) preview.resize(size_t(2) * pw * ph);
    if (!ComposeHiresFrame(reinterpret_cast<uint8_t *>(preview.data()), size_t(pw) * 8)) return 0;
    for (int y = 0; y < ph; y++)
      for (int x = 0; x < pw; x++) {
        const uint32_t a = preview[size_t(y) * 2 * pw + 2 * x], b = preview[size_t(y) * 2 * pw + 2 * x + 1];
        // Averages all three colour channels at once without carries: halves are added, and the
        // last term restores the one lost when both low bits are set. For 0xFF and 0x01 that is
        // 127 + 0 + 1 = 128. The top byte of the result is 0.
        out[size_t(y) * pw + x] = ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F) + (a & b & 0x010101);
      }
  } else if (!(d && d->draw_scene_view && d->draw_scene_view(out, pw * 4, s_my_pixels, pw, ph, 1))) {
    return 0;
  }
  *w = pw;
  *h = ph;
  return 1;
}

void DrawPpuFrameWithPerf() {
  const GameHostDescriptor *d = game();
  if (!g_renderer_funcs.BeginDraw) return;
  const int s = g_ppu && PpuHiresFrame(g_ppu) && (!(d && d->draw_scene_view) || d->hires_compose) ? 2 : 1;
  // Set before any drawing because RtlDrawPpuFrame reads it to choose the double-width path.
  g_present_horizontal_scale = s;
  const int g = g_snes_width, h = g_snes_height, w = s * g;

  // The live canvas beside or under the picture.
  if (g_config.lumerai_layout > 0 && d && d->lumerai_live) {
    uint32_t *canvas = nullptr;
    int cw = 0, ch = 0;
    if (d->lumerai_live(&canvas, &cw, &ch) && canvas) {
      uint32_t *live_stage = PresentStage(size_t(g) * size_t(h));
      RtlDrawPpuFrame(reinterpret_cast<uint8_t *>(live_stage), size_t(g) * 4);
      // A finished live layout ends the pass here, without blending, frozen copy or recording. If
      // the layout cannot be used, the ordinary pass below draws the picture again.
      if (PresentLiveLayout(g_config.lumerai_layout, live_stage, g, h, canvas, cw, ch)) return;
    }
  }

  const int f = FrameResolutionFactor(s, s_frame_flags, g_config.shader != nullptr,
                                      g_ppu && PpuFrameHasHiresMode7(g_ppu, h), HdFx_Active(), geometry_differs());
  g_present_square_pixels = 0;
  const int fw = f * w, fh = f * h;
  uint32_t *surface = nullptr;
  int surface_pitch = 0;
  g_renderer_funcs.BeginDraw(fw, fh, &surface, &surface_pitch);
  if (!surface) {
    // EndDraw is called even when no surface came back, so each BeginDraw keeps its partner.
    g_renderer_funcs.EndDraw();
    return;
  }
  const size_t bytes = size_t(fw) * size_t(fh) * 4;
  const bool blend = PresentBlendApplies(bytes);
  uint32_t *target = surface;
  int pitch = surface_pitch;
  // A 400 x 224 picture at f = 4 is 1600 x 896, or 5,734,400 bytes: over the ordinary stage limit,
  // so without blending or a geometry hook it is drawn straight into the surface. At f = 1 it goes
  // through the stage.
  if (PresentUsesStage(bytes, blend, d && d->presentation_geometry)) {
    target = PresentStage(size_t(fw) * size_t(fh));
    pitch = fw * 4;
  }
  if (f == 4) {
    RtlDrawPpuFrame(reinterpret_cast<uint8_t *>(s_hires_stage), size_t(g) * 4);
    // Comes before expand_four_times, which reads the PPU's four-times buffer.
    PpuHiresFlush();
    ComposeOsd(s_hires_stage, g * 4, g, h, 2, s);
    expand_four_times(target, pitch, g, h);
  } else {
    RtlDrawPpuFrame(reinterpret_cast<uint8_t *>(target), size_t(pitch));
  }
  // The effects take their pitch in pixels, hence pitch / 4. The emissive map has the four-times
  // layout and would not line up with a frame at f = 1.
  if (!geometry_differs() && HdFx_Active())
    HdFx_Apply(target, fw, fh, pitch / 4, f == 4 ? s_hd_emissive_bound : nullptr, int(kM7RowPixels));
  if (blend) PresentBlend(target, pitch, fw, fh);
  // At f = 4 the native-size stage is frozen, without the effects and blending applied to the
  // target. At f = 1 the target is frozen with both, before the overlay is drawn on it.
  if (f == 4) freeze(s_hires_stage, g * 4, g, h);
  else freeze(target, pitch, w, h);
  // Must come before ComposeOsd: it copies the overlay rows and sets s_hd_osd_active, without
  // which HdOsdRect draws nothing.
  const SnesHdFrame *hd = s == 1 ? hd_frame_for(g, h) : nullptr;
  if (!HeadlessCapture_Enabled()) ComposeOsd(target, pitch, fw, fh, 2, s, HdOsdRect);
  if (hd && s_hd_osd_active && g_config.output_method == 2) kestrune_opengl_set_hd(hd, s_hd_osd.data(), g * 4);
  s_hd_osd_active = false;
  // The counter is one past the frame being shown; the test keeps 0 from wrapping to the largest
  // value.
  const uint32_t dumped = snes_frame_counter ? snes_frame_counter - 1 : 0;
  FrameDump_Present(dumped, target, pitch, fw, fh);
  FrameDump_Ppu(dumped, g_ppu);
  PresentRecord(target, pitch, fw, fh);
  // Dumps and recordings above read `target`, and the surface receives the finished rows last.
  if (target != surface) CopyRows(surface, surface_pitch, target, pitch, fw, fh);
  g_renderer_funcs.EndDraw();
}

void FrameDrawHdCaptureReset() {
  if (s_hd_capture) SnesHdCaptureReset(s_hd_capture);
}

// Clears the PPU's pointers into this file's buffers but frees nothing; the next PreparePpuFrame
// binds them again.
void FrameDrawUnbind() {
  if (!g_ppu) return;
  PpuSetHiresMode7Buffer(g_ppu, nullptr, 0);
  PpuSetHdEmissiveBuffer(g_ppu, nullptr);
  PpuBindHiresSurface(g_ppu, nullptr, 0);
  PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  if (s_hd_capture) SnesHdCaptureBind(s_hd_capture, nullptr, 0);
}
