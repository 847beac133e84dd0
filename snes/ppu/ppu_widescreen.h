// Widescreen side space: how much picture is drawn beyond the console's 256
// pixels on each line and how each layer fills it. The setters validate and
// store into the PPU record only (so the world renderer can apply them to its
// own copies); the band lookups, world-clip bounds and remaps read them back
// while the background drawers and the compositor work.
#pragma once
#include <cstdint>

#include "snes/ppu/ppu.h"

struct PpuWindowSpans;

// One piece of an elastic band: native columns [src_x0, src_x1) are resampled
// onto screen columns [dst_x0, dst_x1) (which may lie in the side space).
struct PpuElasticSegment {
  int16_t src_x0, src_x1, dst_x0, dst_x1;
};
static_assert(sizeof(PpuElasticSegment) == 4 * sizeof(int16_t), "a segment is four values");

constexpr int kPpuMaxSideSpace = 272;

// ---- side space and anchor ----
void PpuSetExtraSpace(Ppu *ppu, uint16_t n);
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t n);
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int hint);
void PpuSetWidescreenViewAnchor(Ppu *ppu, uint8_t on);
// KESTRUNE_WS_EXTRA read once: -1 when unset or empty, else 0..272.
int PpuWsExtraOverride();

// ---- HUD split and HUD sprites ----
void PpuSetWidescreenHudSplit(Ppu *ppu, uint8_t rows, uint8_t left_end, uint8_t right_start);
uint8_t PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, uint8_t on);
uint8_t PpuSetWsHudOamBand(Ppu *ppu, uint8_t rows, uint8_t left_end, uint8_t right_start);
uint8_t PpuSetWsHudOamShift(Ppu *ppu, uint8_t count);
uint8_t PpuSetWsHudOamShiftRange(Ppu *ppu, uint8_t start, uint8_t count);
uint8_t PpuSetWsHudOamShiftRange2(Ppu *ppu, uint8_t start, uint8_t count);

// ---- per-layer options ----
void PpuSetWidescreenBg3Widen(Ppu *ppu, uint8_t line);
void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t value, uint8_t mode);
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, uint8_t layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, uint8_t layer, uint8_t a, uint8_t b);
uint8_t PpuSetMode2LayerCapture(Ppu *ppu, int which);
// Per visible line 1..224 (row line - 1) and column: the captured colour number.
const uint8_t (*PpuGetMode2LayerCapture(const Ppu *ppu))[256];
const uint8_t (*PpuGetMode2Bg1Palette(const Ppu *ppu))[256];
void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn fn, void *ctx);

// ---- sprite hints ----
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t *bits16);
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t *bits16);
void PpuWsEnableOamFullX(Ppu *ppu, uint8_t on);
void PpuWsSetOamFullX(Ppu *ppu, unsigned sprite, int16_t x);

// ---- bands (an invalid band is stored empty) ----
void PpuSetWidescreenLayerClampBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom);
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom);
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom);
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint8_t x0, uint8_t x1);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                         uint8_t x0, uint8_t x1);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint16_t left,
                                          uint16_t right);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                              uint16_t left, uint16_t right);
void PpuSetWidescreenLayerWorldClipBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint8_t mode,
                                        uint16_t left, uint16_t right);
void PpuSetWidescreenLayerWorldClipBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                            uint8_t mode, uint16_t left, uint16_t right);
void PpuSetWidescreenLayerWorldRepeatBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint16_t left,
                                          uint16_t right, uint16_t period);
void PpuSetWidescreenLayerWorldRepeatBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                              uint16_t left, uint16_t right, uint16_t period);
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom,
                                      const PpuElasticSegment *segments, int count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                          const PpuElasticSegment *segments, int count);
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                               uint16_t m, uint16_t o, uint16_t t, uint16_t u);

// ---- band lookups and remaps (the reading side) ----
// World band slot 0 or 1 covering line y for layer 0..4 (4 = sprites), or -1.
int PpuWidescreenLayerWorldBandAt(const Ppu *ppu, int layer, int y);
// Elastic slot 0..5 covering line y for BG layer 0..3, or -1.
int PpuWidescreenLayerElasticBandAt(const Ppu *ppu, int layer, int y);
// Screen columns [left, right) a world-clipped layer may cover on line y.
bool PpuWorldClipBounds(const Ppu *ppu, int layer, int y, int *left, int *right);
// Merges a staged layer line into a screen line through a world band
// (both lines indexed like the line buffers, entry x + 544).
void PpuMergeWorldBoundedBackground(int side_left, int side_right, uint16_t *dst, const uint16_t *staged,
                                    int world_left, int world_right, int ref_scroll, bool clip, int period);
// Elastic resampling of slot `slot` for layer `layer` of a staged line.
void PpuMergeElasticBackground(const Ppu *ppu, int layer, int slot, uint16_t *dst, const uint16_t *staged);
// Stretch of the native 256 columns over the picture extents.
void PpuMergeStretchedBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *staged);
// Native columns plus the side space filled by repetition or mirroring.
void PpuMergeRepeatedBackground(const Ppu *ppu, int layer, int y, uint16_t *dst, const uint16_t *staged);
// Shifts the side-space spans of a layer by its margin gap.
void PpuApplyMarginGap(const Ppu *ppu, int layer, PpuWindowSpans *spans);
// Copies line y of a layer's staging line (overlay_lines[n]) to overlay surface n.
void PpuWriteOverlayRenderLine(Ppu *ppu, int n, int y);

// Whether y lies in a layer's line band [top, bottom) (used only when top <
// bottom): one unsigned comparison, bottom - top being positive.
inline bool ppu_in_band(uint8_t top, uint8_t bottom, int y) {
  return top < bottom && unsigned(y - top) < unsigned(bottom - top);
}
