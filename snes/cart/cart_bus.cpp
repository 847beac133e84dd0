// The cartridge map: which byte of ROM, overlay or SRAM answers a CPU
// address, for the map types that need no coprocessor.
#include <cstdio>
#include <cstdlib>

#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/superfx/superfx.h"

namespace {

// $70-$7D and $F0-$FF below $8000 (reads; writes skip bank $F0).
inline bool lorom_sram_bank(uint8_t bank) { return (bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0; }

inline uint32_t lorom_sram_offset(const Cart *cart, uint8_t bank, uint16_t address) {
  return ((uint32_t(bank & 0x0F) << 15) | address) & (cart->sram_size - 1);
}

inline bool hirom_sram_window(const Cart *cart, uint8_t bank, uint16_t address) {
  return cart->sram && address >= 0x6000 && address < 0x8000 && (bank & 0x7F) < 0x40;
}

inline uint32_t hirom_sram_offset(const Cart *cart, uint8_t bank, uint16_t address) {
  return ((uint32_t(bank & 0x3F) << 13) | (address & 0x1FFF)) & (cart->sram_size - 1);
}

// ROM offsets wrap at the image size; after cart_replace_rom that size need
// not be a power of two.
inline uint8_t *rom_at(Cart *cart, uint32_t offset) {
  const uint32_t size = cart->rom_size;
  return cart->rom + ((size & (size - 1)) == 0 ? (offset & (size - 1)) : (offset % size));
}

void overlay_probe(uint8_t bank, uint16_t address) {
  static bool s_have_last;
  static uint32_t s_last;
  if (!switch_on(SwitchId::OverlayProbe)) return;
  const uint32_t a24 = (uint32_t(bank) << 16) | address;
  if (!s_have_last || (a24 != s_last && a24 != s_last + 1))
    std::fprintf(stderr, "[overlay] f=%d $%06X\n", int(snes_frame_counter), a24);
  s_have_last = true;
  s_last = a24;
}

// Map type 3: the SuperFX register window, its game-pak RAM and its ROM.
// The GSU is caught up by the runtime, not here.
inline bool superfx_io(uint8_t bank, uint16_t address) {
  return (bank & 0x40) == 0 && address >= 0x3000 && address < 0x3300;
}
inline bool superfx_ram_bank(uint8_t bank) { return (bank & 0x7E) == 0x70; }
inline bool superfx_ram_window(uint8_t bank, uint16_t address) {
  return (bank & 0x40) == 0 && address >= 0x6000 && address < 0x8000;
}

uint8_t superfx_map_read(Cart *cart, uint8_t bank, uint16_t address) {
  SuperFx *chip = cart->superfx;
  if (superfx_io(bank, address)) return superfx_cpu_read_io(chip, address);
  if (superfx_ram_bank(bank)) return superfx_cpu_read_ram(chip, uint32_t(bank & 1) << 16 | address, 0);
  if (superfx_ram_window(bank, address)) return superfx_cpu_read_ram(chip, address & 0x1FFF, 0);
  if (bank & 0x40) return superfx_cpu_read_rom(chip, ((uint32_t(bank & 0x7F) << 16) | address) - 0x400000, 0);
  if (address >= 0x8000) return superfx_cpu_read_rom(chip, uint32_t(bank & 0x7F) << 15 | (address & 0x7FFF), 0);
  return 0;
}

void superfx_map_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value) {
  SuperFx *chip = cart->superfx;
  if (superfx_io(bank, address))
    superfx_cpu_write_io(chip, address, value);
  else if (superfx_ram_bank(bank))
    superfx_cpu_write_ram(chip, uint32_t(bank & 1) << 16 | address, value);
  else if (superfx_ram_window(bank, address))
    superfx_cpu_write_ram(chip, address & 0x1FFF, value);
}

}  // namespace

uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t address) {
  if (!cart || !cart->rom || cart->rom_size == 0 || (bank & 0xFE) == 0x7E) return nullptr;
  const bool system_low = address < 0x8000 && (bank & 0x7F) < 0x40;
  switch (cart->type) {
    case kCartLoRom:
      if (system_low || (cart->sram && address < 0x8000 && lorom_sram_bank(bank))) return nullptr;
      return rom_at(cart, (uint32_t(bank & 0x7F) << 15) | (address & 0x7FFF));
    case kCartHiRom:
      if (system_low) return nullptr;
      if (address >= 0x8000 && (bank & 0x70) == 0x20) {
        if (uint8_t *window = cart->overlay[bank & 0x0F]) {
          overlay_probe(bank, address);
          return window + (address - 0x8000);
        }
      }
      return rom_at(cart, (uint32_t(bank & 0x3F) << 16) | address);
    default:
      // No cartridge, or a map that lives behind a coprocessor.
      return nullptr;
  }
}

uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t address) {
  if (!cart) return 0;
  switch (cart->type) {
    case kCartLoRom:
      if (cart->sram && address < 0x8000 && lorom_sram_bank(bank))
        return cart->sram[lorom_sram_offset(cart, bank, address)];
      break;
    case kCartHiRom:
      if (hirom_sram_window(cart, bank, address)) return cart->sram[hirom_sram_offset(cart, bank, address)];
      break;
    case kCartSuperFx:
      return superfx_map_read(cart, bank, address);
    default:
      return 0;
  }
  const uint8_t *p = cart_getRomPtr(cart, bank, address);
  return p ? *p : 0;
}

void cart_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value) {
  if (cart && cart->type == kCartSuperFx) return superfx_map_write(cart, bank, address, value);
  if (!cart || !cart->sram) return;
  switch (cart->type) {
    case kCartLoRom:
      // Bank $F0 reads as SRAM but drops writes.
      if (address < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF1))
        cart->sram[lorom_sram_offset(cart, bank, address)] = value;
      break;
    case kCartHiRom:
      if (hirom_sram_window(cart, bank, address)) cart->sram[hirom_sram_offset(cart, bank, address)] = value;
      break;
    default:
      break;
  }
}
