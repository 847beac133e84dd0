// A ready-made GameInfo for ROMs without a frame driver of their own: each
// frame runs wholly through the execution bridge from the ROM's vectors.
#pragma once
#include <cstdint>

#include "runtime/rtl/game_info.h"

struct SnesBootPoke {
  uint32_t address;  // only the low 24 bits are used
  uint8_t value;
};

struct SnesBootPolicy {
  SnesBootPoke pokes[8];
  uint32_t count;    // clamped to 8
  uint32_t entry;    // 24-bit first-frame entry; 0 = the reset vector
};

// Copies the policy (count clamped to 8); null clears it.
void snes_generic_frame_driver_set_boot_policy(const SnesBootPolicy *policy);
const SnesBootPolicy *snes_generic_frame_driver_boot_policy();
// The next frame boots again.
void snes_generic_frame_driver_reset();
// Fills and returns the driver's GameInfo; a null or empty title keeps the
// previous one (first "variant").
const GameInfo *snes_generic_frame_driver_game_info(const char *title);
void snes_generic_frame_driver_run_frame();
void snes_generic_frame_driver_draw_ppu_frame();
// Where the next slice starts (0 = not booted).
uint32_t snes_generic_frame_driver_resume_pc();
