// Routing of the guest bus: work RAM, registers, cartridge windows, SRAM and
// ROM, with the word rules and the open-bus byte.
#include "runtime/bus/guest_bus.h"

#include <cstdint>

#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/cx4/cx4.h"
#include "snes/machine/snes.h"

CpuAotMasterCreditHook g_cpu_aot_master_credit_hook;
CpuAotInstructionBoundaryHook g_cpu_aot_instruction_boundary_hook;
CpuStageWindowStoreHook g_stage_window_store_hook;

namespace {

inline Cart *bus_cart() { return g_snes ? g_snes->cart : nullptr; }
inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool in_6000_window(uint16_t a) { return a >= 0x6000 && a < 0x8000; }

// Register reads and writes count toward the catch-up estimates.
inline void count_register_access(uint16_t a) {
  g_main_cpu_cycles_estimate += 256;
  if ((a & 0x7FC0) == 0x2140) g_apu_pace_cycles_estimate += 256;
}

// Which chip window of the cartridge claims an address, by map family; the
// cartridge answers for the chip it carries and as unmapped for one it lacks.
enum ChipWindow { kNoWindow, kWholeCart, kCx4Window, kDspWindow };

inline ChipWindow chip_window(const Cart *cart, uint8_t bank, uint16_t a) {
  const uint8_t t = cart->type;
  if (t == kCartSuperFx || t == kCartSa1) return kWholeCart;
  if (t == kCartSdd1 && bank >= 0xC0) return kWholeCart;
  if (t == kCartCx4 && system_bank(bank) && in_6000_window(a)) return kCx4Window;
  // While the CX4 holds the ROM bus it answers the vector fetches itself.
  if (t == kCartCx4 && (bank & 0x7F) == 0 && a >= 0xFFC0 && cx4_owns_bus(cart->cx4)) return kWholeCart;
  if ((t == kCartDsp1 || t == kCartDsp1HiRom) && (bank & 0x60) == 0 && in_6000_window(a)) return kDspWindow;
  return kNoWindow;
}

// Whether a + 1 is still inside the same family's window (word accesses).
inline bool same_window(const Cart *cart, ChipWindow w, uint16_t next) {
  if (!in_6000_window(next)) return false;
  if (w == kCx4Window) return cart->type == kCartCx4;
  return cart->type == kCartDsp1 || cart->type == kCartDsp1HiRom;
}

inline uint8_t *rom_ptr(uint8_t bank, uint16_t a) { return RomPtr((uint32_t(bank) << 16) | a); }

// The byte after `p` for a word read from ROM. The two bytes are consecutive
// in the image; at the image's last byte the mirror repeats from its start,
// and anywhere else the map is asked for the next address, so a word read
// never runs past a buffer.
uint8_t rom_next(const Cart *cart, const uint8_t *p, uint8_t bank, uint16_t a) {
  if (cart && cart->rom && cart->rom_size) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(cart->rom);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (at >= base && at - base + 1 < cart->rom_size) return p[1];
    if (at >= base && at - base + 1 == cart->rom_size) return cart->rom[0];
  }
  const uint8_t *q = rom_ptr(bank, uint16_t(a + 1));
  return q ? *q : *p;
}

// ROM, SRAM, chip windows and open bus: everything above work RAM and the
// registers.
uint8_t read8_cart_side(CpuState *cpu, Cart *cart, uint8_t bank, uint16_t a) {
  if (cart) {
    if (chip_window(cart, bank, a) != kNoWindow) return cart_read(cart, bank, a);
    const int32_t off = cpu_sram_offset(bank, a);
    if (off >= 0) return g_sram[off];
    if (cart->type == kCartLoRom && system_bank(bank) && in_6000_window(a)) return cpu->open_bus;
  }
  const uint8_t *p = rom_ptr(bank, a);
  return p ? *p : cpu->open_bus;
}

}  // namespace

