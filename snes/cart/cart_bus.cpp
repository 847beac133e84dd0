// The cartridge map: which byte of ROM, overlay or SRAM answers a CPU
// address, for the map types that need no coprocessor.
#include <cstdio>
#include <cstdlib>

#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/cart/cart_chips.h"
#include "snes/sa1/sa1.h"
#include "snes/sdd1/sdd1.h"
#include "snes/superfx/superfx.h"

namespace {

// $70-$7D and $F0-$FF below $8000 (reads; writes skip bank $F0).
inline bool lorom_sram_bank(uint8_t bank) { return (bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0; }

// Each bank adds 32 KiB, since its low four bits sit above a 15-bit address. Bank $71, address
// $0010 gives $8010, which an 8 KiB SRAM folds to $0010. The mask is a true wrap only when
// sram_size is a power of two, and callers must have checked that SRAM exists and that the address
// is below $8000.
inline uint32_t lorom_sram_offset(const Cart *cart, uint8_t bank, uint16_t address) {
  return ((uint32_t(bank & 0x0F) << 15) | address) & (cart->sram_size - 1);
}

// Banks $00-$3F and their mirrors $80-$BF. A cartridge without SRAM answers false, so a caller may
// index cart->sram after a true result.
inline bool hirom_sram_window(const Cart *cart, uint8_t bank, uint16_t address) {
  return cart->sram && address >= 0x6000 && address < 0x8000 && (bank & 0x7F) < 0x40;
}

// Each bank adds 8 KiB. Bank $21, address $6005 gives $42005, which a 32 KiB SRAM folds to $2005.
inline uint32_t hirom_sram_offset(const Cart *cart, uint8_t bank, uint16_t address) {
  return ((uint32_t(bank & 0x3F) << 13) | (address & 0x1FFF)) & (cart->sram_size - 1);
}

// ROM offsets wrap at the image size; after cart_replace_rom that size need
// not be a power of two.
inline uint8_t *rom_at(Cart *cart, uint32_t offset) {
  // A power-of-two size takes the cheap mask and other sizes need the division: with $300000
  // bytes, offset $3F0000 lands on $0F0000. The size must not be 0, which would pass the mask test
  // and leave the offset unbounded; cart_getRomPtr rejects that case first.
  const uint32_t size = cart->rom_size;
  return cart->rom + ((size & (size - 1)) == 0 ? (offset & (size - 1)) : (offset % size));
}

void overlay_probe(uint8_t bank, uint16_t address) {
  static bool s_have_last;
  static uint32_t s_last;
  if (!switch_on(SwitchId::OverlayProbe)) return;
  const uint32_t a24 = (uint32_t(bank) << 16) | address;
  // Logs only where a run of reads starts: $208000, $208001, $208002, then $209000 prints the
  // first and the last of these. A repeated read of the same address is silent too.
  if (!s_have_last || (a24 != s_last && a24 != s_last + 1))
    std::fprintf(stderr, "[overlay] f=%d $%06X\n", int(snes_frame_counter), a24);
  // The last address moves on even when nothing was printed; otherwise the third byte of a
  // sequential run would count as a jump.
  s_have_last = true;
  s_last = a24;
}

// ---- coprocessor windows ----
// The chips see the S-CPU's accesses only after catching up to its clock.
inline void catch_up(Cart *cart) {
  // Without a clock source the chips stay where they are.
  if (cart->clock_source) cart_sync_coprocessors(cart, *cart->clock_source);
}

inline bool sdd1_register(uint8_t bank, uint16_t address) {
  return !(bank & 0x40) && address >= 0x4800 && address <= 0x4807;
}

// The tests run from the narrowest claim to the widest: chip registers, banks $C0 and up, SRAM,
// then the LoROM window.
uint8_t sdd1_cart_read(Cart *cart, uint8_t bank, uint16_t address) {
  Sdd1 *chip = cart->sdd1;
  if (sdd1_register(bank, address)) return sdd1_read(chip, address);
  const uint32_t a24 = (uint32_t(bank) << 16) | address;
  if (bank >= 0xC0) {
    uint8_t v;
    // The chip is asked first for the upper half of these banks. When it declines, the byte comes
    // through the bank mapping like the rest.
    if (address >= 0x8000 && sdd1_cpu_read(chip, a24, &v)) return v;
    return sdd1_mmc_read(chip, a24);
  }
  // Banks $F0 and up have already returned above, so of the SRAM banks only $70-$7D get this far.
  if (cart->sram && address < 0x8000 && lorom_sram_bank(bank)) return cart->sram[lorom_sram_offset(cart, bank, address)];
  // A negative offset means that no ROM answers, and the read gives 0. Other offsets index the
  // image directly, without the wrap of rom_at.
  const int64_t off = sdd1_lorom_window_offset(chip, bank, address);
  return off >= 0 ? cart->rom[off] : 0;
}

// Registers have no memory to point at, so they give null. The pointer shows the mapped ROM and
// does not consult sdd1_cpu_read, which can supply a different byte to cart_read.
uint8_t *sdd1_rom_ptr(Cart *cart, uint8_t bank, uint16_t address) {
  if (sdd1_register(bank, address)) return nullptr;
  const int64_t off = bank >= 0xC0 ? sdd1_mmc_offset(cart->sdd1, (uint32_t(bank) << 16) | address)
                                   : sdd1_lorom_window_offset(cart->sdd1, bank, address);
  return off >= 0 ? cart->rom + off : nullptr;
}

// Map type 3: the SuperFX register window, its game-pak RAM and its ROM.
// The GSU is caught up by the runtime, not here.
inline bool superfx_io(uint8_t bank, uint16_t address) {
  return (bank & 0x40) == 0 && address >= 0x3000 && address < 0x3300;
}
// The mask ignores bits 0 and 7, so this takes $70, $71 and their mirrors $F0, $F1. Bit 0 later
// picks the 64 KiB half of the RAM.
inline bool superfx_ram_bank(uint8_t bank) { return (bank & 0x7E) == 0x70; }
inline bool superfx_ram_window(uint8_t bank, uint16_t address) {
  return (bank & 0x40) == 0 && address >= 0x6000 && address < 0x8000;
}

uint8_t superfx_map_read(Cart *cart, uint8_t bank, uint16_t address) {
  SuperFx *chip = cart->superfx;
  if (superfx_io(bank, address)) return superfx_cpu_read_io(chip, address);
  // This test must precede the one on bit 6 of the bank, because $70 and $71 have that bit set and
  // would be read as ROM.
  if (superfx_ram_bank(bank)) return superfx_cpu_read_ram(chip, uint32_t(bank & 1) << 16 | address, 0);
  if (superfx_ram_window(bank, address)) return superfx_cpu_read_ram(chip, address & 0x1FFF, 0);
  // Linear 64 KiB banks: $C1:2345 becomes $412345, less $400000, so ROM offset $12345.
  if (bank & 0x40) return superfx_cpu_read_rom(chip, ((uint32_t(bank & 0x7F) << 16) | address) - 0x400000, 0);
  // Banks of 32 KiB in the upper half: $81:8000 becomes ROM offset $8000.
  if (address >= 0x8000) return superfx_cpu_read_rom(chip, uint32_t(bank & 0x7F) << 15 | (address & 0x7FFF), 0);
  return 0;
}

// Mirrors the decoding of superfx_map_read, but an address in ROM matches no branch and the write
// is dropped.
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
  // Banks $7E and $7F are the console's work RAM, so the cartridge never answers there.
  if (!cart || !cart->rom || cart->rom_size == 0 || (bank & 0xFE) == 0x7E) return nullptr;
  if (cart->type == kCartSa1) return cart->sa1 ? sa1_cpu_memory_ptr(cart->sa1, bank, address) : nullptr;
  if (cart->type == kCartSdd1) return cart->sdd1 ? sdd1_rom_ptr(cart, bank, address) : nullptr;
  const bool system_low = address < 0x8000 && (bank & 0x7F) < 0x40;
  switch (cart->type) {
    case kCartLoRom:
    case kCartCx4:
    case kCartDsp1:
      if (system_low || (cart->sram && address < 0x8000 && lorom_sram_bank(bank))) return nullptr;
      // Bit 15 of the address is dropped, so in banks such as $40 both halves show the same 32
      // KiB: $40:1234 and $40:9234 both give offset $201234.
      return rom_at(cart, (uint32_t(bank & 0x7F) << 15) | (address & 0x7FFF));
    case kCartHiRom:
    case kCartDsp1HiRom:
      if (system_low) return nullptr;
      // Only banks $20-$2F can be overlaid; the mirrors $A0-$AF still show the ROM. An empty slot
      // falls through to the ROM as well.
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
  // The window is 8 KiB wide, so no more than the first 8 KiB of SRAM is reachable, and a 2 KiB
  // SRAM repeats four times in it.
  if (cart_dsp1_sram_window(cart, bank, address)) return cart->sram[address & 0x1FFF & (cart->sram_size - 1)];
  switch (cart->type) {
    // The chip window and the save RAM were both handled above, which leaves only ROM for these
    // boards.
    case kCartDsp1:
    case kCartDsp1HiRom:
      break;
    case kCartSa1:
      if (!cart->sa1) return 0;
      catch_up(cart);
      return sa1_cpu_read(cart->sa1, bank, address, 0xFF);
    case kCartSdd1:
      if (!cart->sdd1) return 0;
      catch_up(cart);
      return sdd1_cart_read(cart, bank, address);
    case kCartLoRom:
    case kCartCx4:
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
  // Reads that no window claimed end here, and addresses without ROM read as 0.
  const uint8_t *p = cart_getRomPtr(cart, bank, address);
  return p ? *p : 0;
}

void cart_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value) {
  if (cart && cart->type == kCartSuperFx) return superfx_map_write(cart, bank, address, value);
  // The null test must stay on the left, because cart_chip_write reads the cartridge's type at
  // once.
  if (!cart || cart_chip_write(cart, bank, address, value)) return;
  if (cart_dsp1_sram_window(cart, bank, address)) {
    cart->sram[address & 0x1FFF & (cart->sram_size - 1)] = value;
    return;
  }
  if (cart->type == kCartSa1 && cart->sa1) {
    catch_up(cart);
    sa1_cpu_write(cart->sa1, bank, address, value);
    // The ROM bank and BW-RAM bank registers move what direct pointers see.
    if (!(bank & 0x40) && address >= 0x2220 && address <= 0x2224) g_cart_map_generation++;
    return;
  }
  if (cart->type == kCartSdd1 && cart->sdd1) {
    catch_up(cart);
    // No return is needed after a register write: the registers lie in banks with bit 6 clear, so
    // the SRAM test for $70-$7D below cannot match as well.
    if (sdd1_register(bank, address)) sdd1_write(cart->sdd1, address, value);
  }
  // The LoROM and S-DD1 cases below index SRAM without a test of their own.
  if (!cart->sram) return;
  switch (cart->type) {
    case kCartSdd1:
      // The LoROM battery RAM; banks $C0 and up belong to the bank registers.
      if (address < 0x8000 && bank >= 0x70 && bank <= 0x7D) cart->sram[lorom_sram_offset(cart, bank, address)] = value;
      break;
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
