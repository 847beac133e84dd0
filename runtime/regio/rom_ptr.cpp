// Host pointers for guest addresses: ROM through the cartridge map, work RAM
// directly. A miss never yields null.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/cx4/cx4.h"
#include "snes/machine/snes.h"

bool g_fail;

namespace {

bool s_romptr_missed;
// Stands in for the image when there is none, so callers still get bytes.
uint8_t s_no_rom[0x10000];

}  // namespace

uint8_t *RomPtr(uint32_t address24) {
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t adr = uint16_t(address24);
  if (g_snes && g_snes->cart && bank != 0x7E && bank != 0x7F) {
    // The CX4's data RAM answers in its $6000-$7FFF window of the system banks.
    if (g_snes->cart->cx4 && bank < 0x40 && adr >= 0x6000 && adr < 0x8000)
      if (uint8_t *p = cx4_ram_ptr(g_snes->cart->cx4, adr)) return p;
    if (uint8_t *p = cart_getRomPtr(g_snes->cart, bank, adr)) return p;
  }
  if (!s_romptr_missed) {
    s_romptr_missed = true;
    g_fail = true;
    if (switch_on(SwitchId::OffrailsStderr))
      std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
                   address24 & 0xFFFFFF, g_cpu.PB, g_cpu.DB, g_cpu.S, g_last_zazuro_func ? g_last_zazuro_func : "<none>",
                   g_interp816_cur_pc);
  }
  return g_rom ? g_rom : s_no_rom;
}

uint8_t *SnesRomPtr(uint32_t address24) { return RomPtr(address24); }

uint8_t *IndirPtr_Slow(LongPtr ptr, uint16_t index) {
  const uint32_t address = uint32_t(ptr.bank) * 0x10000 + ptr.addr + index;
  const uint32_t bank = (address >> 16) & 0xFF;
  if (bank == 0x7E || bank == 0x7F) return g_ram + (address & 0x1FFFF);
  if (address & 0xE000) return RomPtr(address & 0xFFFFFF);
  // The low 8 KiB of every bank mirror bank $7E's first 8 KiB.
  return g_ram + (address & 0x1FFF);
}

uint8_t *IndirPtrDB(uint8_t dp_offset, uint16_t index) {
  LongPtr p;
  p.addr = uint16_t(g_ram[dp_offset] | (g_ram[dp_offset + 1] << 8));
  p.bank = g_snes_cpu ? g_snes_cpu->db : 0;
  return IndirPtr_Slow(p, index);
}