int32_t cpu_sram_offset(uint8_t bank, uint16_t a) {
  const uint32_t size = g_sram_size;
  const Cart *cart = bus_cart();
  if (size == 0 || !g_sram || !cart) return -1;
  const uint8_t t = cart->type;
  if (t == kCartSdd1 && bank >= 0x70 && bank <= 0x7D && a < 0x8000)
    return int32_t(((uint32_t(bank & 0x0F) << 15) | a) & (size - 1));
  if (t == kCartLoRom && ((bank >= 0x70 && bank <= 0x7D) || (bank >= 0xF0 && bank <= 0xFD)) && a < 0x8000)
    return int32_t(((uint32_t(bank & 0x0F) << 15) | a) & (size - 1));
  if ((bank & 0x60) == 0x20 && in_6000_window(a) && (t == kCartDsp1 || t == kCartDsp1HiRom))
    return int32_t(a & 0x1FFF & (size - 1));
  if (t == kCartHiRom && in_6000_window(a) && system_bank(bank))
    return int32_t(((uint32_t(bank & 0x3F) << 13) | (a & 0x1FFF)) & (size - 1));
  return -1;
}

uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t a) {
  Cart *cart = bus_cart();
  cart_note_cpu_bus(cart, bank, a);
  uint8_t v;
  if (bank == 0x7F) {
    v = cpu->wram[0x10000 + a];
  } else if (bank == 0x7E || (system_bank(bank) && a < 0x2000)) {
    v = cpu->wram[a];
  } else if (system_bank(bank) && a < 0x6000) {
    count_register_access(a);
    v = ReadRegOpenBus(a, cpu->open_bus);
  } else {
    v = read8_cart_side(cpu, cart, bank, a);
  }
  cpu->open_bus = v;
  return v;
}

void cpu_note_register_read(uint16_t a) { count_register_access(a); }
void cpu_note_register_reads(uint16_t a, uint64_t n) {
  g_main_cpu_cycles_estimate += 256 * n;
  if ((a & 0x7FC0) == 0x2140) g_apu_pace_cycles_estimate += 256 * n;
}

uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t a) {
  Cart *cart = bus_cart();
  cart_note_cpu_bus(cart, bank, a);
  const uint16_t next = uint16_t(a + 1);
  uint8_t lo, hi;
  if (bank == 0x7E || bank == 0x7F) {
    const uint8_t *ram = cpu->wram + (bank == 0x7F ? 0x10000 : 0);
    lo = ram[a];
    hi = ram[next];
  } else if (system_bank(bank) && a < 0x2000) {
    lo = cpu->wram[a];
    if (a == 0x1FFF) {
      cpu->open_bus = lo;
      hi = cpu_read8(cpu, bank, 0x2000);
    } else {
      hi = cpu->wram[next];
    }
  } else if (system_bank(bank) && a < 0x6000) {
    count_register_access(a);
    if ((a & 0x7FC0) == 0x2140) {
      const uint16_t w = ReadRegWord(a);
      lo = uint8_t(w);
      hi = uint8_t(w >> 8);
    } else {
      lo = ReadRegOpenBus(a, cpu->open_bus);
      hi = ReadRegOpenBus(next, lo);
    }
  } else {
    const ChipWindow w = cart ? chip_window(cart, bank, a) : kNoWindow;
    int32_t off;
    if (w == kWholeCart) {
      lo = cart_read(cart, bank, a);
      hi = cart_read(cart, bank, next);
    } else if (w != kNoWindow) {
      lo = cart_read(cart, bank, a);
      cpu->open_bus = lo;
      hi = same_window(cart, w, next) ? cart_read(cart, bank, next) : cpu_read8(cpu, bank, next);
    } else if (cart && (off = cpu_sram_offset(bank, a)) >= 0) {
      lo = g_sram[off];
      const int32_t off2 = cpu_sram_offset(bank, next);
      cpu->open_bus = lo;
      hi = off2 >= 0 ? g_sram[off2] : cpu_read8(cpu, bank, next);
    } else if (cart && cart->type == kCartLoRom && system_bank(bank) && in_6000_window(a)) {
      lo = cpu_read8(cpu, bank, a);
      hi = cpu_read8(cpu, bank, next);
    } else {
      const uint8_t *p = rom_ptr(bank, a);
      if (p) {
        lo = p[0];
        hi = rom_next(cart, p, bank, a);
      } else {
        lo = hi = cpu->open_bus;
      }
    }
  }
  cpu->open_bus = hi;
  return uint16_t(lo | (hi << 8));
}

