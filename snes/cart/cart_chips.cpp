// The coprocessors behind the cartridge: which map types have them, their
// creation at load, reset, catch-up, state and the CX4 and DSP-1 windows of
// the S-CPU (the SA-1 and S-DD1 windows are the cartridge bus's).
#include "snes/cart/cart_chips.h"

#include "runtime/state/state_stream.h"
#include "snes/cx4/cx4.h"
#include "snes/dsp1/dsp1.h"
#include "snes/sa1/sa1.h"
#include "snes/sdd1/sdd1.h"
#include "snes/superfx/superfx.h"
#include "snes/machine/snes.h"

namespace {

inline bool dsp1_type(uint8_t type) { return type == kCartDsp1 || type == kCartDsp1HiRom; }
inline bool cx4_window(uint8_t bank, uint16_t address) { return !(bank & 0x40) && address >= 0x6000 && address < 0x8000; }
// The mask leaves banks $00-$1F and $80-$9F. Banks $20-$3F and $A0-$BF at the same addresses
// belong to cart_dsp1_sram_window, so the two never overlap.
inline bool dsp1_window(uint8_t bank, uint16_t address) {
  return (bank & 0x60) == 0 && address >= 0x6000 && address < 0x8000;
}

}  // namespace

bool cart_chip_modelled(uint32_t type) {
  return type == kCartSuperFx || type == kCartCx4 || type == kCartDsp1 || type == kCartDsp1HiRom || type == kCartSa1 || type == kCartSdd1;
}

// Fills a separate set of pointers, so a failed creation leaves those of the cartridge untouched.
// The CX4 keeps the rom and sram pointers it is given, so these buffers must outlive it. A type
// without a chip succeeds with every pointer null.
bool cart_create_chips(CartChips *chips, uint8_t type, uint8_t *rom, uint32_t rom_size, uint8_t *sram,
                       uint32_t sram_size) {
  *chips = {};
  if (type == kCartSuperFx) {
    chips->superfx = superfx_create(rom, rom_size, sram, sram_size);
    return chips->superfx != nullptr;
  }
  if (type == kCartCx4) {
    chips->cx4 = cx4_create(rom, rom_size, sram, sram_size);
    if (!chips->cx4) return false;
    // The result can be ignored: for a chip that exists the call returns 1, since the data ROM is
    // synthesized when no file is found.
    cx4_load_firmware(chips->cx4, nullptr);
  } else if (dsp1_type(type)) {
    // The firmware is the user's file; without it the board cannot work.
    chips->dsp1 = dsp1_create();
    if (!chips->dsp1 || !dsp1_load_firmware(chips->dsp1, nullptr)) {
      // This is also reached with a null pointer, when dsp1_create itself failed.
      dsp1_destroy(chips->dsp1);
      chips->dsp1 = nullptr;
      return false;
    }
  } else if (type == kCartSa1) {
    chips->sa1 = sa1_create(rom, rom_size, sram, sram_size);
    return chips->sa1 != nullptr;
  } else if (type == kCartSdd1) {
    chips->sdd1 = sdd1_create(rom, rom_size, sram, sram_size);
    return chips->sdd1 != nullptr;
  }
  return true;
}

// Overwrites the pointers without freeing what they held, so the old chips must be destroyed
// first.
void cart_install_chips(Cart *cart, const CartChips &chips) {
  cart->superfx = chips.superfx;
  cart->cx4 = chips.cx4;
  cart->dsp1 = chips.dsp1;
  cart->sa1 = chips.sa1;
  cart->sdd1 = chips.sdd1;
}

void cart_destroy_modelled_chips(Cart *cart) {
  superfx_destroy(cart->superfx);
  cx4_destroy(cart->cx4);
  dsp1_destroy(cart->dsp1);
  sa1_destroy(cart->sa1);
  sdd1_destroy(cart->sdd1);
  // Clearing the pointers keeps a second call from freeing the same chips again.
  cart_install_chips(cart, CartChips{});
}

