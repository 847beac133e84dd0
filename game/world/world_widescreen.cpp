// Widescreen margins of the normal view. The frame set-up decides from the
// game's own metatile maps how far the room's art reaches beyond the native
// picture and whether the shadow map can supply those tiles; every line then
// takes its margins from those bounds, trimmed to the art it shows itself.
// Every address and size comes from work RAM, which cheats and loaded states
// write, so each is checked against the layouts the game uses before any
// map is read through it.
#include "game/world/world_widescreen.h"
#include "game/world/world_wram.h"

#include <algorithm>
#include <cstdio>

#include "game/enhance/enhance_services.h"
#include "game/world/world_render.h"
#include "game/world/world_services.h"
#include "runtime/switches/switches.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_widescreen.h"
#include "snes/wsmap/wsmap.h"

namespace {

constexpr uint32_t kScene = 0x0644;
constexpr uint32_t kCamX[2] = {0x068A, 0x068C}, kCamY[2] = {0x068E, 0x0690};
constexpr uint32_t kMapW[2] = {0x0692, 0x0694}, kMapH[2] = {0x0696, 0x0698};
constexpr uint32_t kMapBytes[2] = {0x069A, 0x069C};
constexpr uint32_t kByteMap[2] = {0x069E, 0x06A0}, kTable[2] = {0x06AE, 0x06B0};
constexpr uint32_t kTilemap[2] = {0x06BE, 0x06C0};
constexpr uint32_t kLayerWord = 0x06EE, kLayerFlags = 0x06EF;
constexpr uint16_t kByteMapAt[2] = {0xA000, 0xC000}, kTableAt[2] = {0x2000, 0x2800};
constexpr uint32_t kMaxMapBytes[2] = {24576, 16384};
constexpr int32_t kNative = 256, kNativeLines = 224, kBufferRows = 240;
constexpr int kBlankScan = 1024;
constexpr int kLogEvery = 60;

int side_space(const Ppu *ppu) { return ppu->side_max; }
void shadow_margin_stats(int layer, uint64_t *out) { WsShadowGetMarginStats(layer, out); }

constexpr QelWsCalls kDefaultCalls = {
    PpuSetExtraSideSpace,     PpuSetWidescreenHudSplit, PpuSetWidescreenHudAlwaysVisible,
    PpuSetWidescreenLayerWorldClipBand, side_space,     WsShadowReset,
    WsShadowSetWorld,         WsShadowSetScroll,        WsShadowSetRetainHistory,
    WsShadowSetBlankTile,     WsShadowFrame,            WsShadowLayerActive,
    WsShadowPrefillTile,      WsShadowForceTile,        shadow_margin_stats,
};

QelWsCalls s_calls = kDefaultCalls;
QelWsState s_ws = {0, 0, 0, 0, 0, kNative, {}, 0, 0};

uint16_t word(const uint8_t *wram, uint32_t a) { return QelWramWord(wram, a, 0x1FFFF); }
int32_t camera(const uint8_t *wram, uint32_t a) { return int16_t(word(wram, a)); }
int32_t floor8(int32_t v) { return v & ~7; }

// What every decision reads: live work RAM and the picture unit.
struct Machine {
  const uint8_t *wram;
  Ppu *ppu;
};
bool machine(Machine *m) {
  if (!g_snes || !g_snes->ram || !g_ppu) return false;
  *m = Machine{g_snes->ram, g_ppu};
  return true;
}

uint16_t h_reg(const PpuRegisterBlock &r, int bg) { return bg ? r.bg2h : r.bg1h; }
uint16_t v_reg(const PpuRegisterBlock &r, int bg) { return bg ? r.bg2v : r.bg1v; }
uint8_t sc_reg(const PpuRegisterBlock &r, int bg) { return bg ? r.bg2sc : r.bg1sc; }
bool on_screen(const PpuRegisterBlock &r, int bg) { return ((r.tm | r.ts) >> bg) & 1; }

// World layer k's scroll pair at the registers, unwrapped near its cameras.
void layer_pos(const Machine &m, int k, int32_t *h, int32_t *v) {
  const int bg = s_ws.map_layers[k].bg;
  *h = QelWorldUnwrap(h_reg(m.ppu->r, bg), camera(m.wram, kCamX[k]));
  *v = QelWorldUnwrap(v_reg(m.ppu->r, bg), camera(m.wram, kCamY[k]));
}

// World layer 1 repeats across the screen when its map is exactly as wide
// as its tilemap.
bool wraps(const QelWsMapLayer &l, const PpuRegisterBlock &r) {
  return l.may_wrap && l.width == ((sc_reg(r, l.bg) & 1) ? 512 : 256);
}

// The rules of step 5 short of the blank character: the sizes and addresses
// of the layouts the game builds, and a BG that draws them as 8 x 8 tiles
// from the tilemap the game names.
void read_layer(const uint8_t *wram, const PpuRegisterBlock &r, int k, QelWsMapLayer *out) {
  *out = QelWsMapLayer{};
  out->may_wrap = uint8_t(k);
  out->bg = uint8_t(((word(wram, kLayerWord) >> 7) & 1) ^ k);
  out->width = word(wram, kMapW[k]);
  out->height = word(wram, kMapH[k]);
  out->byte_map = word(wram, kByteMap[k]);
  out->table = word(wram, kTable[k]);
  out->blank = -1;
  const uint32_t w = out->width, h = out->height, bytes = word(wram, kMapBytes[k]);
  if (w % 256 || w < 256 || w > 32768 || h % 256 || h < 256 || h > 8192) return;
  if (out->byte_map != kByteMapAt[k] || out->table != kTableAt[k]) return;
  if ((h / 256) * (w & ~0xFFu) != bytes || bytes > kMaxMapBytes[k]) return;
  const uint8_t sc = sc_reg(r, out->bg);
  if ((r.bgmode & (0x10 << out->bg)) || (sc & 2) || uint32_t(sc >> 2) * 1024u != word(wram, kTilemap[k])) return;
  out->usable = 1;
}

int32_t blank_character(const uint16_t *vram, uint8_t nibble) {
  const uint32_t base = uint32_t(nibble & 0xF) * 4096u;
  for (int c = 0; c < kBlankScan; c++) {
    bool blank = true;
    for (uint32_t k = 0; k < 16 && blank; k++) blank = vram[(base + 16u * c + k) & 0x7FFF] == 0;
    if (blank) return c;
  }
  return -1;
}

// The tilemap word of map pixel (x, y) of a usable layer, -1 outside work
// RAM's first bank.
int32_t tile_word(const uint8_t *wram, const QelWsMapLayer &l, int32_t x, int32_t y) {
  const int32_t at = QelMetatileByteAt(l.byte_map, l.width, x, y);
  if (at < 0) return -1;
  const uint32_t t = QelMetatileWordAt(l.table, wram[at], x, y);
  if (t + 1 >= 0x10000) return -1;
  return word(wram, t);
}

bool art_at(const uint8_t *wram, const QelWsMapLayer &l, int32_t x, int32_t y, bool wrap) {
  if (wrap) x = ((x % l.width) + l.width) % l.width;
  if (x < 0 || y < 0 || x >= l.width || y >= l.height) return false;
  const int32_t e = tile_word(wram, l, x, y);
  return e >= 0 && (e & 0x3FF) != l.blank;
}

// Whether an 8-pixel column holds art on any row of the picture.
bool column_art(const uint8_t *wram, const QelWsMapLayer &l, int32_t x, int32_t v) {
  for (int32_t y = floor8(v); y <= v + kNativeLines; y += 8)
    if (art_at(wram, l, x, y, false)) return true;
  return false;
}

// Steps 5 to 9 of the set-up: the margins of a mode-1 field frame.
void set_up_map(const Machine &m, int32_t cam, int32_t n, int32_t bound, int *left, int *right) {
  const PpuRegisterBlock &r = m.ppu->r;
  for (int k = 0; k < 2; k++) {
    QelWsMapLayer &l = s_ws.map_layers[k];
    read_layer(m.wram, r, k, &l);
    if (l.usable) l.blank = blank_character(m.ppu->vram, uint8_t(l.bg ? r.bg12nba >> 4 : r.bg12nba));
  }
  const QelWsMapLayer &l0 = s_ws.map_layers[0], &l1 = s_ws.map_layers[1];
  const bool drawn0 = l0.blank >= 0 || !on_screen(r, l0.bg), drawn1 = l1.blank >= 0 || !on_screen(r, l1.bg);
  if (!l0.usable || !drawn0 || !drawn1) return;

  s_ws.map_frame = 1;
  s_ws.map_scene = word(m.wram, kScene);
  int32_t last_blank = -1;
  for (int k = 0; k < 2; k++) {
    const QelWsMapLayer &l = s_ws.map_layers[k];
    int32_t h, v;
    layer_pos(m, k, &h, &v);
    if (!l.usable || h < 0 || v < 0) continue;
    s_calls.shadow_set_world(l.bg, h, v);
    s_calls.shadow_set_scroll(l.bg, h_reg(r, l.bg), v_reg(r, l.bg));
    s_calls.shadow_set_retain_history(l.bg, 0);
    s_calls.shadow_set_blank_tile(l.bg, uint32_t(l.blank));
    last_blank = l.blank;
  }
  s_calls.shadow_frame(m.ppu, last_blank);
  if (on_screen(r, l0.bg) && !s_calls.shadow_layer_active(l0.bg)) s_ws.map_frame = 0;
  if (on_screen(r, l1.bg) && !s_calls.shadow_layer_active(l1.bg)) {
    s_ws.map_frame = 0;
    s_calls.shadow_reset();
    return;
  }

  MeasureArt(cam, n, bound);
  *left = std::clamp(cam - s_ws.art_left, int32_t(0), n);
  *right = std::clamp(s_ws.art_right - cam - kNative, int32_t(0), n);
}

// The status bar keeps its stock signature in BG3's second tile row.
bool status_bar(const Ppu *ppu) {
  const uint32_t row = uint32_t(ppu->r.bg3sc >> 2) * 1024u + 32u;
  auto ch = [&](uint32_t col) { return ppu->vram[(row + col) & 0x7FFF] & 0x3FF; };
  return ch(11) == 239 && ch(20) == 239 && ch(15) == 30;
}

// The margins of the host's buffer start black: columns the picture unit
// does not reach on a line keep no earlier frame.
void clear_margins(Ppu *ppu, int32_t n) {
  if (!ppu->pixels) return;
  const int32_t width = int32_t(ppu->pitch / 4);
  for (int32_t row = 0; row < kBufferRows; row++) {
    uint32_t *p = ppu->pixels + size_t(row) * (ppu->pitch / 4);
    std::fill(p, p + std::min(n, width), 0u);
    if (n + kNative < width) std::fill(p + n + kNative, p + std::min(2 * n + kNative, width), 0u);
  }
}

void log_set_up(const Machine &m, int32_t cam, int32_t bound, int left, int right) {
  if (!switch_text(SwitchId::QelWsLog)) return;
  s_ws.log_count++;
  if (s_ws.log_count % kLogEvery != 0 && s_ws.map_frame == s_ws.log_map_frame) return;
  s_ws.log_map_frame = s_ws.map_frame;
  uint64_t stats[2][kWsStatCount] = {};
  for (int k = 0; k < 2; k++) s_calls.shadow_margin_stats(k, stats[k]);
  auto raw = [&](int k) {
    return (unsigned long long)(stats[k][kWsLeftFallThroughs] + stats[k][kWsRightFallThroughs]);
  };
  std::fprintf(stderr,
               "[qel_ws] cam=%d wram=%d hs=%d bounds=%d -> L=%d R=%d cur=%d/%d map=%d active=%d/%d "
               "prefill=%llu/%llu raw=%llu/%llu\n",
               int(cam), int(camera(m.wram, kCamX[0])), int(m.ppu->r.bg1h), int(bound), left, right,
               int(m.ppu->side_left), int(m.ppu->side_right), int(s_ws.map_frame),
               s_calls.shadow_layer_active(0) ? 1 : 0, s_calls.shadow_layer_active(1) ? 1 : 0,
               (unsigned long long)stats[0][kWsPrefills], (unsigned long long)stats[1][kWsPrefills], raw(0), raw(1));
}

// A line keeps the frame's map only while world layer k is still the layer
// the set-up measured, scrolled inside the world.
bool still_usable(const Machine &m, int k) {
  const QelWsMapLayer &was = s_ws.map_layers[k];
  if (!was.usable) return false;
  QelWsMapLayer now;
  read_layer(m.wram, m.ppu->r, k, &now);
  if (!now.usable || now.bg != was.bg || now.width != was.width || now.height != was.height ||
      now.byte_map != was.byte_map || now.table != was.table)
    return false;
  int32_t h, v;
  layer_pos(m, k, &h, &v);
  return h >= 0 && v >= 0;
}

// World layer 1 repeats and shows art where world layer 0 draws nothing
// somewhere across the native columns of the line.
bool wrapped_far_layer_shows(const Machine &m, int line, int32_t x) {
  const PpuRegisterBlock &r = m.ppu->r;
  const QelWsMapLayer &l0 = s_ws.map_layers[0], &l1 = s_ws.map_layers[1];
  if (!l1.usable || !on_screen(r, l1.bg) || !wraps(l1, r)) return false;
  int32_t h0, v0, h1, v1;
  layer_pos(m, 0, &h0, &v0);
  layer_pos(m, 1, &h1, &v1);
  const int32_t y0 = v0 + line, y1 = v1 + line, x1 = h_reg(r, l1.bg) & 0x3FF;
  if (y1 < 0) return false;
  for (int32_t sx = 0; sx < kNative; sx += 4)
    if (!art_at(m.wram, l0, x + sx, y0, false) && art_at(m.wram, l1, x1 + sx, y1, true)) return true;
  return false;
}

// Tiles of world layer k around this line's picture for the shadow map, and
// the two native edge tiles exactly as the game's tilemap holds them.
void feed_shadow(const Machine &m, int k, int line, int32_t n) {
  const PpuRegisterBlock &r = m.ppu->r;
  const QelWsMapLayer &l = s_ws.map_layers[k];
  int32_t t, v;
  layer_pos(m, k, &t, &v);
  s_calls.shadow_set_world(l.bg, t, v);
  s_calls.shadow_set_scroll(l.bg, h_reg(r, l.bg), v_reg(r, l.bg));
  const int32_t y = v + line;
  if (y < 0) return;
  const bool wrap = wraps(l, r);
  // Below the map the metatile map has nothing to offer, but the edge tiles
  // still come from the tilemap the game shows.
  for (int32_t col = floor8(t - n); y < l.height && col < floor8(t + n + kNative + 7); col += 8) {
    if (col < 0) continue;
    const int32_t x = wrap ? col % l.width : col;
    if (x >= l.width) continue;
    const int32_t e = tile_word(m.wram, l, x, y);
    if (e >= 0) s_calls.shadow_prefill_tile(l.bg, col / 8, y / 8, uint16_t(e));
  }
  const uint8_t sc = sc_reg(r, l.bg);
  const uint32_t base = uint32_t(sc >> 2) * 1024u + uint32_t((y >> 3) & 31) * 32u;
  for (const int32_t col : {floor8(t), floor8(t + kNative - 1)}) {
    const uint32_t tx = uint32_t(col >> 3) & 63;
    const uint32_t at = base + (tx & 31) + (((tx & 32) && (sc & 1)) ? 0x400u : 0u);
    s_calls.shadow_force_tile(l.bg, col / 8, y / 8, m.ppu->vram[at & 0x7FFF]);
  }
}

}  // namespace

