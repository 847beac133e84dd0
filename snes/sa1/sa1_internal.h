// Pieces of the SA-1 shared by its bus, its units and its catch-up.
#pragma once
#include <cstdint>

#include "snes/sa1/sa1.h"

// ROM offset of a mapped address (banks $00-$3F/$80-$BF at $8000 and up,
// banks $C0-$FF), -1 where the mapper does not answer. The offset is
// already reduced modulo the ROM size.
int64_t sa1_rom_offset(const Sa1 *chip, uint32_t address24);
// Rebuilds the per-bank ROM windows from the bank registers.
void sa1_rom_remap(Sa1 *chip);
// True for the addresses the mapper serves from ROM.
inline bool sa1_is_rom_address(uint32_t address24) {
  return (address24 & 0x408000) == 0x8000 || ((address24 >> 16) & 0xC0) == 0xC0;
}

// BW-RAM byte at a linear offset (modulo its size); `fallback` without BW-RAM.
uint8_t sa1_bwram_get(const Sa1 *chip, uint32_t offset, uint8_t fallback);
// The protection rule: either write enable, or an offset at or past the
// protected area.
void sa1_bwram_put(Sa1 *chip, uint32_t offset, uint8_t value);

// Writes both processors reach: $2231-$2237.
void sa1_write_shared_dma(Sa1 *chip, uint16_t address, uint8_t value);
// $2250-$2254 and $2258-$225B.
void sa1_write_math(Sa1 *chip, uint16_t address, uint8_t value);
void sa1_write_bit_reader(Sa1 *chip, uint16_t address, uint8_t value);
// $230C and $230D.
uint8_t sa1_read_bit_reader(Sa1 *chip, uint16_t address);
// Character conversion type 2: one row from the bitmap register file.
void sa1_cc2_line(Sa1 *chip);
// S-CPU BW-RAM read while conversion type 1 is active, at BW-RAM offset d.
uint8_t sa1_cc1_read(Sa1 *chip, uint32_t d, uint8_t open_bus);
// Starts the CPU at the SA-1 reset vector (the S-CPU released it).
void sa1_start_cpu(Sa1 *chip);
