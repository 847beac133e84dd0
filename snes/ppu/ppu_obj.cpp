// The sprite layer beside its evaluation: putting the sprite line into a
// screen line under the sprite window, the per-frame record of sprite X
// positions that keeps moving sprites in the side space, and the model of
// which sprite the sprite unit fetches at a given dot.
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "snes/ppu/ppu_internal.h"

// Indexed by OBSEL bits 5-7, plus 8 for a sprite whose size bit is set: selection 6 gives 16x32
// small and 32x64 large sprites.
const PpuObjSizeTable ppu_objPosition = {
    {8, 8, 8, 16, 16, 32, 16, 16, 16, 32, 64, 32, 64, 64, 32, 32},
    {8, 8, 8, 16, 16, 32, 32, 32, 16, 32, 64, 32, 64, 64, 64, 32},
};

namespace {

// Each high-table byte serves four sprites, two bits apiece: bit 0 is X bit 8, bit 1 the size.
// Sprite 5 sits in byte 1, bits 2-3.
unsigned high_bits(const Ppu *ppu, unsigned sprite) {
  return (ppu->oam_high_table[sprite >> 2] >> ((sprite & 3) * 2)) & 3;
}

// Signed 9-bit X as the sprite unit sees it (-256..255).
int sprite_x9_signed(const Ppu *ppu, unsigned sprite) {
  const int x = int(ppu->oam[sprite * 2] & 0xFF) | int(high_bits(ppu, sprite) & 1) << 8;
  return x >= 256 ? x - 512 : x;
}

unsigned size_index(const Ppu *ppu, unsigned sprite) {
  return (ppu->r.obsel >> 5) + ((high_bits(ppu, sprite) & 2) ? 8 : 0);
}

// First sprite under priority rotation, as the sprite unit derives it from
// the OAM address.
unsigned rotation_first(const Ppu *ppu) {
  if (!(ppu->r.oamaddh & 0x80)) return 0;
  // In the high table just the low four address bits count. Two words make a sprite, so word
  // address 0x20 with oam_second 0 gives 64 >> 2 = sprite 16.
  const unsigned a = ppu->oam_high ? (ppu->oam_addr & 15u) : ppu->oam_addr;
  return ((ppu->oam_second + 2 * a) >> 2) & 127;
}

}  // namespace

// Puts the evaluated obj_line into the main or sub line. With `copy` the span is overwritten,
// empty pixels included; otherwise the larger entry wins, which works because the priority key
// sits above the colour bits. obj_line must already hold this line's sprites.
void PpuDrawSprites(Ppu *ppu, int y, int sub, int copy) {
  const uint8_t screen_layers = sub ? ppu->r.ts : ppu->r.tm;
  if (!(screen_layers & 0x10) || !(g_snes_ppu_dbg_layer_mask & 0x10)) return;
  PpuWindowSpans spans;
  const uint8_t windowed = sub ? ppu->r.tsw : ppu->r.tmw;
  if (windowed & 0x10) {
    PpuWindows_CalcWithExtra(&spans, ppu, 4, y, ppu->side_left, ppu->side_right);
  } else {
    std::memset(&spans, 0, sizeof spans);
    spans.edge[0] = int16_t(-int(ppu->side_left));
    spans.edge[1] = int16_t(256 + ppu->side_right);
    spans.count = 1;
  }
  // HUD sprites stay visible across the whole picture.
  if ((ppu->hud_split & 0x80) && ppu->hud_oam_rows && (y >= 224 || y < ppu->hud_oam_rows) &&
      (ppu->hud_oam_shift_count || ppu->hud_oam_shift2_count) && ppu->side_max && spans.count == 1 &&
      !spans.masked) {
    // Evaluation places these HUD sprites out to the picture extents, so the side-space span would
    // cut them off. A line the window has split or masked keeps its spans.
    spans.edge[0] = int16_t(-int(ppu->extent_left));
    spans.edge[1] = int16_t(256 + ppu->extent_right);
  }
  uint16_t *dst = sub ? ppu->sub_line : ppu->main_line;
  const uint16_t *src = ppu->obj_line;
  for (int k = 0; k < spans.count; k++) {
    if (spans.masked & (1u << k)) continue;
    int x0 = spans.edge[k] + kPpuLineOrigin, x1 = spans.edge[k + 1] + kPpuLineOrigin;
    if (x0 < 0) x0 = 0;
    if (x1 > kPpuLineEntries) x1 = kPpuLineEntries;
    if (x0 >= x1) continue;
    if (copy) {
      std::memcpy(dst + x0, src + x0, size_t(x1 - x0) * sizeof *dst);
    } else {
      int i = x0;
#if defined(__SSE2__) || defined(_M_X64)
      // Unsigned 16-bit maximum without SSE4.1: (s -sat d) + d.
      for (; i + 8 <= x1; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_add_epi16(_mm_subs_epu16(s, d), d));
      }
#endif
      for (; i < x1; i++)
        if (src[i] > dst[i]) dst[i] = src[i];
    }
  }
}

