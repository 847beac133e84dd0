// The game's host descriptor and its hooks. Most hooks only sequence calls
// into the world renderer, the enhancements and the text layer in the order
// the host's frame expects.
#include "game/entry/game_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/enhance/enhance_services.h"
#include "game/text/text_services.h"
#include "game/world/world_gate.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/ovl/osd.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/services/state/host_state.h"
#include "platform/posix/platform.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/hd/snes_hd_frame.h"
#include "video/gl/gl_services.h"

const GameHostDescriptor kGameHost = [] {
  GameHostDescriptor d{};
  d.display_name = "Orvandel Usa";
  d.window_title = "Orvandel Lumerai - Drevik Zazuro";
  d.region_label = "USA";
  d.default_rom_name = "rom.sfc";
  // The supported dump's digests come from the stock gate's one seam: the
  // shipped build knows none ("", no identity expected), a test program
  // names its ROM's. Every answer is a literal, so asking here, during
  // static initialisation, is safe whatever order the files start in.
  d.rom_sha256_hex = QelWorldStockSha256();
  d.rom_crc32_hex = QelWorldStockCrc32();
  d.game_slug = "orvandelusa-usa";
  d.build_version = "0.3.0";
  d.sram_path = "saves/save.srm";
  d.game_info = &kGameInfo;
  d.pad_seats = 1;
  d.launcher_flag_a = 1;
  d.widescreen_capable = 1;
  d.offer_shader_choice = 1;
  d.install_settings = QelSettingsInstall;
  d.reset_view = QelResetSceneView;
  d.before_frame = QelBeforeRunFrame;
  d.after_frame = QelAfterRunFrame;
  d.prepare_frame = QelPrepareFrame;
  d.begin_sim_frame = QelBeginSimFrame;
  d.end_sim_frame = QelEndSimFrame;
  d.draw_scene_view = QelDrawSceneView;
  d.lumerai_open = QelLumeraiOpen;
  d.lumerai_input = QelLumeraiInput;
  d.lumerai_nav = QelLumeraiNav;
  d.lumerai_key = QelLumeraiKey;
  d.lumerai_pointer = QelLumeraiPointer;
  d.lumerai_image = QelLumeraiImage;
  d.lumerai_live = QelLumeraiLive;
  d.fit_viewport = QelViewport;
  d.game_shutdown = QelShutdown;
  d.presentation_geometry = QelPresentationGeometry;
  return d;
}();

namespace {
QelSceneView s_scene_view;
bool s_scene_view_ready;
SnesHdFrame *s_map_hd;
int s_map_gpu;
bool s_radar_keys_prev, s_lang_keys_prev;
bool s_i18n_started;
uint32_t s_mark_seen;
int s_mark_frames_left;

void scene_view_once() {
  if (s_scene_view_ready) return;
  s_scene_view_ready = true;
  QelSceneViewInit(&s_scene_view, switch_text(SwitchId::QelSceneViewPreview));
  if (s_scene_view.enabled)
    std::fprintf(stderr, "[qel_scene_view] finite preview enabled; cap=%d, no interpolation\n", 448);
}

bool ctrl_down() { return host_key_down(kHostKeyLeftCtrl) || host_key_down(kHostKeyRightCtrl); }

// The kit's canvas is as wide as its row stride, in pixels; the output's
// pitch is in bytes.
void draw_centred(uint32_t *out, int pitch, int width, int height, int y, const char *text) {
  int x = (width - snes_ovl_text_len(text) * 8) / 2;
  snes_ovl_draw_text(out, pitch / 4, height, x + 1, y + 1, text, 0xFF34270Du, 1);
  snes_ovl_draw_text(out, pitch / 4, height, x, y, text, 0xFFF2DDA4u, 1);
}

void clear_toast_under_layer(int width, int height);
SnesHdFrame *build_map_hd(const uint32_t *out, int pitch, int width, int height);

// The wide picture is presented only when the renderer is on and the loaded
// ROM passed its stock gate. Any other run presents exactly as a run with the
// renderer off, so a ROM the renderer cannot redraw never shows a native
// picture shrunk into a wide frame.
bool wide_view_shown() { return QelWorldEnabled() && QelWorldStockVerified(); }
}  // namespace

