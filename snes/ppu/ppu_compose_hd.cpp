// HD tile replacement after a composed row: each pixel that still shows its
// CGRAM colour and comes from a BG1-BG3 tile (mode 1) or a sprite tile is
// traced back to its tile, offered to the HD lookup hook, and replaced by the
// hook's texel, in the frame row and, when bound, as a 4x4 block of the 4x
// buffer and the emissive buffer.
#include <algorithm>
#include <cstring>

#include "snes/ppu/ppu_bg.h"
#include "snes/ppu/ppu_bg_fetch.h"
#include "snes/ppu/ppu_compose.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "snes/ppu/ppu_widescreen.h"
#include "snes/wsmap/wsmap.h"

namespace {

// PpuComposeHdLookupPass fills b and spans only when on is set, so on must be tested before either
// is read.
struct HdLayer {
  bool on;
  PpuBgLine b;
  PpuWindowSpans spans;
};

// Builds five adjoining spans from six ascending edges. Only the outer two get an offset; the
// memset leaves the middle three at 0, so they map straight through.
void five(PpuWindowSpans *s, const int edges[6], int off0, int off4) {
  std::memset(s, 0, sizeof *s);
  for (int i = 0; i < 6; i++) s->edge[i] = int16_t(edges[i]);
  s->count = 5;
  s->offset[0] = int16_t(off0);
  s->offset[4] = int16_t(off4);
}

// The spans with which a layer's pixels are traced back to native columns.
void source_spans(const Ppu *ppu, int layer, int n, PpuWindowSpans *s) {
  ppu_bg_spans(ppu, layer, n, 0, s);
  const bool plain = ppu_single_plain_span(*s);
  if (layer == 2) {
    const int rows = ppu->hud_split & 0x7F;
    // The HUD split replaces the spans computed above, either always (bit 7) or only when the line
    // would otherwise be one plain span.
    if (n < rows && ppu->side_max && ((ppu->hud_split & 0x80) || plain)) {
      const int m = ppu->side_max, e = ppu->hud_left_end, b = ppu->hud_right_start;
      // The outer spans are the HUD ends moved out by m. With m = 64 and e = 40, columns -64..-25
      // take offset 64 and trace back to native columns 0..39; the right end does the same with
      // -m.
      const int edges[6] = {-m, e - m, e, b, b + m, 256 + m};
      five(s, edges, m, -m);
      return;
    }
  } else if (plain && PpuWidescreenLayerElasticBandAt(ppu, layer, n) < 0) {
    // The first slot whose band holds line n wins. The edges follow the HUD pattern, but each side
    // moves by its own reach, l or r.
    for (int slot = 0; slot < 2; slot++) {
      const int x0 = ppu->anchor_band_x0[slot][layer], x1 = ppu->anchor_band_x1[slot][layer];
      if (!(n >= ppu->anchor_band_top[slot][layer] && n < ppu->anchor_band_bottom[slot][layer] && 0 < x0 &&
            x0 < x1))
        continue;
      const bool wide = (ppu->hud_split & 0x80) && ppu->side_max;
      const int l = wide ? ppu->extent_left : ppu->side_left, r = wide ? ppu->extent_right : ppu->side_right;
      // With no side space nothing has been moved, so the spans from ppu_bg_spans stay and go on
      // to the margin gap.
      if (!l && !r) break;
      const int edges[6] = {-l, x0 - l, x0, x1, x1 + r, 256 + r};
      five(s, edges, l, -r);
      return;
    }
  }
  PpuApplyMarginGap(ppu, layer, s);
}

// Spans are half-open. An offset of 0 is valid, so a column outside them all is reported through
// found and not through the return value.
int span_offset(const PpuWindowSpans &s, int x, bool *found) {
  for (int k = 0; k < s.count; k++) {
    if (x >= s.edge[k] && x < s.edge[k + 1]) {
      *found = true;
      return s.offset[k];
    }
  }
  *found = false;
  return 0;
}

inline uint32_t xrgb_of(const Ppu *ppu, uint16_t c) {
  return uint32_t(ppu->bright_full[c & 31]) << 16 | uint32_t(ppu->bright_full[(c >> 5) & 31]) << 8 |
         ppu->bright_full[(c >> 10) & 31];
}

// A replacement texel at the current brightness.
inline uint32_t dim(const Ppu *ppu, uint32_t t) {
  // The brightness of the strongest channel value serves as the scale: at k = 123 a channel of 200
  // becomes 200 * 123 / 255 = 96. Both paths drop the top byte, which carries the texel's opaque
  // flag.
  const unsigned k = ppu->bright_full[31];
  if (k == 255) return t & 0xFFFFFF;
  const unsigned r = ((t >> 16) & 255) * k / 255, g = ((t >> 8) & 255) * k / 255, b = (t & 255) * k / 255;
  return r << 16 | g << 8 | b;
}

// Traces a BG pixel back to its tile; true when it qualifies.
bool trace_bg(const HdLayer &h, int x, int n, uint8_t index, PpuHdQuery *q) {
  bool found;
  const int sx = x + span_offset(h.spans, x, &found);
  if (!found) return false;
  const PpuBgLine &b = h.b;
  const int bx = b.hscroll + sx, by = n + b.vscroll;
  const uint16_t e = b.vram[ppu_bg_map_addr(b, bx >> b.tile_shift, by >> b.tile_shift)];
  const int th_mask = (1 << b.tile_shift) - 1;
  int py = by & th_mask;
  if (e & 0x8000) py = th_mask - py;
  const bool hf = e & 0x4000;
  // A 16-pixel tile is made of four 8x8 characters: bit 3 of the column picks the right one, and a
  // horizontal flip swaps the halves. Entry tile 0x12 flipped, at column 3 and py 9, gives 0x12 +
  // 1 + 16 = 0x23.
  const unsigned gx = b.tile_shift == 4 ? (unsigned((bx >> 3) & 1) ^ (hf ? 1u : 0u)) : 0u;
  const unsigned tile = ((e & 0x3FFu) + gx + (unsigned(py >> 3) << 4)) & 0x3FF;
  // Addresses count 16-bit words, so a 4bpp character takes 16 of them and a 2bpp one 8; the mask
  // wraps within VRAM.
  const uint32_t base = (b.char_base + tile * uint32_t(b.bpp * 4)) & 0x7FFF;
  const unsigned col = hf ? 7 - unsigned(bx & 7) : unsigned(bx & 7);
  unsigned colour = 0;
  // Each word holds two bit planes, the even one in the low byte and the odd one in the high byte,
  // with bit 7 leftmost. The next pair lies 8 words on.
  for (int k = 0; k < b.bpp / 2; k++) {
    const uint16_t w = b.vram[(base + unsigned(py & 7) + 8 * k) & 0x7FFF];
    colour |= ((w >> (7 - col)) & 1) << (2 * k) | ((w >> (15 - col)) & 1) << (2 * k + 1);
  }
  const unsigned pal_base = ((e >> 10) & 7u) << b.pal_shift;
  // The decoded colour must give the very CGRAM index in the line buffer. A mismatch means the
  // trace did not find the pixel's real source, and q is still untouched then.
  if (!colour || colour + pal_base != index) return false;
  q->tile_word = uint16_t(base);
  q->bpp = uint8_t(b.bpp);
  q->col = uint8_t(col);
  q->row = uint8_t(py & 7);
  q->hflip = hf;
  q->vflip = (e & 0x8000) != 0;
  q->palette_base = uint8_t(pal_base);
  return true;
}

// Here i is a line-buffer index, not a screen column. obj_tile_line packs the word address in bits
// 0-14, column in 15-17, row in 18-20, the flips in 21 and 22, and a valid flag in 23.
bool trace_sprite(const Ppu *ppu, int i, uint8_t index, PpuHdQuery *q) {
  // An extra object's pixel has its own colour and no tile behind it.
  if (ppu->extra_objects && (ppu->extra_color_line[i] & 0x8000)) return false;
  const uint32_t info = ppu->obj_tile_line[i];
  if (!(info & (1u << 23))) return false;
  const uint16_t *vram = ppu_vram_of(ppu);
  const uint32_t base = info & 0x7FFF;
  const unsigned col = (info >> 15) & 7, row = (info >> 18) & 7;
  const uint16_t p01 = vram[(base + row) & 0x7FFF], p23 = vram[(base + row + 8) & 0x7FFF];
  const unsigned bit = 7 - col;
  const unsigned colour = ((p01 >> bit) & 1) | ((p01 >> (8 + bit)) & 1) << 1 | ((p23 >> bit) & 1) << 2 |
                          ((p23 >> (8 + bit)) & 1) << 3;
  // Four planes give only the low nibble of the index; the high nibble is the palette and is
  // passed on as palette_base.
  if (colour != (index & 15u)) return false;
  q->tile_word = uint16_t(base);
  q->bpp = 4;
  q->col = uint8_t(col);
  q->row = uint8_t(row);
  q->hflip = (info >> 21) & 1;
  q->vflip = (info >> 22) & 1;
  q->palette_base = uint8_t(index & 0xF0);
  return true;
}

}  // namespace