// Acts once per frame, when the line number falls back or no line was recorded yet. Sprite
// evaluation reads the resulting counters to keep moving sprites in the left side space without a
// hint, so this runs before it.
void PpuUpdateWidescreenOamHistory(Ppu *ppu, int line) {
  const int previous = ppu->oam_history_line;
  ppu->oam_history_line = int16_t(line);
  if (!(previous < 0 || line < previous)) return;
  for (unsigned i = 0; i < 128; i++) {
    const unsigned hb = high_bits(ppu, i);
    const int x9 = int(ppu->oam[i * 2] & 0xFF) | int(hb & 1) << 8;
    int e;
    // A host X is used only while its low nine bits still match OAM, so a stale hint falls through
    // to the rules below.
    if (ppu->oam_full_x_on && ppu_bit(ppu->oam_fullx_hint, i) && (ppu->oam_full_x[i] & 0x1FF) == x9) {
      e = ppu->oam_full_x[i];
    } else if (x9 >= 256 + ppu->side_right) {
      // With side_right 64, X 330 becomes -182, while X 300 stays on the right unless right hints
      // are on and lack this sprite.
      e = x9 - 512;
    } else if (x9 >= 256) {
      e = (ppu->oam_right_hints_on && !ppu_bit(ppu->oam_right_hints, i)) ? x9 - 512 : x9;
    } else {
      e = x9;
    }
    // Attribute word in bits 8-23, Y in bits 0-7, size in bit 24. X is left out, so sideways
    // motion keeps the identity while a change of tile, Y or size restarts the history.
    const uint32_t key = uint32_t(ppu->oam[i * 2 + 1]) << 8 | (ppu->oam[i * 2] >> 8) | (hb & 2u) << 23;
    const uint8_t seen_bit = uint8_t(1u << (i & 7));
    if ((ppu->oam_history_seen[i >> 3] & seen_bit) && key == ppu->oam_history_key[i]) {
      int d = e - ppu->oam_history_x[i];
      if (d < 0) d = -d;
      // A step of 1 to 31 pixels sets the counter to 4. Standing still or a larger jump lowers it
      // by one, so a stopped sprite is still held for three more frames.
      if (d >= 1 && d <= 31) {
        ppu->oam_history_moving[i] = 4;
      } else if (ppu->oam_history_moving[i]) {
        ppu->oam_history_moving[i]--;
      }
    } else {
      ppu->oam_history_moving[i] = 0;
      ppu->oam_history_seen[i >> 3] |= seen_bit;
    }
    ppu->oam_history_x[i] = int16_t(e);
    ppu->oam_history_key[i] = key;
  }
}

// Lists up to 32 sprites of the line in rotation order, then replays the fetch from the last one
// back. Odd steps fetch a tile, even steps move on to the next sprite once the current one is
// done. `index` comes back unchanged when the line has no sprites.
uint8_t ppu_objTimeIndex(Ppu *ppu, int line, int steps, uint8_t index) {
  const unsigned first = rotation_first(ppu);
  const int half = (ppu->r.setini & 2) ? 1 : 0;
  uint8_t listed[32];
  int8_t tiles[32], first_tile[32];
  int16_t xs[32];
  int count = 0;
  for (unsigned i = 0; i < 128 && count < 32; i++) {
    const unsigned s = (first + i) & 127;
    const int x = sprite_x9_signed(ppu, s);
    const unsigned si = size_index(ppu, s);
    const int w = ppu_objPosition.w[si];
    const int h = ppu_objPosition.h[si] >> half;
    const int y = ppu->oam[s * 2] >> 8;
    const int end = (y + h) & 255;
    const bool on_line = (line >= y && line < y + h) || (end < y && line >= 0 && line < end);
    if (!((x == -256 || x + w > 0) && on_line)) continue;
    int t = w / 8;
    // Tiles wholly left of the screen are not fetched: a 32-wide sprite at X -20 loses two and
    // starts at tile 2.
    if (x < -7 && x != -256) t -= (-x) / 8;
    listed[count] = uint8_t(s);
    tiles[count] = int8_t(t);
    first_tile[count] = int8_t(w / 8 - t);
    // Storing 0 for X -256 keeps the right-edge test from ending the sprite early, so all its
    // tiles take fetch time.
    xs[count] = int16_t(x == -256 ? 0 : x);
    count++;
  }
  if (count == 0) return index;

  int remaining = count;        // listed sprites not yet fully fetched
  int loaded = count - 1;       // list position whose tiles are being fetched
  int tiles_left = tiles[loaded];
  int tile_no = first_tile[loaded];
  uint8_t current = listed[loaded];
  auto consume = [&]() {
    // A sprite also ends when its next tile would start at column 256 or later: at X 240 it gets
    // two tiles, whatever its width.
    const bool ends = tiles_left <= 1 || xs[loaded] + 8 + 8 * tile_no >= 256;
    if (ends) {
      remaining--;
    } else {
      tiles_left--;
      tile_no++;
    }
  };
  if (steps <= 0) return current;
  consume();
  for (int step = 2; step <= steps; step++) {
    // With two 8-wide sprites listed, step 1 fetches the second, step 2 selects the first, step 3
    // fetches it, and later steps keep returning it.
    if ((step & 1) == 0) {
      if (remaining > 0) {
        const int p = remaining - 1;
        current = listed[p];
        if (p != loaded) {
          loaded = p;
          tiles_left = tiles[p];
          tile_no = first_tile[p];
        }
      }
    } else {
      if (remaining == 0) break;
      consume();
    }
  }
  return current;
}
