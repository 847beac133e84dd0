// Background fetch of the whole-line renderer: one BG layer's settings for a
// line, tile-row decoding, the per-pixel source coordinates (anchor bands,
// mosaic, offset per tile, hi-res) and mode-7 texels.
#pragma once
#include <cstdint>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KESTRUNE_PPU_WL_SSE2 1
#endif

#include "snes/ppu/ppu_internal.h"

// Decoded BG pixel: 0 transparent; else bits 0-7 CGRAM index (the colour
// itself at 8 bits per pixel), bits 8-10 tile palette, bit 11 tile priority.
constexpr uint16_t kBgPrio = 1u << 11;

// Effective modes: 0-7 as BGMODE, 8 mode 1 with BG3 priority, 9 mode 7 with EXTBG.
int ppu_wl_effective_mode(const PpuRegisterBlock &r);
extern const uint8_t bit_depths_per_mode[10][4];  // 5 = no such layer

struct PpuBgSetup {
  int layer;
  int bpp;            // 2, 4 or 8
  uint16_t map_base;  // word address
  uint8_t sc_size;    // BGnSC bits 0-1
  uint16_t char_base;
  uint8_t tw_shift, th_shift;  // 3 or 4
  uint16_t words_per_tile;
  uint8_t pal_shift;
  uint8_t pal_base;
  int hofs, vofs;
  bool mosaic;  // the layer's MOSAIC enable bit
  bool opt;     // offset per tile (modes 2, 4, 6)
  bool hires;   // modes 5 and 6
  bool anchor;  // anchor band mapping on this line
  int anchor_x0, anchor_x1;
};

struct PpuWlLine {
  const Ppu *ppu;
  const uint16_t *vram;
  int n;
  int mode;       // effective mode
  int mosaic_size;
  int mosaic_line;  // n under vertical mosaic
};

void ppu_wl_line_init(PpuWlLine *line, const Ppu *ppu, int n);
// screen: 0 main, 1 sub (the anchor mapping needs the screen's window enable).
void ppu_wl_bg_setup(PpuBgSetup *b, const PpuWlLine &line, int layer, int screen);
// Decoded pixel of screen column x through the general path.
uint16_t ppu_wl_bg_pixel(const PpuBgSetup &b, const PpuWlLine &line, int x, int screen);
// Decoded pixels of columns [x0, x1) into out[x0 + 544 ..].
void ppu_wl_bg_row(const PpuBgSetup &b, const PpuWlLine &line, int x0, int x1, int screen, uint16_t *out);
// Whether a layer takes the tile-row path (no mosaic, offset per tile,
// hi-res or anchor band; 8x8 tiles); then ppu_wl_bg_merge_row can decode
// columns [x0, x1) straight into a screen's winners (index x + 544).
bool ppu_wl_bg_plain(const PpuBgSetup &b);
void ppu_wl_bg_merge_row(const PpuBgSetup &b, const PpuWlLine &line, int x0, int x1, uint32_t rank0, uint32_t rank1,
                         uint32_t *win);
#if KESTRUNE_PPU_WL_SSE2
// Eight decoded pixels against eight winners: each non-transparent pixel
// becomes rank (by its priority bit) | tag | pixel, and the larger word
// stays. Unsigned 32-bit compare by flipping the sign bits (SSE2 has only
// the signed one).
inline void ppu_wl_merge8(uint32_t *win, __m128i px16, uint32_t rank0, uint32_t rank1, uint32_t tag) {
  const __m128i zero = _mm_setzero_si128(), sign = _mm_set1_epi32(int32_t(0x80000000u));
  const __m128i prio = _mm_set1_epi32(kBgPrio), r0 = _mm_set1_epi32(int32_t(rank0 | tag)),
                r1 = _mm_set1_epi32(int32_t(rank1 | tag));
  for (int h = 0; h < 2; h++) {
    const __m128i v = h ? _mm_unpackhi_epi16(px16, zero) : _mm_unpacklo_epi16(px16, zero);
    const __m128i high = _mm_cmpeq_epi32(_mm_and_si128(v, prio), prio);
    const __m128i rank = _mm_or_si128(_mm_and_si128(high, r1), _mm_andnot_si128(high, r0));
    const __m128i cand = _mm_andnot_si128(_mm_cmpeq_epi32(v, zero), _mm_or_si128(rank, v));
    __m128i *const w = reinterpret_cast<__m128i *>(win + 4 * h);
    const __m128i cur = _mm_loadu_si128(w);
    const __m128i gt = _mm_cmpgt_epi32(_mm_xor_si128(cand, sign), _mm_xor_si128(cur, sign));
    _mm_storeu_si128(w, _mm_or_si128(_mm_and_si128(gt, cand), _mm_andnot_si128(gt, cur)));
  }
}
#endif

// Mode-7 start of line n (stored in m7_line_x and m7_line_y).
void ppu_wl_mode7_line_start(Ppu *ppu, int n);
// 8-bit mode-7 colour of screen column x from the stored line start.
uint8_t ppu_wl_mode7_colour(const Ppu *ppu, const uint16_t *vram, int x, bool mosaic, int mosaic_size);
// The same for columns [x0, x1) into out[x].
void ppu_wl_mode7_row(const Ppu *ppu, const uint16_t *vram, int x0, int x1, bool mosaic, int mosaic_size,
                      uint8_t *out);
