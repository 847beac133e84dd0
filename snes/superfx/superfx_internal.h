// What the SuperFX's files share: the clock charges with the two buffered
// bus transfers they complete, the GSU bus, and the services the execution
// core calls into the job log and the replays.
#pragma once
#include <cstdint>

#include "snes/superfx/superfx_record.h"

namespace superfx_detail {

constexpr uint32_t kNoInsn = 0xFFFFFFFFu;
constexpr int kSyncStepLimit = 2000000;
constexpr int kReplayStepLimit = 20000000;
constexpr int kIdleStepClocks = 6;

// 1 at the slow clock (CLSR 0), 0 at the fast one.
inline uint32_t slow(const SuperFx *c) { return (c->reg.clsr & 1) ? 0 : 1; }
inline uint32_t mem_clocks(const SuperFx *c) { return 5 + slow(c); }

// The GSU's own bus: 32 KiB ROM banks below $40, linear ROM in $40-$5F,
// game-pak RAM in $70-$71; anything else reads 0.
inline uint8_t bus_read(const SuperFx *c, uint32_t a24) {
  const uint32_t bank = (a24 >> 16) & 0xFF;
  if (bank < 0x40) {
    if (!c->rom_size) return 0;
    return c->rom[((a24 & 0x7FFF) | ((a24 >> 1) & 0x1F8000)) & c->rom_mask];
  }
  if (bank < 0x60) return c->rom_size ? c->rom[a24 & c->rom_mask] : 0;
  if (bank == 0x70 || bank == 0x71) return c->ram_size ? c->ram[a24 & c->ram_mask] : 0;
  return 0;
}

inline void bus_write_ram(SuperFx *c, uint32_t a24, uint8_t v) {
  const uint32_t bank = (a24 >> 16) & 0xFF;
  if ((bank == 0x70 || bank == 0x71) && c->ram_size) c->ram[a24 & c->ram_mask] = v;
}

inline uint32_t ram_bank(const SuperFx *c) { return uint32_t(0x70 + (c->reg.rambr & 1)) << 16; }

inline void finish_rom_load(SuperFx *c) {
  SuperFxRegs &g = c->reg;
  g.rom_countdown = 0;
  g.rom_buffer = bus_read(c, uint32_t(g.rombr) << 16 | g.r[14].value);
  g.sfr &= uint16_t(~kSfrR);
}

inline void finish_ram_write(SuperFx *c) {
  SuperFxRegs &g = c->reg;
  g.ram_countdown = 0;
  bus_write_ram(c, ram_bank(c) | g.ram_write_addr, g.ram_write_byte);
}

// Spends n master clocks; the buffered transfers progress with them.
inline void charge(SuperFx *c, uint32_t n) {
  SuperFxRegs &g = c->reg;
  g.budget -= int64_t(n);
  if (g.rom_countdown) {
    if (g.rom_countdown <= n)
      finish_rom_load(c);
    else
      g.rom_countdown -= n;
  }
  if (g.ram_countdown) {
    if (g.ram_countdown <= n)
      finish_ram_write(c);
    else
      g.ram_countdown -= n;
  }
}

// Waits out a pending transfer before the bus is used again.
inline void complete_rom_load(SuperFx *c) {
  if (c->reg.rom_countdown) charge(c, c->reg.rom_countdown);
}
inline void complete_ram_write(SuperFx *c) {
  if (c->reg.ram_countdown) charge(c, c->reg.ram_countdown);
}

inline void start_rom_load(SuperFx *c) {
  c->reg.sfr |= kSfrR;
  c->reg.rom_countdown = mem_clocks(c);
}

inline void invalidate_cache(SuperFx *c) {
  for (uint8_t &v : c->reg.cache_valid) v = 0;
}

// One step of the running GSU (GO set).
void run_one(SuperFx *c);
// Both pixel caches written out (RPIX, replays).
void flush_pixel_caches(SuperFx *c);
// The colour a plot writes (transparency and dither by bit 0 of `dither`),
// -1 when the plot is transparent.
int plot_colour(const SuperFx *c, unsigned dither);
// The colour at (x, y) in game-pak RAM, read without charging clocks.
uint8_t peek_pixel(const SuperFx *c, uint8_t x, uint8_t y);
// Puts the chip into its power-on state, keeping bindings and extensions.
void clear_running_state(SuperFx *c);

// Job log and replay services (superfx_diag.cpp).
void job_started(SuperFx *c);
void job_stopped(SuperFx *c);
void replay_capture_at_go(SuperFx *c);
void replay_note_stop(SuperFx *c);
void replay_services(SuperFx *c);
// The widescreen replay's plot and pixel read, active only in its copy.
void wide_plot(SuperFx *c, uint16_t x, uint16_t y);
uint8_t wide_rpix(SuperFx *c, uint16_t x, uint16_t y);
// Runs a copy until GO clears; false when the guard ran out.
bool run_until_stop(SuperFx *c);

}  // namespace superfx_detail