SnesHdFrame *QelWorldHdFrame() { return s_map_hd; }
int QelMapGpuSamples() { return s_map_gpu; }
void QelSetMapGpuSamples(int samples) { s_map_gpu = samples; }

void QelResetSceneView() {
  QelWorldReset();
  QelAchievementAuditInvalidate();
  QelMapHostReset();
  scene_view_once();
  QelSceneViewReset(&s_scene_view);
  QelWidescreenSetPreviewCenteredHud(0);
}

void QelBeforeRunFrame() {
  if (!RtlSpeculativeFrame()) {
    bool radar = ctrl_down() && host_key_down('M');
    if (radar && !s_radar_keys_prev) QelMapHostRadarToggle();
    s_radar_keys_prev = radar;
  }
  if (!s_i18n_started) {
    s_i18n_started = true;
    QelI18nInit();
  }
  bool lang = ctrl_down() && host_key_down('L');
  if (lang && !s_lang_keys_prev) {
    const char *name = QelI18nCycle();
    char msg[96];
    std::snprintf(msg, sizeof msg, "Language: %s", name ? name : "");
    snes_osd_push(msg, 2000);
  }
  s_lang_keys_prev = lang;
  QelI18nFrame();
  QelWidescreenBeforeFrame();
}

void QelAfterRunFrame(const HostFrameReport *report) {
  const uint32_t n = report ? report->frame : 0;
  QelAchievementAuditFrame(n);
  QelAchievementUiFrame(n, platform_monotonic_ms(), QelLumeraiAchievementQuiet() && !QelWalkableWorldActive());
  QelMapHostFrame(QelWorldStockVerified() && !QelRandomizerActive(), kGameHost.rom_sha256_hex);
  QelLumeraiAfterFrame();
}

void QelPrepareFrame(int avail_w, int avail_h, int *out_w, int *out_h) {
  if (wide_view_shown()) {
    if (out_w) *out_w = 256;
    if (out_h) *out_h = 224;
    QelWidescreenSetPreviewCenteredHud(0);
    return;
  }
  scene_view_once();
  if (!s_scene_view.enabled) {
    if (g_host_view.widescreen && out_w) *out_w = 342;
    return;
  }
  static uint64_t s_last_generation = ~0ull;
  QelSceneSource src{};
  QelScenePrepareResult res{};
  // A scene the preview cannot widen still gets a prepared native-width
  // view: the source's level, not the read's result, decides the width.
  QelSceneViewReadSource(g_ram, 131072, g_ppu, QelRandomizerActive(), &src);
  if (QelSceneViewPrepare(&s_scene_view, &src, avail_w, avail_h, g_host_view.display_aspect, g_host_view.widescreen,
                          &res)) {
    if (out_w) *out_w = res.width;
    if (out_h) *out_h = res.height;
    QelWidescreenSetPreviewCenteredHud(res.centred_hud);
    if (s_scene_view.generation != s_last_generation) {
      s_last_generation = s_scene_view.generation;
      std::fprintf(stderr, "[qel_scene_view] generation=%llu scene=%04X gate=%d width=%d drawable=%dx%d\n",
                   (unsigned long long)s_scene_view.generation, src.scene_id, src.support, res.width, avail_w, avail_h);
    }
  } else {
    if (out_w) *out_w = 256;
    if (out_h) *out_h = 224;
    QelWidescreenSetPreviewCenteredHud(0);
  }
}

void QelBeginSimFrame(uint32_t) {
  QelSceneViewBeginFrame(&s_scene_view);
  QelWidescreenBeginFrame();
}

void QelEndSimFrame(const uint32_t *pixels, uint32_t frame) {
  QelLumeraiGrabMenu();
  QelInventoryOverlay();
  if (!wide_view_shown()) QelSparkleNative();
  if (pixels) QelSceneViewEndFrame(&s_scene_view, frame);
}

