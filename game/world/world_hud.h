// The HUD put back over the wide picture. The redraw leaves BG3 out; the
// native frame's BG3 image, kept by the raster capture, goes on top here,
// either spread to the picture's edges or scaled and centred.
#pragma once
#include <cstdint>

// The HUD spread to a picture w columns wide (w = output width x 224 /
// output height), or null when the edge-HUD option is off, w is not in
// 257..640, or the HUD is not laid out as the game's own.
const uint32_t *HudWide(int *out_width);

// Draws the HUD over an XRGB picture of the record's output width and
// height.
void CompositeHud(uint32_t *pixels, int stride_bytes);

// The same two with the edge-HUD option given rather than asked, so that
// both presentations can be exercised whatever the option says.
const uint32_t *HudWideWith(bool edge_hud, int *out_width);
void CompositeHudWith(bool edge_hud, uint32_t *pixels, int stride_bytes);
