// The DMA unit's environment switches (read once) and its trace lines.
#pragma once
#include <cstdint>

struct Dma;

struct DmaSwitches {
  bool loaded;
  bool debug;            // KESTRUNE_DMA_DEBUG set
  bool vram_trace;       // KESTRUNE_VRAM_DMA_TRACE held a "%x-%x" range
  uint32_t vram_lo, vram_hi;
};

const DmaSwitches &dma_switches();

// MDMAEN traces and announcements before a general transfer starts.
void dma_diag_general_start(Dma *dma, uint8_t value);
// Register-write traces of $43x2-$43x4 (debug switch only).
void dma_diag_register_write(Dma *dma, int channel, int reg, uint8_t value, uint8_t bank_before);
// One CGRAM-bound DMA byte (debug switch only).
void dma_diag_cgram_byte(int channel, uint8_t b_adr, uint8_t value, uint8_t a_bank, uint16_t a_adr);
