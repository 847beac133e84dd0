// The cartridge's side of the CX4 and DSP-1 (map types 4, 5 and 6).
#pragma once
#include <cstdint>

#include "snes/cart/cart.h"

struct CartChips {
  Cx4 *cx4;
  Dsp1 *dsp1;
};

// Map types whose chip is modelled, so the loader takes them.
bool cart_chip_modelled(uint32_t type);
// Creates the chip of a map type over the new ROM and RAM; false (nothing
// left allocated) when memory runs out or a DSP-1 has no firmware.
bool cart_create_chips(CartChips *chips, uint8_t type, const uint8_t *rom, uint32_t rom_size, uint8_t *sram,
                       uint32_t sram_size);
void cart_destroy_modelled_chips(Cart *cart);
void cart_reset_modelled_chips(Cart *cart);
void cart_sync_cx4(Cart *cart, uint64_t master_clock);
void cart_sync_dsp1(Cart *cart, uint64_t master_clock);
void cart_saveload_cx4(Cart *cart, SaveLoadStream *stream);
void cart_saveload_dsp1(Cart *cart, SaveLoadStream *stream);
// The chip windows of the S-CPU map; false when the address is not the chip's.
// Both first bring the chips up to the cartridge's clock.
bool cart_chip_read(Cart *cart, uint8_t bank, uint16_t address, uint8_t *value);
bool cart_chip_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value);
// Save RAM of a DSP-1 board: $6000-$7FFF of banks $20-$3F and $A0-$BF.
bool cart_dsp1_sram_window(const Cart *cart, uint8_t bank, uint16_t address);
