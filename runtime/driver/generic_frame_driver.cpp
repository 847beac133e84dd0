// The generic frame driver: boot through the reset vector (or the boot
// policy's entry), then per frame the NMI handler, the main program in
// slices up to the deadline, and during drawing the HDMA replay with a line
// IRQ at the programmed V-count.
#include "runtime/driver/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/frame_driver.h"
#include "runtime/driver/simple_hdma.h"
#include "runtime/rtl/rtl.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

SnesBootPolicy s_boot;
uint32_t s_resume_pc;
char s_title[64] = "variant";
GameInfo s_game_info;

constexpr int kVisibleLines = 225;

int irq_line() { return (g_snes && g_snes->v_irq_enable) ? int(g_snes->vtime) : -1; }

void boot() {
  s_resume_pc = frame_driver_read_vector(kVectorReset);
  frame_driver_power_on_cpu();
  for (uint32_t i = 0; i < s_boot.count; i++)
    if (g_snes) snes_write(g_snes, s_boot.pokes[i].address & 0xFFFFFF, s_boot.pokes[i].value);
  if (s_boot.entry) s_resume_pc = s_boot.entry & 0xFFFFFF;
  if (s_boot.count || s_boot.entry)
    std::fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_boot.count, s_resume_pc);
}

}  // namespace

void snes_generic_frame_driver_set_boot_policy(const SnesBootPolicy *policy) {
  if (!policy) {
    s_boot = SnesBootPolicy{};
    return;
  }
  s_boot = *policy;
  if (s_boot.count > 8) s_boot.count = 8;
}

const SnesBootPolicy *snes_generic_frame_driver_boot_policy() { return &s_boot; }

void snes_generic_frame_driver_reset() { s_resume_pc = 0; }

uint32_t snes_generic_frame_driver_resume_pc() { return s_resume_pc; }

const GameInfo *snes_generic_frame_driver_game_info(const char *title) {
  s_game_info = GameInfo{};
  if (title && *title) {
    std::strncpy(s_title, title, sizeof s_title - 1);
    s_title[sizeof s_title - 1] = 0;
  }
  s_game_info.title = s_title;
  s_game_info.run_frame = snes_generic_frame_driver_run_frame;
  s_game_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_game_info.save_name = "save";
  s_game_info.driver_reset = snes_generic_frame_driver_reset;
  return &s_game_info;
}

void snes_generic_frame_driver_run_frame() {
  const uint64_t deadline = g_cpu.master + kMasterClocksPerFrame;
  if (s_resume_pc == 0) {
    boot();
  } else if (g_snes && g_snes->nmi_enable) {
    g_snes->in_nmi = 1;
    frame_driver_run_interrupt(kVectorNmi, &s_resume_pc, deadline);
    g_snes->in_nmi = 0;
  }
  frame_driver_run_slices(deadline, &s_resume_pc);
}

void snes_generic_frame_driver_draw_ppu_frame() {
  if (!g_dma) return;
  dma_startDma(g_dma, g_kestrune_last_hdmaen, true);
  SimpleHdma hdma[8];
  for (int ch = 0; ch < 8; ch++) SimpleHdma_Init(&hdma[ch], &g_dma->channel[ch]);
  int irq = irq_line();
  // A line's HDMA transfer happens in its horizontal blank, after the line
  // was drawn: table entry l shows from line l + 1 on, the first visible one.
  for (int line = 0; line < kVisibleLines; line++) {
    if (line == irq && g_snes) {
      g_snes->irq_pending = 1;
      frame_driver_run_interrupt(kVectorIrq, &s_resume_pc, 0);
      g_snes->irq_pending = 0;
      irq = irq_line();
    }
    ppu_runLine(g_ppu, line);
    for (SimpleHdma &h : hdma) SimpleHdma_DoLine(&h);
  }
}
