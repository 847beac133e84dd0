// A plain mode-1 field as the raster capture accepts it: the work-RAM words
// of its scene and layers, and its picture-unit registers. Shared by the
// raster tests and the capture benchmark.
#pragma once
#include <cstdint>
#include <vector>

#include "snes/ppu/ppu.h"

namespace worldtest {

// A work-RAM word and the value a fixture puts there.
struct Word {
  uint32_t address;
  uint16_t value;
};

// Scene, camera, both world layers' sizes, map and tile-table addresses,
// tilemap VRAM addresses ((BGnSC >> 2) x 1,024) and the layer word of a
// plain mode-1 field: 512 x 512 on both layers, BG1 world layer 0.
inline const std::vector<Word> kPlainField = {
    {0x0644, 100},   {0x0642, 0},      {0x068A, 0},      {0x068E, 0},      {0x0692, 512},
    {0x0694, 512},   {0x0696, 512},    {0x0698, 512},    {0x069A, 1024},   {0x069C, 1024},
    {0x069E, 0xA000}, {0x06A0, 0xC000}, {0x06AE, 0x2000}, {0x06B0, 0x2800}, {0x06BE, 0x1000},
    {0x06C0, 0x1800}, {0x06EE, 0x0005}, {0x06D6, 0},      {0x06D8, 0},      {0x06DA, 512},
    {0x06DE, 512},
};

// The register head of that field: mode 1 with BG3 priority, no mosaic,
// no windows, BG1..BG3 and sprites on the main screen.
inline void plain_registers(PpuRegisterBlock &r) {
  r = PpuRegisterBlock{};
  r.inidisp = 0x0F;
  r.bgmode = 0x09;
  r.bg1sc = 0x10;
  r.bg2sc = 0x18;
  r.bg3sc = 0x78;
  r.bg12nba = 0x22;
  r.bg34nba = 0x06;
  r.tm = 0x17;
  r.cgwsel = 0x80;
}

}  // namespace worldtest
