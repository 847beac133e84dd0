// Helpers shared by the PPU's own files.
#pragma once
#include <array>
#include <cstdint>

#include "snes/ppu/ppu.h"

// Rebuild the brightness and mosaic tables when their register changed.
void ppu_updateBrightnessTables(Ppu *ppu);
void ppu_updateMosaicTable(Ppu *ppu);

// The line job stamps the write log with the line it steps (line + 1).
void ppu_wlog_set_line(uint32_t frame, int line_plus_one);
// Appends one entry unless the source is the raster replay or a guest scope runs.
void ppu_wlog_append(uint16_t reg, uint8_t value);

// Environment switches, each read once on first use (switches_reload forgets
// them).
bool ppu_sw_bgxsc_trace();
bool ppu_sw_vmain_trace();
bool ppu_sw_render_reads();
bool ppu_sw_obj_edge_clip();
// KESTRUNE_LAYER_MASK replaces the debug layer mask on the first call only.
void ppu_sw_apply_layer_mask();

// One layer's spans on one line: edges ascending, span k = [edge k, edge k + 1).
struct PpuWindowSpans {
  int16_t edge[8];
  int16_t offset[7];  // added to the layer's horizontal scroll per span
  uint8_t count;      // number of spans
  uint8_t masked;     // bit k: span k lies inside the layer's window
};
void PpuWindows_CalcWithExtra(PpuWindowSpans *spans, const Ppu *ppu, int layer, int y, int extra_left,
                              int extra_right);
void PpuWindows_Clear(PpuWindowSpans *spans, const Ppu *ppu, int layer, int n);

inline const uint16_t *ppu_vram_of(const Ppu *ppu) { return ppu->vram_source ? ppu->vram_source : ppu->vram; }
inline bool ppu_bit(const uint8_t *bits, unsigned i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// Tile-row decoding: byte i of the entry holds bit 7 - i of the plane byte
// (pixel i of the row), or bit i for a mirrored row. OR-ing the entries of
// plane k shifted left by k gives the eight colours at once.
constexpr std::array<uint64_t, 256> ppu_make_expand(bool mirrored) {
  std::array<uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; b++) {
    uint64_t v = 0;
    for (unsigned i = 0; i < 8; i++) v |= uint64_t((b >> (mirrored ? i : 7 - i)) & 1) << (8 * i);
    t[b] = v;
  }
  return t;
}
inline constexpr std::array<uint64_t, 256> kPpuExpand = ppu_make_expand(false);
inline constexpr std::array<uint64_t, 256> kPpuExpandMirrored = ppu_make_expand(true);