QelWsCalls *QelWidescreenCalls() { return &s_calls; }
const QelWsCalls &QelWidescreenDefaultCalls() { return kDefaultCalls; }
QelWsState *QelWidescreenStateRecord() { return &s_ws; }

void QelWidescreenSetPreviewCenteredHud(int flag) { s_ws.preview_centered_hud = flag ? 1 : 0; }

void QelWidescreenBeginFrame() {
  s_calls.shadow_reset();
  s_ws.map_frame = 0;
  s_ws.reset_for_draw = 1;
}

void MeasureArt(int32_t cam, int32_t n, int32_t bound) {
  s_ws.art_left = 0;
  s_ws.art_right = bound;
  Machine m;
  if (!machine(&m) || n <= 0) return;
  const PpuRegisterBlock &r = m.ppu->r;
  const int32_t columns = n / 8 + 2;
  int32_t e = 0, d = 0;
  for (int k = 0; k < 2; k++) {
    const QelWsMapLayer &l = s_ws.map_layers[k];
    int32_t h, v;
    layer_pos(m, k, &h, &v);
    if (!l.usable || !on_screen(r, l.bg) || wraps(l, r) || h < 0 || v < 0) continue;
    for (int32_t i = 0, col = floor8(h - n); i < columns; i++, col += 8)
      if (column_art(m.wram, l, col, v)) {
        e = std::max(e, std::clamp(h - col, int32_t(0), n));
        break;
      }
    for (int32_t i = 0, col = floor8(h + kNative - 1 + n); i < columns; i++, col -= 8)
      if (column_art(m.wram, l, col, v)) {
        if (col - h >= kNative - 8) d = std::max(d, std::min(col - (h + kNative - 8), n));
        break;
      }
  }
  if (e < cam) s_ws.art_left = cam - e;
  if (cam + d + kNative < bound) s_ws.art_right = cam + d + kNative;
}

