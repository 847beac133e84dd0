// Paced accessors (charge the memory-speed clocks of each access first), the
// ROM operand preview and the plain ROM read.
#include <cstdio>
#include <cstdlib>

#include "runtime/bus/guest_bus.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

// KESTRUNE_PACELOG: each accessor looks at it once, on its first call.
struct PaceLogSwitch {
  int state = -1;
  bool on() {
    if (state < 0) state = switch_on(SwitchId::Pacelog) ? 1 : 0;
    return state != 0;
  }
};
PaceLogSwitch s_pacelog_r8, s_pacelog_r16, s_pacelog_w8, s_pacelog_w16;

inline void pace_log(PaceLogSwitch &sw, const char *kind, uint8_t bank, uint16_t a, uint32_t clocks) {
  if (sw.on())
    std::fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", int(snes_frame_counter), kind, bank, a, clocks);
}

inline uint32_t word_speed(uint8_t bank, uint16_t a) {
  const uint32_t b = uint32_t(bank) << 16;
  return cpu_region_speed(b | a) + cpu_region_speed(b | uint16_t(a + 1));
}

// A paced register read tells the machine so that its $4212 polling nudge
// stays out of the way.
inline bool paced_register_read(uint8_t bank, uint16_t a) {
  return g_snes && (bank & 0x40) == 0 && a >= 0x2000 && a < 0x6000;
}

// Runs one unpaced read, flagged as paced while it touches a register.
template <typename Read>
inline auto paced_read(Read read, CpuState *cpu, uint8_t bank, uint16_t a) {
  if (!paced_register_read(bank, a)) return read(cpu, bank, a);
  const uint8_t prev = g_snes->paced_read;
  g_snes->paced_read = 1;
  const auto v = read(cpu, bank, a);
  g_snes->paced_read = prev;
  return v;
}

}  // namespace

uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t a) {
  const uint32_t clocks = cpu_region_speed((uint32_t(bank) << 16) | a);
  cpu_add_aot_master_cycles(cpu, clocks);
  pace_log(s_pacelog_r8, "r8", bank, a, clocks);
  return paced_read(cpu_read8, cpu, bank, a);
}

uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t a) {
  const uint32_t clocks = word_speed(bank, a);
  cpu_add_aot_master_cycles(cpu, clocks);
  pace_log(s_pacelog_r16, "r16", bank, a, clocks);
  return paced_read(cpu_read16, cpu, bank, a);
}

void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t a, uint8_t value) {
  const uint32_t clocks = cpu_region_speed((uint32_t(bank) << 16) | a);
  cpu_add_aot_master_cycles(cpu, clocks);
  pace_log(s_pacelog_w8, "w8", bank, a, clocks);
  cpu_write8(cpu, bank, a, value);
}

void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t a, uint16_t value) {
  const uint32_t clocks = word_speed(bank, a);
  cpu_add_aot_master_cycles(cpu, clocks);
  pace_log(s_pacelog_w16, "w16", bank, a, clocks);
  cpu_write16(cpu, bank, a, value);
}

int cpu_preview_code16(CpuState *cpu, uint8_t bank, uint16_t a, uint16_t *out) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || cart->rom_size == 0 || !cpu || !out) return 0;
  if (int8_t(bank) > 0x7D) return 0;  // $7E and $7F hold work RAM, not code
  if (a < 0x8000 || a > 0xFFFE) return 0;
  if (cart->type != kCartLoRom && cart->type != kCartHiRom) return 0;
  // An installed overlay may change under the translation: no preview there.
  if (cart->type == kCartHiRom && (bank & 0x70) == 0x20 && cart->overlay[bank & 0x0F]) return 0;
  const uint8_t *lo = cart_getRomPtr(cart, bank, a);
  const uint8_t *hi = cart_getRomPtr(cart, bank, uint16_t(a + 1));
  if (!lo || !hi) return 0;
  *out = uint16_t(*lo | (*hi << 8));
  return (*hi << 8) + 1;
}

int cpu_read8_plain_rom(CpuState *cpu, uint8_t bank, uint16_t a, uint8_t *out) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cpu || !out || (cart->type != kCartLoRom && cart->type != kCartHiRom)) return 0;
  if (bank == 0x7E || bank == 0x7F) return 0;
  if (!(a >= 0x8000 || ((bank & 0x40) && cpu_sram_offset(bank, a) < 0))) return 0;
  const uint8_t *p = cart_getRomPtr(cart, bank, a);
  if (!p) return 0;
  cart_note_cpu_bus(cart, bank, a);
  *out = *p;
  cpu->open_bus = *p;
  return 1;
}

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook fn) { g_stage_window_store_hook = fn; }
