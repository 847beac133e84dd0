// Frees the process's machine so the next test can build its own.
#pragma once
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"

namespace drivertest {

inline void free_machine() {
  RtlRegisterGame(nullptr);
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  g_snes_cpu = nullptr;
  g_ppu = nullptr;
  g_dma = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
}

}  // namespace drivertest