int32_t LineMargin(int line, int32_t x, int32_t length, int side, bool layer1_valid) {
  Machine m;
  if (length <= 0 || !machine(&m)) return 0;
  const PpuRegisterBlock &r = m.ppu->r;
  const QelWsMapLayer &l0 = s_ws.map_layers[0], &l1 = s_ws.map_layers[1];
  int32_t h0, v0, h1, v1;
  layer_pos(m, 0, &h0, &v0);
  const int32_t y = v0 + line;
  if (y < 0) return length;
  layer_pos(m, 1, &h1, &v1);
  const int32_t y1 = v1 + line;
  const bool wrap1 = wraps(l1, r);
  const bool far = l1.usable && on_screen(r, l1.bg) && y1 >= 0 && (wrap1 || layer1_valid);
  const int32_t x1 = wrap1 ? int32_t(h_reg(r, l1.bg) & 0x3FF) : h1;
  auto art = [&](int32_t col) {
    return art_at(m.wram, l0, col, y, false) || (far && art_at(m.wram, l1, col - x + x1, y1, wrap1));
  };
  const int32_t edge = side ? x + kNative - 1 : x;
  if (!art(edge)) return length;
  for (int32_t len = length; len > 0; len--)
    if (art(side ? edge + len : edge - len)) return len;
  return 0;
}

