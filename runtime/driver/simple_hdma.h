// HDMA replay for drawing: walks one channel's table a line at a time
// straight out of work RAM or the ROM image and writes the PPU registers it
// names. The frame drivers use it after the frame's CPU part, with the
// machine's own beam-driven HDMA switched off.
#pragma once
#include <cstdint>

struct DmaChannel;

struct SimpleHdma {
  const uint8_t *table;      // null = channel off
  const uint8_t *indir_ptr;  // indirect data
  uint8_t rep_count;         // line counter, bit 7 = repeat
  uint8_t mode;              // mode in bits 0-2, indirect in bit 6
  uint8_t ppu_addr;          // B address
  uint8_t indir_bank;
};

void SimpleHdma_Init(SimpleHdma *state, const DmaChannel *regs);
void SimpleHdma_DoLine(SimpleHdma *state);
// Host pointer behind a 24-bit guest address: work RAM, else the cartridge's
// ROM; null where neither maps it.
const uint8_t *SimpleHdma_GetPtr(uint32_t address24);