int QelDrawSceneView(uint32_t *out, int pitch, const uint32_t *picture, int width, int height, int pass) {
  // The GPU may hold last presentation's frame only until this one starts.
  SnesHdFrameDestroy(s_map_hd);
  s_map_hd = nullptr;
  int drawn = wide_view_shown() ? QelWorldDraw(out, pitch, picture, width, height, pass)
                                : QelSceneViewDraw(&s_scene_view, out, pitch, picture, width, height, pass);
  if (!drawn) return 0;
  QelMapHostDrawRadar(out, pitch, width, height);
  QelAchievementUiToast(out, pitch, width, height);

  if (g_kestrune_diag_mark != s_mark_seen) {
    s_mark_seen = g_kestrune_diag_mark;
    s_mark_frames_left = 120;
  }
  if (s_mark_frames_left > 0) {
    s_mark_frames_left--;
    draw_centred(out, pitch, width, height, height - 22, "MARKED");
  }

  clear_toast_under_layer(width, height);

  if (QelWalkableWorldActive()) {
    if (QelWalkableWorldEnhanced()) {
      QelWalkableWorldDrawOverlay(out, pitch, width, height);
    } else {
      const char *location = QelWalkableWorldLocation();
      char direction[64] = {0};
      const char *label = location;
      if (!label && QelWalkableWorldDirection(direction, sizeof direction)) label = direction;
      if (label) draw_centred(out, pitch, width, height, height / 2 - 46, label);
      draw_centred(out, pitch, width, height, height - 22,
                   location ? "B (SNES): Enter" : "Up/Down: Walk  Left/Right: Turn");
    }
  }
  if (wide_view_shown()) s_map_hd = build_map_hd(out, pitch, width, height);
  return drawn;
}

namespace {
// One output line of the GPU map: the composed row as its native pixels,
// and on a mode-7 row the plane's transform, so the GPU resamples the plane
// wherever the composed pixel is the plane's own and keeps the rest (HUD,
// sprites, the sky) as drawn. False abandons the frame.
bool fill_map_line(SnesHdFrame *frame, int n, const uint32_t *row, int width, const QelWorldHdLine &q,
                   const uint16_t *(&vram_seen)[kQelWorldEpochs], int (&index_seen)[kQelWorldEpochs], int &seen) {
  SnesHdLine &l = frame->lines[n];
  std::memset(&l, 0, sizeof l);
  for (int x = 0; x < width; x++) l.native[x] = row[x] & 0xFFFFFFu;
  l.kind = kSnesHdLineNative;
  l.brightness = 15;
  if (q.valid) {
    if (!q.vram || !q.cgram) return false;
    int picture = -1;
    for (int i = 0; i < seen; i++)
      if (vram_seen[i] == q.vram) picture = index_seen[i];
    if (picture < 0) {
      picture = SnesHdFrameAddPicture(frame, q.vram);
      if (picture < 0) return false;
      // Past the table every line pays a hash; the frame's store still
      // holds each picture once.
      if (seen < kQelWorldEpochs) {
        vram_seen[seen] = q.vram;
        index_seen[seen++] = picture;
      }
    }
    l.kind = kSnesHdLineAffine;
    l.picture = uint16_t(picture);
    l.m7sel = q.m7sel;
    l.brightness = q.brightness;
    l.cgwsel = q.cgwsel;
    l.cgadsub = q.cgadsub;
    l.fixed_color = q.coldata;
    std::memcpy(l.palette, q.cgram, sizeof l.palette);
    const int margin = (width - 256) / 2;
    l.x_offset = int16_t(-margin);
    l.area_start = int16_t(-margin);
    l.area_end = int16_t(width - margin);
    const double affine[8] = {q.start[0],       q.start[1],       q.step[0],      q.step[1],
                              q.start_delta[0], q.start_delta[1], q.step_delta[0], q.step_delta[1]};
    std::memcpy(l.affine, affine, sizeof l.affine);
    // The query names no tilemap: the GPU samples the picture's own plane.
    for (int x = 0; x < width; x++) {
      l.layer_mask[x] = kSnesHdMaskBg1Main;
      l.native_flags[x] = !q.picture_row || ((q.picture_row[x] ^ row[x]) & 0xFFFFFFu) != 0;
    }
    if (q.haze >= 2) {
      const uint32_t alpha = uint32_t(q.haze) * 255u / 256u;
      for (int x = 0; x < width; x++) l.overlay[x] = alpha << 24 | QelWorldHdHaze(x, q.brightness);
    }
  }
  return SnesHdFrameSetLine(frame, uint32_t(n), &l);
}

// The HD frame of this presentation for the GPU map, or null when there is
// none to give: too large, no GPU map, or a line the renderer cannot name.
SnesHdFrame *build_map_hd(const uint32_t *out, int pitch, int width, int height) {
  if (!out || width > int(kSnesHdMaxWidth) || height > int(kSnesHdMaxLines) || s_map_gpu == 0) return nullptr;
  if (width <= 0 || height <= 0 || pitch < width * 4) return nullptr;
  QelWorldHdLine q;
  if (!QelWorldHdQuery(0, width, height, &q)) return nullptr;
  SnesHdFrame *frame = SnesHdFrameCreate(uint32_t(width), uint32_t(height));
  if (!frame) return nullptr;
  bool ok = q.level > 0 && SnesHdFrameSetSampling(frame, uint32_t(q.level));
  const uint16_t *vram_seen[kQelWorldEpochs];
  int index_seen[kQelWorldEpochs];
  int seen = 0;
  for (int n = 0; ok && n < height; n++) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(out) + size_t(n) * pitch);
    ok = QelWorldHdQuery(n, width, height, &q) && fill_map_line(frame, n, row, width, q, vram_seen, index_seen, seen);
  }
  if (ok) ok = SnesHdFrameSeal(frame);
  if (ok) return frame;
  SnesHdFrameDestroy(frame);
  return nullptr;
}