void QelWidescreenBeforeDraw() {
  if (!s_ws.reset_for_draw) s_calls.shadow_reset();
  s_ws.reset_for_draw = 0;
  s_ws.map_frame = 0;
  s_ws.art_left = 0;
  s_ws.art_right = kNative;
  Machine m;
  if (!machine(&m)) return;
  const int32_t n = s_calls.side_space(m.ppu);
  if (n <= 0) return;
  const PpuRegisterBlock &r = m.ppu->r;
  const int bg0 = (word(m.wram, kLayerWord) >> 7) & 1;
  const int32_t cam = QelWorldUnwrap(h_reg(r, bg0), camera(m.wram, kCamX[0]));
  const int32_t bound = std::max<int32_t>(word(m.wram, kMapW[0]), kNative);
  const uint16_t scene = word(m.wram, kScene);
  const int mode = r.bgmode & 7;
  int left = 0, right = 0;
  if (mode == 7) {
    left = right = n;
  } else if (mode == 1 && !QelRandomizerActive() && scene != 8 && scene < 240 && !(m.wram[kLayerFlags] & 8)) {
    set_up_map(m, cam, n, bound, &left, &right);
  }
  s_calls.set_side_space(m.ppu, left, right, 0);

  if (s_ws.preview_centered_hud) {
    s_calls.set_hud_split(m.ppu, 0, 0, 0);
    s_calls.set_hud_always_visible(m.ppu, 0);
    s_calls.set_clip_band(m.ppu, 2, 0, kNativeLines, 2, 0, kNative);
  } else if (mode != 7 && status_bar(m.ppu)) {
    s_calls.set_hud_split(m.ppu, 32, 88, 168);
    s_calls.set_hud_always_visible(m.ppu, 1);
  } else {
    s_calls.set_hud_split(m.ppu, 0, 0, 0);
    s_calls.set_hud_always_visible(m.ppu, 0);
  }
  clear_margins(m.ppu, n);
  log_set_up(m, cam, bound, left, right);
}

