// The HUD at the frame end and at presentation. The picture unit hands the
// capture BG3 as it was before colour math, so a HUD the game tints with the
// fixed colour is corrected here; the HUD then goes over the wide picture,
// drawn in or posted to the host's frame layer.
#include <algorithm>

#include "game/world/world_hud.h"
#include "game/world/world_present.h"
#include "game/world/world_state.h"
#include "host/services/ovl/ovl_kit.h"

namespace {

constexpr int kHudW = 256, kHudH = 224;

// Only a fixed-colour add or subtract over the whole screen is undone
// exactly: no direct colour, no subscreen, no region that blocks or clips
// the math, and something that actually changes the colour.
bool plain_fixed_colour_math(const PpuRegisterBlock &r) {
  if (!(r.cgadsub & 0x04)) return false;
  if ((r.cgwsel & 0x03) != 0 || (r.cgwsel & 0x50) != 0) return false;
  if ((r.wobjsel & 0xA0) != 0) return false;
  if ((r.coldata & 0x7FFF) == 0 && !(r.cgadsub & 0x40)) return false;
  return !(r.inidisp & 0x80);
}

constexpr uint8_t expand5(int v) { return uint8_t((v << 3) | (v >> 2)); }

void correct_row(uint32_t *row, const PpuRegisterBlock &r) {
  const int b = r.inidisp & 0x0F;
  const int half = (r.cgadsub & 0x40) ? 1 : 0;
  const bool subtract = (r.cgadsub & 0x80) != 0;
  uint8_t t[32], u[64];
  int16_t index[256];
  std::fill(index, index + 256, int16_t(-1));
  for (int i = 0; i < 32; i++) t[i] = expand5((i * 2 * b + 15) / 30);
  // From the top down, so that a value several indices share keeps the
  // lowest of them.
  for (int i = 31; i >= 0; i--) index[t[i]] = int16_t(i);
  for (int k = 0; k < 64; k++) u[k] = t[std::min(k >> half, 31)];
  const int fixed[3] = {r.coldata & 31, (r.coldata >> 5) & 31, (r.coldata >> 10) & 31};

  for (int x = 0; x < kHudW; x++) {
    const uint32_t p = row[x];
    if ((p >> 24) == 0) continue;
    uint32_t out = p & 0xFF000000u;
    for (int c = 0; c < 3; c++) {
      const int shift = 16 - 8 * c;  // red, green, blue
      const int k = index[(p >> shift) & 0xFF];
      // A value brightness cannot produce was not drawn by the picture unit
      // as these registers say; guessing would smear the rest of the row.
      if (k < 0) return;
      const int v = subtract ? u[std::max(k - fixed[c], 0)] : u[k + fixed[c]];
      out |= uint32_t(v) << shift;
    }
    row[x] = out;
  }
}

}  // namespace

void QelWorldCorrectHudColourMath(QelWorldState *w) {
  for (int r = 0; r < kHudH; r++) {
    // Line block r + 1 holds the registers native row r was drawn with.
    const PpuRegisterBlock &regs = w->lines[r + 1].regs;
    if (plain_fixed_colour_math(regs)) correct_row(w->hud_capture + r * kHudW, regs);
  }
}

void PresentHud(uint32_t *dst, int dst_pitch) {
  QelWorldState *w = QelWorldStateRecord();
  if (!snes_ovl_frame_layer_available()) {
    CompositeHud(dst, dst_pitch);
    return;
  }
  int wide_w = 0;
  if (const uint32_t *wide = HudWide(&wide_w)) {
    snes_ovl_frame_layer_set(wide, wide_w, kHudH, 0, 0, w->width, w->height);
    return;
  }
  for (int i = 0; i < kHudW * kHudH; i++) {
    const uint32_t p = w->hud_capture[i];
    w->hud_layer[i] = (p >> 24) ? (p | 0xFF000000u) : 0;
  }
  const int g = w->height * kHudW / kHudH;
  snes_ovl_frame_layer_set(w->hud_layer, kHudW, kHudH, (w->width - g) / 2, 0, g, w->height);
}
