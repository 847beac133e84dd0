// CPU-side register paths of generated code: a chain of range tests that
// brings the beam up to the CPU clock before anything that depends on it.
#include "runtime/regio/regio.h"

#include <cstdio>
#include <cstdlib>

#include "modruntime/mod_plugins_c.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/regio/regio_internal.h"
#include "snes/msu1/msu1.h"
#include "snes/wsmap/wsmap.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_raster.h"
#include "snes/sa1/sa1.h"

uint8_t g_memsel;

namespace {


inline Cart *cart_of_machine() { return g_snes ? g_snes->cart : nullptr; }

inline bool cart_is(uint8_t type) {
  const Cart *c = cart_of_machine();
  return c && c->type == type;
}

inline bool sa1_window(uint16_t reg) {
  const Cart *c = cart_of_machine();
  return c && c->type == kCartSa1 && c->sa1 && ((reg >= 0x2200 && reg < 0x2400) || (reg >= 0x3000 && reg < 0x3800));
}

inline void sync_coprocessors() { cart_sync_coprocessors(g_snes->cart, g_cpu.master); }

inline void sync_machine() {
  if (g_snes) snes_sync_master_clock(g_snes, g_cpu.master);
}

bool ppu_read_log_on() {
  return switch_on(SwitchId::PpuReadLog);
}

// The bits of $4200-$421F that the CPU drives on a read: the others keep the
// byte last seen on the data bus (for an absolute read, the operand's high
// byte). $4200-$420F are write-only and drive nothing.
constexpr uint8_t kCpuRegDriven[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0x8F, 0x80, 0xC1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

inline uint8_t merge_open_bus(uint8_t value, uint8_t driven, uint8_t open_bus) {
  return uint8_t((value & driven) | (open_bus & ~driven));
}

// The serial ports drive their two data lines; $4017's bits 2-4 are tied high.
uint8_t read_serial_port(uint16_t reg, uint8_t open_bus) {
  const uint8_t value = snes_readReg(g_snes, reg);
  return reg == 0x4016 ? merge_open_bus(value, 0x03, open_bus) : merge_open_bus(value | 0x1C, 0x1F, open_bus);
}

// A DMA channel's $43xC-$43xE are no registers at all.
inline bool dma_hole(uint16_t reg) {
  const unsigned r = reg & 0xF;
  return r >= 0xC && r <= 0xE;
}

}  // namespace

void zazuro_write_internal_reg(uint16_t reg, uint8_t value) {
  if (g_snes) snes_writeReg(g_snes, reg, value);
}

uint8_t zazuro_read_internal_reg(uint16_t reg) { return g_snes ? snes_readReg(g_snes, reg) : 0; }

void WriteReg(uint16_t reg, uint8_t value) {
  if (g_snes) {
    snes_regw_trace(g_snes, reg, value);
    snes_sync_master_clock(g_snes, g_cpu.master);
  }
  if (sa1_window(reg)) {
    sync_coprocessors();
    cart_write(g_snes->cart, 0, reg, value);
    return;
  }
  if (reg >= 0x2000 && reg <= 0x2007) {
    if (!RtlGuestScopeActive() && msu1_enabled()) msu1_write(uint8_t(reg & 7), value);
    return;
  }
  if (cart_is(kCartSuperFx) && reg >= 0x3000 && reg < 0x3300) {
    sync_coprocessors();
    cart_write(g_snes->cart, 0, reg, value);
    return;
  }
  if (reg >= 0x2140 && reg < 0x2180) {
    if (RtlGuestScopeActive()) return;
    if (snes_mod_runtime_filter_apu_write_c(reg, value)) return;
    RtlApuWrite(reg, value);
    return;
  }
  if (reg >= 0x2100 && reg < 0x2140) {
    ppu_write(g_ppu, uint8_t(reg), value);
    return;
  }
  if (reg >= 0x2180 && reg <= 0x2183) {
    if (g_snes) snes_writeBBus(g_snes, uint8_t(reg), value);
    return;
  }
  if (reg == 0x4016) {
    // The joypad strobe is a CPU register too; without it generated code
    // could never latch the pads.
    zazuro_write_internal_reg(reg, value);
    return;
  }
  if (reg >= 0x4200 && reg < 0x4220) {
    if (reg == 0x420D) g_memsel = value & 1;
    if (reg == 0x420C) g_kestrune_last_hdmaen = value;
    zazuro_write_internal_reg(reg, value);
    return;
  }
  if (reg >= 0x4300 && reg < 0x4380) {
    if (g_dma) dma_write(g_dma, reg, value);
    return;
  }
  if (reg >= 0x4800 && reg <= 0x4807 && cart_is(kCartSdd1)) {
    sync_coprocessors();
    cart_write(g_snes->cart, 0, reg, value);
  }
}

void WriteRegWord(uint16_t reg, uint16_t value) {
  // The 16-bit VRAM store takes a fast path only where it equals a $2118 then
  // $2119 write: the address steps after the high byte, with no remapping,
  // and no picture-mode raster recording wants to see the two writes.
  if (reg == 0x2118 && g_ppu && g_ppu->vram_incr_on_high && !g_ppu->vram_remap &&
      !(ppu_rasterArmed() && ppu_rasterPictureMode())) {
    Ppu *ppu = g_ppu;
    const uint16_t w = ppu->vram_addr & 0x7FFF;
    ppu->vram[w] = value;
    ppu->vram_gen++;
    ppu_note_vram_write_log(uint32_t(w) * 2, uint8_t(value));
    ppu_note_vram_write_log(uint32_t(w) * 2 + 1, uint8_t(value >> 8));
    WsShadowOnVramWrite(w, value);
    ppu->vram_addr = uint16_t(ppu->vram_addr + ppu->vram_incr);
    return;
  }
  if (reg >= 0x2140 && reg < 0x2180) {
    // The sound program sees its data port before its handshake port.
    WriteReg(uint16_t(reg + 1), uint8_t(value >> 8));
    WriteReg(reg, uint8_t(value));
    return;
  }
  WriteReg(reg, uint8_t(value));
  WriteReg(uint16_t(reg + 1), uint8_t(value >> 8));
}

uint8_t ReadRegOpenBus(uint16_t reg, uint8_t open_bus) {
  if (sa1_window(reg)) {
    sync_coprocessors();
    return sa1_cpu_read(g_snes->cart->sa1, 0, reg, open_bus);
  }
  if (reg >= 0x2000 && reg <= 0x2007)
    return (!RtlGuestScopeActive() && msu1_enabled()) ? msu1_read(uint8_t(reg & 7)) : open_bus;
  if ((reg >= 0x2100 && reg < 0x2140) || reg == 0x4016 || reg == 0x4017 || (reg >= 0x4200 && reg < 0x4220))
    sync_machine();
  if (cart_is(kCartSuperFx) && reg >= 0x3000 && reg < 0x3300) {
    sync_coprocessors();
    return cart_read(g_snes->cart, 0, reg);
  }
  if (!g_snes) return open_bus;
  if (reg >= 0x2140 && reg < 0x2180) return snes_read(g_snes, reg);
  if (reg >= 0x2100 && reg < 0x2140) {
    const uint8_t r = uint8_t(reg);
    const uint8_t value = r < 0x34 ? ppu_read_write_only(g_ppu, r, open_bus) : uint8_t(ppu_read(g_ppu, r));
    if (ppu_read_log_on())
      std::fprintf(stderr, "[ppur] %04X %02X %llu\n", reg, value, (unsigned long long)g_cpu.master);
    return reg == 0x2137 ? open_bus : value;
  }
  if (reg == 0x2180) return snes_readBBus(g_snes, 0x80);
  if (reg == 0x4016 || reg == 0x4017) return read_serial_port(reg, open_bus);
  if (reg >= 0x4200 && reg < 0x4220)
    return merge_open_bus(zazuro_read_internal_reg(reg), kCpuRegDriven[reg - 0x4200], open_bus);
  if (reg >= 0x4300 && reg < 0x4380) return g_dma && !dma_hole(reg) ? dma_read(g_dma, reg) : open_bus;
  if (reg >= 0x4800 && reg <= 0x4807 && cart_is(kCartSdd1)) {
    sync_coprocessors();
    return cart_read(g_snes->cart, 0, reg);
  }
  return open_bus;
}

uint8_t ReadReg(uint16_t reg) { return ReadRegOpenBus(reg, g_cpu.open_bus); }

uint16_t ReadRegWord(uint16_t reg) {
  uint8_t lo, hi;
  if (reg >= 0x2140 && reg < 0x2180 && g_snes) {
    rtl_apu_read_port_pair(reg, &lo, &hi);
  } else {
    lo = ReadRegOpenBus(reg, g_cpu.open_bus);
    g_cpu.open_bus = lo;
    hi = ReadRegOpenBus(uint16_t(reg + 1), lo);
  }
  g_cpu.open_bus = hi;
  return uint16_t(hi << 8 | lo);
}

void MemCpy(void *dst, const void *src, size_t length) {
  const uint8_t *s = static_cast<const uint8_t *>(src);
  uint8_t *d = static_cast<uint8_t *>(dst);
  for (size_t i = 0; i < length; i++) d[i] = s[i];
}

int Unreachable() {
  std::fprintf(stderr, "Unreachable!\n");
  return 0;
}
