/*
 * Feeds keys, pad words, mouse and fingers to the game's overlay hooks, and maps window positions
 * onto the shown picture by undoing its centred placement. The frozen loop pumps events, passes
 * navigation bits, asks the game for its image and presents it until the open flag, the running
 * flag or a quit ends it. The live path has no loop: LiveLumeraiStick handles one pass per call
 * and remembers the stick click between calls. Both share the state behind O(). Pointer mapping
 * needs OverlaySetWindow first, since without window sizes it reports a miss.
 */
#include "host/modal/overlay_screen.h"

#include <algorithm>
#include <cmath>

#include "host/config/config.h"
#include "host/loop/main_loop.h"
#include "host/modal/modal.h"
#include "host/selftest/pad_selftest.h"
#include "host/services/state/host_state.h"
#include "host/video/sdl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/switches/host_getenv.h"

const uint32_t *g_live_px;
int g_live_buf_w, g_live_buf_h;
int g_live_lw, g_live_lh;
int g_live_rect[4];
int g_live_rot;

namespace {

struct OverlayState {
  OverlayWindow window{};
  bool button_held = false;
  int last_px = 0, last_py = 0;
  bool script_read = false;
  const char *script = nullptr;
  uint32_t script_pass = 0;
  bool r3_down = false, r3_used = false;
};
OverlayState &O() {
  static OverlayState s;
  return s;
}

// The outputs are zeroed before the early return because OverlayFinger uses them without checking
// the result. True means all four are positive, which the callers' divisions by ww and wh rely on.
bool sizes(int *ow, int *oh, int *ww, int *wh) {
  const OverlayWindow &w = O().window;
  *ow = *oh = *ww = *wh = 0;
  if (!w.output_size || !w.window_size || !w.output_size(ow, oh)) return false;
  w.window_size(ww, wh);
  return *ow > 0 && *oh > 0 && *ww > 0 && *wh > 0;
}

// The centred destination of a surface scaled by s in the output, snapped to
// fill the output when less than one source pixel is left over.
void place(int ow, int oh, double u, int e, int d, int *ox, int *oy, int *l, int *h) {
  const double s = std::min(ow / u, double(oh) / e);
  *l = int(u * s + 0.5);
  *h = int(s * e + 0.5);
  const int left = ow - *l;
  // With ow 1920 and d 512 one source pixel rounds up to 4 output pixels, so a gap of 1 to 4
  // widens l to 1920.
  if (left > 0 && left <= int(std::ceil(double(ow) / d))) *l = ow;
  const int r = oh - *h;
  if (r <= 0 || r > int(std::ceil(double(oh) / e))) {
    *oy = r / 2;
  } else {
    *h = oh;
    *oy = 0;
  }
  *ox = (ow - *l) / 2;
}

void pointer(int x, int y, int down) {
  if (g_game && g_game->lumerai_pointer) g_game->lumerai_pointer(x, y, down);
}

}  // namespace

void OverlaySetWindow(const OverlayWindow *window) { O().window = window ? *window : OverlayWindow{}; }

void overlay_screen_reset_module() {
  const OverlayWindow window = O().window;
  O() = OverlayState{};
  O().window = window;
}

int PointerToPanel(float x, float y, int *px, int *py) {
  int ow, oh, ww, wh;
  const int d = g_panel_draw_w, e = g_panel_draw_h;
  if (!sizes(&ow, &oh, &ww, &wh) || d <= 0) return 0;
  int ox = 0, oy = 0, l = ow, h = oh;
  if (e > 0 && !g_config.ignore_aspect_ratio) {
    static const int kNum[3] = {7, 1, 7}, kDen[3] = {6, 1, 8};
    const int a = g_config.display_aspect <= 2 ? g_config.display_aspect : 0;
    // With a 1920 x 1080 output, a 512 x 448 surface and aspect 0, the width counts as 597.3 and
    // the scale is 2.41, so l is 1440 and ox is 240. In a window of the same size, x 960 then maps
    // to surface column 256.
    place(ow, oh, double(kNum[a]) / kDen[a] * d, e, d, &ox, &oy, &l, &h);
  }
  const int cx = int(float(d) * (x * float(ow) / float(ww) - float(ox)) / float(l)) - g_panel_rect[0];
  const int cy = int(float(e) * (y * float(oh) / float(wh) - float(oy)) / float(h)) - g_panel_rect[1];
  if (px) *px = cx;
  if (py) *py = cy;
  return cx >= 0 && cx < g_panel_rect[2] && cy >= 0 && cy < g_panel_rect[3];
}

