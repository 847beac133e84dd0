// The game's frame: the NMI handler at the start of every frame after boot,
// then the main program in bridge slices up to one frame of master clocks;
// drawing replays the HDMA tables latched after the NMI, line by line.
#include "game/entry/game_frame.h"

#include <cstdlib>

#include "game/enhance/enhance_services.h"
#include "game/glue/glue.h"
#include "game/world/world_services.h"
#include "runtime/bridge/bridge.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/frame_driver.h"
#include "runtime/driver/simple_hdma.h"
#include "runtime/rtl/rtl.h"
#include "snes/joypad/joypad.h"
#include "runtime/switches/switches.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

uint32_t g_resume_pc;
HdmaLatch g_hdma_latch[8];

namespace {

constexpr int kVisibleLines = 225;
// The stock ROM's NMI handler, which native continuations may run.
constexpr uint32_t kNativeNmiEntry = 0x00800B;

// QEL_HDMA_LIVE beginning with "1" draws with the registers as they stand at
// the end of the frame instead of the latch.
bool hdma_live() {
  return switch_on(SwitchId::QelHdmaLive);
}

int irq_line() { return (g_snes && g_snes->v_irq_enable) ? int(g_snes->vtime) : -1; }

void latch_hdma() {
  for (int ch = 0; ch < 8; ch++) {
    HdmaLatch &l = g_hdma_latch[ch];
    if (!g_dma) {
      l = HdmaLatch{};
      continue;
    }
    const DmaChannel &c = g_dma->channel[ch];
    l.valid = 1;
    l.bAdr = c.bAdr;
    l.aBank = c.aBank;
    l.indBank = c.indBank;
    l.mode = c.mode;
    l.indirect = c.indirect;
    l.aAdr = c.aAdr;
  }
}

}  // namespace

void GameRunOneFrame() {
  QelWorldSimulationTick();
  QelWalkableWorldTick();
  const uint64_t deadline = g_cpu.master + kSnesFrameClocks;
  if (g_resume_pc == 0) {
    g_resume_pc = frame_driver_read_vector(kVectorReset);
    frame_driver_power_on_cpu();
  } else if (g_snes) {
    // The console reads the pads itself as vblank begins; this frame starts
    // there without stepping the beam, so the read is made here. Plain pads
    // read live either way, but a multitap's words exist only once read.
    if (g_snes->auto_joypad_enable) joypad_auto_read(g_snes);
    g_snes->in_nmi = 1;
    if (g_snes->nmi_enable && !g_cpu.stopped) {  // STP: no NMI until a reset
      QelWorldBeforeNmi();
      const uint32_t vector = frame_driver_read_vector(kVectorNmi);
      if (vector == kNativeNmiEntry && QelNativeContinuationsNmiEnabled()) {
        cpu_push_interrupt_frame_at(g_resume_pc);
        interp_bridge_set_master_deadline(deadline);
        interp_bridge_run_native_nmi(&g_cpu, vector);
        interp_bridge_set_master_deadline(0);
        if (const uint32_t pc = interp_bridge_lle_resume_pc()) g_resume_pc = pc;
      } else {
        frame_driver_run_interrupt(kVectorNmi, &g_resume_pc, deadline);
      }
      QelWorldAfterNmi();
    }
  }
  latch_hdma();
  frame_driver_run_slices(deadline, &g_resume_pc);
}

void GameDrawPpuFrame() {
  QelWidescreenBeforeDraw();
  QelWorldBeginRaster();
  SimpleHdma hdma[8] = {};
  if (g_dma) {
    dma_startDma(g_dma, g_kestrune_last_hdmaen, true);
    for (int ch = 0; ch < 8; ch++) {
      DmaChannel regs = g_dma->channel[ch];
      const HdmaLatch &l = g_hdma_latch[ch];
      if (l.valid && !hdma_live()) {
        regs.bAdr = l.bAdr;
        regs.aBank = l.aBank;
        regs.indBank = l.indBank;
        regs.mode = l.mode;
        regs.indirect = l.indirect;
        regs.aAdr = l.aAdr;
      }
      SimpleHdma_Init(&hdma[ch], &regs);
    }
  }
  int irq = irq_line();
  int irqs_run = 0;
  const uint64_t irq_budget_end = g_cpu.master + kFrameDriverDrawIrqClocks;
  // A line's HDMA transfer happens in its horizontal blank, after the line
  // was drawn: table entry l shows from line l + 1 on, the first visible one.
  for (int line = 0; line < kVisibleLines; line++) {
    if (line == irq && frame_driver_run_line_irq(&g_resume_pc, irq_budget_end)) {
      irqs_run++;
      irq = irq_line();
    }
    QelWidescreenBeforeLine(line);
    QelWorldCaptureLine(line);
    ppu_runLine(g_ppu, line);
    for (SimpleHdma &h : hdma) SimpleHdma_DoLine(&h);
  }
  QelWorldEndRaster(g_resume_pc, kVisibleLines, irqs_run);
}

