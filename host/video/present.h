// Presentation of one frame through the active renderer table: the stage
// copy, frame blending, the present log, and the live layouts.
#pragma once
#include <cstdint>

struct ZazuroFrameBlend;

extern int g_snes_width, g_snes_height;  // the picture's size
extern double g_simulation_hz;
extern uint32_t g_present_frame;  // emulated frame being presented
extern float g_present_alpha;
extern ZazuroFrameBlend *g_blend;
extern uint32_t g_blend_frame;

// Presents a width x height picture (pitch in bytes) at resolution factor 1.
void PresentPicture(const uint32_t *picture, int width, int height, int pitch);
// Presents the picture (G x H, packed) beside or under a live canvas (cw x ch,
// packed); false when the canvas is unusable and nothing was presented.
bool PresentLiveLayout(int layout, const uint32_t *picture, int g, int h, const uint32_t *canvas, int cw, int ch);
