// The frame dump (--framedump DIR): for each frame of a range, the work RAM
// with its CRC-32 and, when asked, the drawn picture and the picture unit's
// memories and registers.
#pragma once
#include <cstdint>
#include <cstdio>

struct Ppu;

struct FrameDumpSettings {
  char dir[512];
  bool pixels;
  uint32_t start, end;
};
extern FrameDumpSettings g_framedump;

// Reads the range and picture switches, creates the folder, installs the
// runtime's frame hook and prints the range. False, after one line on
// standard error, when the folder cannot be made or written to.
bool FrameDump_Init(const char *dir);
// The runtime's frame hook: the frame's JSON and work RAM, in range.
void framedump_callback(uint32_t frame, const uint8_t *wram);
// The picture just drawn, as a 32-bit top-down BMP.
void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int pitch, int width, int height);
// VRAM, CGRAM and the PPU registers (KESTRUNE_FRAMEDUMP_VIDEO = "1" too).
void FrameDump_Ppu(uint32_t frame, const Ppu *ppu);
// A 32-bit BMP header (54 bytes) for a top-down picture.
void FrameDumpBmpHeader32(uint8_t *out54, int width, int height);

// The recorder's events of a frame (none: it is not part of this system).
int ppudma_dma_collect(uint32_t frame, void *out, int capacity, int *evicted);