void PpuComposeHdLookupPass(Ppu *ppu, int n) {
  if (!ppu->hd_lookup || !ppu->pixels || n < 1 || n > 240) return;
  if (n == 1) ppu->hd_frame_serial++;
  ppu->hd_line_serial++;
  const PpuRegisterBlock &r = ppu->r;
  const bool mode1 = (r.bgmode & 7) == 1;
  HdLayer layers[3];
  for (int l = 0; l < 3; l++) {
    HdLayer &h = layers[l];
    // trace_bg computes plain scrolled columns and rows, so a mosaic layer, whose pixels repeat,
    // is left out.
    h.on = mode1 && ppu_bg_enabled(ppu, l, 0) && !ppu_bg_mosaic(ppu, l) && !WsShadowLayerActive(l);
    if (!h.on) continue;
    ppu_bg_line_init(&h.b, ppu, l, l < 2 ? 4 : 2, (r.bgmode >> (4 + l)) & 1, 0, 0);
    source_spans(ppu, l, n, &h.spans);
  }
  const int width = 256 + 2 * ppu->side_max;
  const int el = ppu->extent_left;
  uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->pixels) + size_t(n - 1) * ppu->pitch);
  // hires_m7_pitch counts pixels, not bytes: without side space the 4x buffer needs at least 1024
  // per row.
  const bool four = ppu->hires_m7_buffer && (ppu->render_flags & kPpuRenderHiresMode7) && n - 1 < 240 &&
                    ppu->hires_m7_pitch >= uint32_t(4 * width);
  bool filled = false;
  for (int col = 0; col < width; col++) {
    const int x = col - el;
    if (x < -kPpuLineOrigin || x >= kPpuLineEntries - kPpuLineOrigin) continue;
    const int i = x + kPpuLineOrigin;
    const uint16_t e = ppu->main_line[i];
    const uint8_t index = uint8_t(e);
    // Index 0 is the backdrop, which has no tile.
    if (!index) continue;
    const unsigned layer = (e >> 8) & 15;
    PpuHdQuery q{};
    bool ok;
    if (layer < 3) {
      ok = layers[layer].on && trace_bg(layers[layer], x, n, index, &q);
    } else if ((e & 0x0D00) == 0x0400) {
      ok = trace_sprite(ppu, i, index, &q);
    } else {
      ok = false;
    }
    // A pixel altered by colour math or window clipping no longer equals its CGRAM colour;
    // replacing it would lose that effect, so it stays.
    if (!ok || row[col] != xrgb_of(ppu, ppu->cgram[index])) continue;
    q.line_serial = ppu->hd_line_serial;
    q.frame_serial = ppu->hd_frame_serial;
    PpuHdAnswer a{};
    if (!ppu->hd_lookup(ppu->hd_lookup_ctx, ppu, &q, &a)) continue;
    if (a.texels1x) {
      // The 8x8 texels are in unflipped tile order, since q.row and q.col already have the flips
      // undone.
      const uint32_t t = a.texels1x[q.row * 8 + q.col];
      if (t & 0x80000000u) row[col] = dim(ppu, t);
    }
    if (!four || !a.texels4x) continue;
    uint32_t *block = ppu->hires_m7_buffer + size_t(4 * (n - 1)) * ppu->hires_m7_pitch;
    // The first 4x answer on a line whose flag is clear enlarges the whole row into the four
    // buffer rows, so that columns without a replacement show their composed colour. A line
    // already marked keeps its contents.
    if (!filled && !ppu->hires_m7_lines[n - 1]) {
      for (int j = 0; j < 4; j++) {
        uint32_t *dst = block + size_t(j) * ppu->hires_m7_pitch;
        for (int c = 0; c < width; c++) std::fill(dst + 4 * c, dst + 4 * c + 4, row[c]);
      }
    }
    filled = true;
    ppu->hires_m7_lines[n - 1] = 1;
    uint32_t *emissive =
        ppu->hd_emissive && a.emissive4x ? ppu->hd_emissive + size_t(4 * (n - 1)) * ppu->hires_m7_pitch : nullptr;
    for (int j = 0; j < 4; j++) {
      // j and k walk the screen, so the flips apply again inside the 4x4 block. With vflip and
      // q.row 7, j = 0 reads source row 7 * 4 + 3 = 31, the tile's last.
      const unsigned sj = q.vflip ? 3 - unsigned(j) : unsigned(j);
      for (int k = 0; k < 4; k++) {
        const unsigned sk = q.hflip ? 3 - unsigned(k) : unsigned(k);
        const size_t src = size_t(q.row * 4 + sj) * a.stride4x + q.col * 4 + sk;
        const size_t dst = size_t(j) * ppu->hires_m7_pitch + size_t(4 * col + k);
        const uint32_t t = a.texels4x[src];
        // A texel without the opaque bit leaves the block's pixel alone, but writes 0 to the
        // emissive buffer, whose values are not dimmed.
        if (t & 0x80000000u) block[dst] = dim(ppu, t);
        if (emissive) emissive[dst] = (a.emissive4x[src] & 0x80000000u) ? a.emissive4x[src] & 0xFFFFFF : 0;
      }
    }
  }
}
