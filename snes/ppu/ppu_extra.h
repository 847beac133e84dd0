// Host pictures at the layer level: extra objects (host sprite images sorted
// among the real sprites of a line) and overlay surfaces (host buffers that
// receive one layer's own pixels inside a capture rectangle).
#pragma once
#include <cstdint>

#include "snes/ppu/ppu.h"

// The caller keeps the array and its images alive while they are set.
void PpuSetExtraObjects(Ppu *ppu, const PpuExtraObject *objects, uint32_t count);

// Composes the objects covering screen row `row` into one line: `origin` is
// the buffer index of screen column 0, `length` the buffer's entry count,
// `first_sprite` the line's first sprite (priority rotation). A written pixel
// sets the layer line entry, its colour (bit 15 set) and its sort key.
// Returns true when at least one pixel was written.
bool PpuComposeExtraObjects(const PpuExtraObject *objects, uint32_t count, int row, int origin, int length,
                            unsigned first_sprite, uint16_t *colour_line, uint16_t *layer_line, uint64_t *key_line);

// Surfaces 0-3 receive BG1-BG4, surface 4 the sprites.
bool PpuBindOverlaySurface(Ppu *ppu, unsigned surface, uint32_t *pixels, uint32_t pitch);
bool PpuSetOverlayCapture(Ppu *ppu, unsigned surface, int x, int y, int width, int height, uint8_t options);
bool PpuSetOverlayOamRange(Ppu *ppu, unsigned first, unsigned count);
void PpuClearOverlayCaptures(Ppu *ppu);
void PpuClearOverlayBindings(Ppu *ppu);

// Internal to the PPU: whether surface n is bound and its rectangle covers line n.
inline bool ppu_overlay_covers(const Ppu *ppu, int surface, int line) {
  const PpuOverlayCapture &c = ppu->overlay_captures[surface];
  return ppu->overlay_pixels[surface] && ppu->overlay_pitch[surface] && c.x0 < c.x1 && c.y0 < line && line <= c.y1;
}
// Sprite capture of line n: columns [*x0, *x1) of sprite s go to the sprite
// overlay line; *only is true when they leave the sprite line.
bool ppu_overlay_sprite_capture(const Ppu *ppu, int n, unsigned sprite, int *x0, int *x1, bool *only);
// Extra objects of line n composed into obj_line (after the sprite fetch).
bool ppu_compose_line_extra_objects(Ppu *ppu, int n, unsigned first_sprite);