int PointerToLive(float x, float y, int *lx, int *ly) {
  int ow, oh, ww, wh;
  const int bw = g_live_buf_w, bh = g_live_buf_h;
  if (!g_live_px || bw <= 0 || !sizes(&ow, &oh, &ww, &wh)) return 0;
  int ox = 0, oy = 0, l = ow, h = oh;
  if (bh > 0 && g_present_square_pixels != 2) place(ow, oh, bw, bh, bw, &ox, &oy, &l, &h);
  const int sx = int(float(bw) * (x * float(ow) / float(ww) - float(ox)) / float(l));
  const int sy = int(float(bh) * (y * float(oh) / float(wh) - float(oy)) / float(h));
  int px = sx, py = sy;
  // Undoes the quarter turn by swapping the axes: with rotation 1 and g_live_lh 448, sx 0 lands on
  // layout row 447.
  if (g_live_rot == 1) px = sy, py = g_live_lh - 1 - sx;
  if (g_live_rot == -1) px = g_live_lw - 1 - sy, py = sx;
  const int cx = px - g_live_rect[0], cy = py - g_live_rect[1];
  if (cx < 0 || cy < 0 || cx >= g_live_rect[2] || cy >= g_live_rect[3]) return 0;
  // Hits are given in doubled canvas units, so column 10 gives 20. On a miss lx and ly stay
  // untouched, unlike in PointerToPanel.
  if (lx) *lx = 2 * cx;
  if (ly) *ly = 2 * cy;
  return 1;
}

void OverlayKeyDown(uint32_t key, int repeat) {
  if (g_game && g_game->lumerai_key) g_game->lumerai_key(key, repeat);
}

// PointerToPanel fills last_px and last_py even on a miss, so a release off the panel still
// reaches the game. A press off the panel sends nothing but sets button_held, so dragging onto the
// panel starts the contact there.
void OverlayMouseButton(float x, float y, bool down) {
  OverlayState &o = O();
  const int hit = PointerToPanel(x, y, &o.last_px, &o.last_py);
  if (down) {
    o.button_held = true;
    if (hit) pointer(o.last_px, o.last_py, 1);
  } else {
    pointer(o.last_px, o.last_py, 0);
    o.button_held = false;
  }
}

void OverlayMouseMotion(float x, float y) {
  OverlayState &o = O();
  if (!o.button_held) return;
  if (PointerToPanel(x, y, &o.last_px, &o.last_py)) pointer(o.last_px, o.last_py, 1);
}

void OverlayFinger(float nx, float ny, bool up) {
  int ow, oh, ww, wh;
  sizes(&ow, &oh, &ww, &wh);
  int px = 0, py = 0;
  const int hit = PointerToPanel(nx * float(ww), ny * float(wh), &px, &py);
  // A lift is sent even off the panel, so a touch that slid away still ends for the game.
  if (hit || up) pointer(px, py, up ? 0 : 1);
}

void RunLumeraiLoop(bool *running) {
  OverlayState &o = O();
  ModalFreeze("lumerai OPEN - guest frozen");
  if (!o.script_read) {
    // Read once until the module is reset. The cursor lives in the shared state, so reopening the
    // screen goes on from where the script stopped.
    o.script_read = true;
    o.script = HostGetenv("LUMERAI_SCRIPT");
  }
  const ModalHost *host = ModalGetHost();
  for (int pass = 0; g_lumerai_open && *running && !g_quit_requested; pass++) {
    LumeraiSelftestPadPass(pass, running);
    if (!*running) break;
    if (host->pump_overlay) host->pump_overlay(running);
    if (g_game && g_game->lumerai_nav) {
      const uint32_t bits = ScriptStep(&o.script, &o.script_pass, true);
      const uint32_t pad = host->pad_word ? host->pad_word() : 0;
      g_game->lumerai_nav(pad | bits, host->now_ms ? host->now_ms() : 0);
    }
    uint32_t *px = nullptr;
    int w = 0, h = 0;
    // A missing image is how the game closes the screen; nothing more is presented after that.
    if (!g_game || !g_game->lumerai_image || !g_game->lumerai_image(&px, &w, &h)) g_lumerai_open = false;
    if (g_lumerai_open) {
      PresentFrozenWithOverlay();
      if (host->sleep_ms) host->sleep_ms(8);
    }
  }
  g_lumerai_open = false;
  ModalThaw("lumerai CLOSED");
}

void LiveLumeraiStick() {
  OverlayState &o = O();
  if (!g_live_px || !g_game || !g_game->lumerai_nav) {
    // Forgetting the click here keeps a release made without a live canvas from counting later.
    o.r3_down = o.r3_used = false;
    return;
  }
  const ModalHost *host = ModalGetHost();
  int x = 0, y = 0;
  if (o.window.right_stick) o.window.right_stick(&x, &y);
  uint32_t dir = 0;
  // The limit is 16000 squared, so (16000, 0) just counts and gives 0x080. The sum needs 64 bits
  // because two squares of 32768 reach 2^31.
  if (int64_t(x) * x + int64_t(y) * y >= 256000000) {
    if (std::abs(x) > std::abs(y))
      dir = x > 0 ? 0x080 : 0x040;
    else
      dir = y > 0 ? 0x020 : 0x010;
  }
  const uint32_t raw = host->raw_buttons ? host->raw_buttons() : 0;
  const bool click = (raw & 0x8100) == 0x100;
  uint32_t bits = 0;
  if (click) {
    if (!o.r3_down) o.r3_used = false;
    if (dir == 0x040) bits = 0x400, o.r3_used = true;
    if (dir == 0x080) bits = 0x800, o.r3_used = true;
  } else {
    bits = dir;
    // A plain click acts on release, for one pass. Holding it and tilting right sends 0x800 and
    // marks it used, so letting go then adds no 0x100.
    if (o.r3_down && !o.r3_used) bits |= 0x100;
  }
  o.r3_down = click;
  g_game->lumerai_nav(bits, host->now_ms ? host->now_ms() : 0);
}