void QelWidescreenBeforeLine(int line) {
  Machine m;
  if (!machine(&m)) return;
  const int32_t n = s_calls.side_space(m.ppu);
  if (n <= 0) return;
  const PpuRegisterBlock &r = m.ppu->r;
  const int mode = r.bgmode & 7;
  bool layer1_valid = false;
  if (s_ws.map_frame) {
    if (word(m.wram, kScene) != s_ws.map_scene || mode != 1 || !still_usable(m, 0)) {
      s_calls.shadow_reset();
      s_ws.map_frame = 0;
    } else {
      layer1_valid = still_usable(m, 1);
    }
  }
  int32_t left = 0, right = 0;
  if (mode == 7) {
    left = right = n;
  } else if (s_ws.map_frame && mode == 1) {
    int32_t x, v;
    layer_pos(m, 0, &x, &v);
    right = std::clamp(s_ws.art_right - x - kNative, int32_t(0), n);
    left = std::clamp(x - s_ws.art_left, int32_t(0), n);
    if (wrapped_far_layer_shows(m, line, x)) {
      right = std::clamp(int32_t(word(m.wram, kMapW[0])) - x - kNative, int32_t(0), n);
      left = std::clamp(x, int32_t(0), n);
    }
    left = LineMargin(line, x, left, 0, layer1_valid);
    right = LineMargin(line, x, right, 1, layer1_valid);
  }
  s_calls.set_side_space(m.ppu, left, right, 0);
  if (!s_ws.map_frame) return;
  feed_shadow(m, 0, line, n);
  if (layer1_valid) feed_shadow(m, 1, line, n);
}