void clear_toast_under_layer(int, int) {
  // Overlay frame layers are posted by the HUD of the host's overlay kit; until
  // a layer exists there is nothing that could cover the toast.
  static int s_below = -1;
  if (s_below < 0) s_below = switch_on(SwitchId::QelToastBelowStatus) ? 1 : 0;
}
}  // namespace

void SnesDisplayAspect_FitViewport(GameViewportRect *out, double aspect, int width, int height) {
  if (!out) return;
  *out = GameViewportRect{};
  if (!(aspect > 0) || width <= 0 || height <= 0) return;
  int w, h;
  if (double(width) / double(height) > aspect) {
    h = height;
    w = int(height * aspect + 0.5);
  } else {
    w = width;
    h = int(width / aspect + 0.5);
  }
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  out->x = (width - w) / 2;
  out->y = (height - h) / 2;
  out->w = w;
  out->h = h;
}

void QelViewport(int pic_w, int pic_h, int win_w, int win_h, GameViewportRect *out) {
  if (!out || pic_w <= 0 || pic_h <= 0) return;
  double pixel_aspect = 1.0;
  if (!wide_view_shown()) {
    int setting = g_host_view.display_aspect > 2 ? 0 : g_host_view.display_aspect;
    static const double kPixelAspect[3] = {7.0 / 6.0, 1.0, 7.0 / 8.0};
    pixel_aspect = kPixelAspect[setting < 0 ? 0 : setting];
  }
  SnesDisplayAspect_FitViewport(out, pixel_aspect * pic_w / pic_h, win_w, win_h);
}

void QelPresentationGeometry(int win_w, int win_h, int *out_w, int *out_h) {
  // Without the wide view the host keeps the size it proposed.
  if (!wide_view_shown() || !out_w || !out_h) return;
  QelWorldGeometry(win_w, win_h, out_w, out_h);
  const int setting = int(switch_int(SwitchId::QelWorldMapGpu));
  static bool s_refused;
  if (kestrune_opengl_hd_refused()) s_refused = true;
  int n = 0;
  int w = *out_w, h = *out_h;
  if (w > 1024 || h > 512 || w <= 0 || h <= 0 || win_w <= 0 || win_h <= 0 || setting == 0 || s_refused) {
    n = 0;
  } else if (g_host_view.renderer_opengl && !g_host_view.shader_preset_set && !g_host_view.linear_filter &&
             !g_host_view.frame_blend && !g_host_view.overlay_layout_set && QelWalkableWorldEnhanced()) {
    GameViewportRect fit;
    SnesDisplayAspect_FitViewport(&fit, double(w) / double(h), win_w, win_h);
    if (fit.w > 0 && fit.h > 0 && w * g_host_view.mode7_scale >= fit.w) {
      n = setting < 0 ? 2 : setting;
      auto cost = [&](int k) {
        return (uint64_t(k) * k + 1) * (uint64_t(fit.w) * fit.h * 4) + uint64_t(k) * fit.h * (uint64_t(w) + 1) * 16;
      };
      while (n > 1 && cost(n) > 134217728ull) n--;
    }
  }
  s_map_gpu = n;
  QelWorldSetMapGpu(n);
}

void QelShutdown() {
  QelAchievementUiShutdown();
  QelMapHostShutdown();
}
