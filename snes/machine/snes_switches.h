// Environment switches of the machine core, taken from the switch registry on
// first use and kept until switches_reload(); the hot paths only test these
// copies.
#pragma once
#include <cstdint>

struct SnesSwitches {
  bool loaded;
  int8_t short_line;       // -1 follow the APU master-clock mode, 0 off, 1 on
  int8_t refresh_at_beam;  // same
  int8_t hblank_exact;     // same
  int8_t hvbjoy_exact;     // same
  bool hv_log;
  bool reg_trace;
  bool dma_align;
  int32_t dma_lead;
  int32_t dma_end_speed;
  bool dma_log;
};

extern SnesSwitches g_snes_switches;

void snes_switches_load();

inline const SnesSwitches &snes_switches() {
  if (!g_snes_switches.loaded) snes_switches_load();
  return g_snes_switches;
}

// The runtime's APU master-clock mode (runtime/rtl) and its cached value
// (-1 until read).
bool rtl_apu_master_clock();
extern int32_t s_apu_master;

// Resolves a tri-state switch against the APU master-clock mode. Inline: the
// beam and the refresh charge ask it after every instruction, so the cached
// mode is tested here and the call made only before the switch is read.
inline bool snes_switch_on(int8_t tri) {
  if (tri >= 0) return tri != 0;
  const int32_t mode = s_apu_master;
  return mode >= 0 ? mode == 1 : rtl_apu_master_clock();
}
