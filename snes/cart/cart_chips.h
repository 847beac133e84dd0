// The cartridge's side of its coprocessors: SuperFX (map type 3), CX4 (4),
// DSP-1 (5 and 6), SA-1 (7) and S-DD1 (8).
#pragma once
#include <cstdint>

#include "snes/cart/cart.h"

struct CartChips {
  SuperFx *superfx;
  Cx4 *cx4;
  Dsp1 *dsp1;
  Sa1 *sa1;
  Sdd1 *sdd1;
};

// Map types whose chip is modelled, so the loader takes them.
bool cart_chip_modelled(uint32_t type);
// Creates the chip of a map type over the new ROM and RAM; false (nothing
// left allocated) when memory runs out or a DSP-1 has no firmware.
bool cart_create_chips(CartChips *chips, uint8_t type, uint8_t *rom, uint32_t rom_size, uint8_t *sram,
                       uint32_t sram_size);
void cart_install_chips(Cart *cart, const CartChips &chips);
void cart_destroy_modelled_chips(Cart *cart);
void cart_reset_modelled_chips(Cart *cart);
// Catches the present chip up: SuperFX, CX4, DSP-1, S-DD1, then SA-1 (with
// the noted bus address).
void cart_sync_modelled_chips(Cart *cart, uint64_t master_clock);
// The present chip's state after the battery RAM (the SuperFX's only in
// streams of version 9 and later).
void cart_saveload_modelled_chips(Cart *cart, SaveLoadStream *stream);
// The chip windows of the S-CPU map; false when the address is not the chip's.
// Both first bring the chips up to the cartridge's clock.
bool cart_chip_read(Cart *cart, uint8_t bank, uint16_t address, uint8_t *value);
bool cart_chip_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value);
// Save RAM of a DSP-1 board: $6000-$7FFF of banks $20-$3F and $A0-$BF.
bool cart_dsp1_sram_window(const Cart *cart, uint8_t bank, uint16_t address);
