// Environment switches of the machine core.
#include "snes/machine/snes_switches.h"

#include <cstdlib>

#include "runtime/rtl/rtl.h"

SnesSwitches g_snes_switches;

namespace {

// Set: on unless it begins with "0". Unset: -1, to follow the pacing mode.
int8_t read_tri(const char *name) {
  const char *v = std::getenv(name);
  if (!v) return -1;
  return v[0] == '0' ? 0 : 1;
}

bool read_set_not_zero(const char *name) {
  const char *v = std::getenv(name);
  return v && v[0] && v[0] != '0';
}

int32_t read_int(const char *name, int32_t dflt) {
  const char *v = std::getenv(name);
  return (v && v[0]) ? int32_t(std::atoi(v)) : dflt;
}

}  // namespace

void snes_switches_load() {
  SnesSwitches s{};
  s.short_line = read_tri("KESTRUNE_SHORT_LINE");
  s.refresh_at_beam = read_tri("KESTRUNE_REFRESH_AT_BEAM");
  s.hblank_exact = read_tri("KESTRUNE_HBLANK_EXACT");
  s.hvbjoy_exact = read_tri("KESTRUNE_HVBJOY_EXACT");
  s.hv_log = std::getenv("KESTRUNE_HV_LOG") != nullptr;
  s.reg_trace = read_set_not_zero("KESTRUNE_REG_TRACE");
  s.dma_align = read_tri("KESTRUNE_DMA_ALIGN") != 0;
  s.dma_lead = read_int("KESTRUNE_DMA_LEAD", 30);
  s.dma_end_speed = read_int("KESTRUNE_DMA_END_SPEED", 6);
  s.dma_log = std::getenv("KESTRUNE_DMA_LOG") != nullptr;
  s.loaded = true;
  g_snes_switches = s;
}

void snes_switches_reload() { g_snes_switches.loaded = false; }
