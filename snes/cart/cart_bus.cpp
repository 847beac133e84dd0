// The cartridge map: which byte of ROM, overlay or SRAM answers a CPU
// address, for the map types that need no coprocessor.
#include <cstdio>
#include <cstdlib>

#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/cart/cart_chips.h"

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

}  // namespace

uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t address) {
  if (!cart || !cart->rom || cart->rom_size == 0 || (bank & 0xFE) == 0x7E) return nullptr;
  const bool system_low = address < 0x8000 && (bank & 0x7F) < 0x40;
  switch (cart->type) {
    case kCartLoRom:
    case kCartCx4:
    case kCartDsp1:
      if (system_low || (cart->sram && address < 0x8000 && lorom_sram_bank(bank))) return nullptr;
      return rom_at(cart, (uint32_t(bank & 0x7F) << 15) | (address & 0x7FFF));
    case kCartHiRom:
    case kCartDsp1HiRom:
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
  if (uint8_t v; cart_chip_read(cart, bank, address, &v)) return v;
  if (cart_dsp1_sram_window(cart, bank, address)) return cart->sram[address & 0x1FFF & (cart->sram_size - 1)];
  switch (cart->type) {
    case kCartDsp1:
    case kCartDsp1HiRom:
      break;
    case kCartLoRom:
    case kCartCx4:
      if (cart->sram && address < 0x8000 && lorom_sram_bank(bank))
        return cart->sram[lorom_sram_offset(cart, bank, address)];
      break;
    case kCartHiRom:
      if (hirom_sram_window(cart, bank, address)) return cart->sram[hirom_sram_offset(cart, bank, address)];
      break;
    default:
      return 0;
  }
  const uint8_t *p = cart_getRomPtr(cart, bank, address);
  return p ? *p : 0;
}

void cart_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value) {
  if (!cart || cart_chip_write(cart, bank, address, value) || !cart->sram) return;
  if (cart_dsp1_sram_window(cart, bank, address)) {
    cart->sram[address & 0x1FFF & (cart->sram_size - 1)] = value;
    return;
  }
  switch (cart->type) {
    case kCartLoRom:
    case kCartCx4:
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
