// The generic frame driver: boot through the reset vector (or the boot
// policy's entry), then per frame the NMI handler, the main program in
// slices up to the deadline, and during drawing the HDMA replay with a line
// IRQ at the programmed V-count.
//
// A frame is one field of emulated time, from one start of vblank (line 225)
// to the next, as on the console: the NMI comes at its start, and the picture
// drawn after it holds what the program wrote before that field's vblank, so
// what a main loop writes once it has seen vblank shows in the next picture,
// as what an NMI handler writes does. A program that waits (in WAI, or in a
// loop that the bridge finds changing nothing) does not end the frame early:
// the CPU idles up to whatever can end the wait, and the frame goes on from
// there until its deadline.
#include "runtime/driver/generic_frame_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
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
constexpr uint32_t kVblankLine = 225;
// Slices and interrupts of one frame; a frame that takes an H-IRQ on every
// line needs a few hundred.
constexpr int kMaxSlices = 1024;

// Where the last frame was meant to end: the next one ends at the first
// start of vblank past both it and the CPU's clock, so every field is one
// frame. A frame that stopped a little short of its end (its slice limit)
// runs on to the following one rather than for a few lines, and one that ran
// long (a reset handler that ignores the deadline) ends at the first vblank
// after it, never skipping a field.
uint64_t s_last_deadline;

uint64_t frame_deadline() {
  if (!g_snes) return g_cpu.master + kSnesFrameClocks;
  // A loaded state or a reset moves the clock back: start over from it.
  if (s_last_deadline > g_cpu.master + kSnesFrameClocks) s_last_deadline = 0;
  const uint64_t after = std::max(g_cpu.master, s_last_deadline);
  uint64_t end = g_snes->master_clock + snes_master_clocks_until_line(g_snes, kVblankLine);
  while (end <= after) end += kSnesFrameClocks;
  s_last_deadline = end;
  return end;
}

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

// The main program in slices up to the deadline. A pending IRQ runs its
// handler first when I is clear. After a slice: a WAI sleeps up to the next
// IRQ point or the deadline (the NMI that starts the next frame); a loop
// that the bridge found repeating itself unchanged (its quiescent exit: it
// reads nothing the bridge counts as live, such as RDNMI or bank $7E) idles
// up to the next beam event. A loop that polls HVBJOY, low work RAM or an
// APU port is not quiescent and simply runs on to the deadline.
// The S-CPU's IRQ line: the machine's timer IRQ or a cartridge chip's.

void run_slices(uint64_t deadline) {
  uint64_t wai_write_epoch = ~0ull;  // writes seen at a WAI that fell through
  for (int slice = 0; slice < kMaxSlices && g_cpu.master < deadline; slice++) {
    if (frame_driver_irq_asserted() && !g_cpu.I) {
      frame_driver_run_interrupt(kVectorIrq, &s_resume_pc, deadline);
      continue;
    }
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
    interp_bridge_set_master_deadline(0);
    const uint32_t pc = interp_bridge_lle_resume_pc();
    if (pc) s_resume_pc = pc;
    const bool wai = interp_bridge_lle_took_wai();
    const bool idle = interp_bridge_lle_took_quiescent();
    if (g_cpu.master >= deadline) break;
    if (wai && frame_driver_irq_asserted()) {
      // WAI falls through while the IRQ line is held, and with I set no
      // handler clears it: the program goes on, and only a loop around the
      // WAI that writes nothing is left to idle.
      if (!g_cpu.I) continue;
      if (wai_write_epoch == g_interp_bridge_write_epoch)
        frame_driver_idle_until(frame_driver_next_event(deadline, true));
      wai_write_epoch = g_interp_bridge_write_epoch;
    } else if (wai) {
      // An IRQ wakes WAI even with I set.
      frame_driver_idle_until(frame_driver_next_event(deadline, false));
    } else if (idle) {
      frame_driver_idle_until(frame_driver_next_event(deadline, true));
    }
  }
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

void snes_generic_frame_driver_reset() {
  s_resume_pc = 0;
  s_last_deadline = 0;
}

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
  const uint64_t deadline = frame_deadline();
  if (s_resume_pc == 0) {
    boot();
  } else if (g_snes && g_snes->nmi_enable) {
    g_snes->in_nmi = 1;
    frame_driver_run_interrupt(kVectorNmi, &s_resume_pc, deadline);
    g_snes->in_nmi = 0;
  }
  run_slices(deadline);
}

void snes_generic_frame_driver_draw_ppu_frame() {
  if (!g_dma) return;
  dma_startDma(g_dma, g_kestrune_last_hdmaen, true);
  SimpleHdma hdma[8];
  for (int ch = 0; ch < 8; ch++) SimpleHdma_Init(&hdma[ch], &g_dma->channel[ch]);
  int irq = irq_line();
  const uint64_t irq_budget_end = g_cpu.master + kFrameDriverDrawIrqClocks;
  // A line's HDMA transfer happens in its horizontal blank, after the line
  // was drawn: table entry l shows from line l + 1 on, the first visible one.
  for (int line = 0; line < kVisibleLines; line++) {
    if (line == irq && frame_driver_run_line_irq(&s_resume_pc, irq_budget_end)) irq = irq_line();
    ppu_runLine(g_ppu, line);
    for (SimpleHdma &h : hdma) SimpleHdma_DoLine(&h);
  }
}