void cart_reset_modelled_chips(Cart *cart) {
  if (cart->superfx) superfx_reset(cart->superfx);
  cx4_reset(cart->cx4);
  dsp1_reset(cart->dsp1);
  sa1_reset(cart->sa1);
  sdd1_reset(cart->sdd1);
}

void cart_sync_modelled_chips(Cart *cart, uint64_t master_clock) {
  if (cart->superfx) superfx_sync(cart->superfx, master_clock);
  cx4_sync(cart->cx4, master_clock);
  dsp1_sync(cart->dsp1, master_clock);
  if (cart->sdd1) sdd1_sync();
  if (cart->sa1) {
    // The address has to be set before the sync, so that the SA-1 runs its catch-up with the
    // current one.
    sa1_set_cpu_bus_address(cart->sa1, cart->cpu_bus_address);
    sa1_sync(cart->sa1, master_clock);
  }
}

void cart_saveload_modelled_chips(Cart *cart, SaveLoadStream *stream) {
  // An older stream holds no SuperFX block; trying to read one would shift everything after it.
  if (cart->superfx && snes_saveload_get_version() > 8) superfx_saveload(cart->superfx, stream);
  if (cart->cx4) cx4_saveload(cart->cx4, stream);
  if (cart->dsp1) dsp1_saveload(cart->dsp1, stream);
  if (cart->sdd1) sdd1_saveload(cart->sdd1, stream);
  if (cart->sa1) {
    // Stored only for SA-1 cartridges and ahead of the chip's own state. Saving and loading share
    // this path, so changing the order breaks existing streams.
    sl_value(stream, cart->cpu_bus_address);
    sa1_saveload(cart->sa1, stream);
  }
}

bool cart_chip_read(Cart *cart, uint8_t bank, uint16_t address, uint8_t *value) {
  if (cart->type == kCartCx4) {
    // Runs on each read, not just those in the window, because the ownership test below depends on
    // how far the chip has got. Without a clock source the time passed is 0, for which cx4_sync
    // runs no cycles.
    cart_sync_coprocessors(cart, cart->clock_source ? *cart->clock_source : 0);
    if (cx4_window(bank, address)) {
      *value = cx4_read(cart->cx4, address);
      return true;
    }
    // The last 64 bytes of banks $00 and $80 hold the CPU's vectors; while the chip owns the bus
    // it answers these reads in place of the ROM.
    if ((bank & 0x7F) == 0 && address >= 0xFFC0 && cx4_owns_bus(cart->cx4)) {
      *value = cx4_read_vector_override(cart->cx4, address);
      return true;
    }
  } else if (dsp1_type(cart->type)) {
    cart_sync_coprocessors(cart, cart->clock_source ? *cart->clock_source : 0);
    // Address bit 12 picks the port: $6000-$6FFF passes 0 and $7000-$7FFF passes 1.
    if (dsp1_window(bank, address)) {
      *value = dsp1_read(cart->dsp1, (address >> 12) & 1);
      return true;
    }
  }
  return false;
}

bool cart_chip_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value) {
  if (cart->type == kCartCx4) {
    cart_sync_coprocessors(cart, cart->clock_source ? *cart->clock_source : 0);
    // Returning false lets cart_write go on to its SRAM handling.
    if (!cx4_window(bank, address)) return false;
    cx4_write(cart->cx4, address, value);
    return true;
  }
  if (dsp1_type(cart->type)) {
    cart_sync_coprocessors(cart, cart->clock_source ? *cart->clock_source : 0);
    if (!dsp1_window(bank, address)) return false;
    dsp1_write(cart->dsp1, (address >> 12) & 1, value);
    return true;
  }
  return false;
}

bool cart_dsp1_sram_window(const Cart *cart, uint8_t bank, uint16_t address) {
  return dsp1_type(cart->type) && cart->sram && (bank & 0x60) == 0x20 && address >= 0x6000 && address < 0x8000;
}