void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t a, uint8_t value) {
  Cart *cart = bus_cart();
  cart_note_cpu_bus(cart, bank, a);
  cpu->open_bus = value;
  wlog_note_cpu_write(bank, a, value, 1);
  if (bank == 0x7F || bank == 0x7E || (system_bank(bank) && a < 0x2000)) {
    const uint32_t off = (bank == 0x7F ? 0x10000u : 0u) + a;
    cpu->wram[off] = value;
    if (g_stage_window_store_hook && off >= 0x1E72 && off <= 0x1E79) g_stage_window_store_hook(off, g_interp816_cur_pc);
    return;
  }
  if (system_bank(bank) && a < 0x6000) {
    count_register_access(a);
    WriteReg(a, value);
    return;
  }
  if (!cart) return;  // without a cartridge there is no SRAM to reach
  if (chip_window(cart, bank, a) != kNoWindow) {
    cart_write(cart, bank, a, value);
    return;
  }
  const int32_t off = cpu_sram_offset(bank, a);
  if (off >= 0) g_sram[off] = value;
}

void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t a, uint16_t value) {
  Cart *cart = bus_cart();
  cart_note_cpu_bus(cart, bank, a);
  const uint8_t lo = uint8_t(value);
  const uint8_t hi = uint8_t(value >> 8);
  const uint16_t next = uint16_t(a + 1);
  cpu->open_bus = lo;
  wlog_note_cpu_write(bank, a, value, 2);
  if (bank == 0x7F || bank == 0x7E || (system_bank(bank) && a < 0x2000)) {
    // The second byte stays in the bank ($7E:FFFF wraps to $7E:0000) or, from
    // the low mirror's last byte, reaches the register at $2000.
    const bool adjacent = (bank == 0x7E || bank == 0x7F) ? a != 0xFFFF : a != 0x1FFF;
    if (!adjacent) {
      cpu_write8(cpu, bank, a, lo);
      cpu_write8(cpu, bank, next, hi);
      return;
    }
    const uint32_t off = (bank == 0x7F ? 0x10000u : 0u) + a;
    cpu->wram[off] = lo;
    cpu->wram[off + 1] = hi;
    cpu->open_bus = hi;
    if (g_stage_window_store_hook && off >= 0x1E71 && off <= 0x1E79) {
      const uint32_t reported = (off == 0x1E74 || off == 0x1E78) ? off + 1 : off;
      g_stage_window_store_hook(reported, g_interp816_cur_pc);
    }
    return;
  }
  if (system_bank(bank) && a < 0x6000) {
    count_register_access(a);
    WriteRegWord(a, value);
    cpu->open_bus = hi;
    return;
  }
  if (cart) {
    const ChipWindow w = chip_window(cart, bank, a);
    if (w == kWholeCart) {
      cart_write(cart, bank, a, lo);
      cart_write(cart, bank, next, hi);
    } else if (w != kNoWindow) {
      cart_write(cart, bank, a, lo);
      if (same_window(cart, w, next))
        cart_write(cart, bank, next, hi);
      else
        cpu_write8(cpu, bank, next, hi);
    } else {
      const int32_t off = cpu_sram_offset(bank, a);
      if (off >= 0) {
        g_sram[off] = lo;
        const int32_t off2 = cpu_sram_offset(bank, next);
        if (off2 >= 0)
          g_sram[off2] = hi;
        else
          cpu_write8(cpu, bank, next, hi);
      }
    }
  }
  cpu->open_bus = hi;
}
