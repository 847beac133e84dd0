// The slice loop and interrupt entry shared by the frame drivers.
#include "runtime/driver/frame_driver.h"

#include <algorithm>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

constexpr uint32_t kVblankStartLine = 225;
// The sound processor is handed an idle stretch in pieces its catch-up takes
// whole (its owed-cycle clamp is 10,000 SPC cycles).
constexpr uint64_t kApuOwedChunk = 188220;
constexpr int kApuOwedChunksMax = 64;
constexpr int kBeamSyncTries = 64;

void take_resume_pc(uint32_t *resume_pc) {
  const uint32_t pc = interp_bridge_lle_resume_pc();
  if (pc) *resume_pc = pc;
}

}  // namespace

uint32_t frame_driver_read_vector(uint32_t vector_address) {
  if (!g_snes) return 0;
  // In emulation mode the CPU takes NMI and IRQ through the 6502 vectors.
  if (g_cpu.E && vector_address == kVectorNmi) vector_address = kVectorEmuNmi;
  if (g_cpu.E && vector_address == kVectorIrq) vector_address = kVectorEmuIrq;
  return uint32_t(snes_read(g_snes, vector_address)) | (uint32_t(snes_read(g_snes, vector_address + 1)) << 8);
}

void frame_driver_power_on_cpu() {
  g_cpu.stopped = 0;  // only a reset wakes a CPU that ran STP
  g_cpu.E = 1;
  g_cpu.M = 1;
  g_cpu.Xf = 1;
  g_cpu.I = 1;
  g_cpu.X &= 0xFF;
  g_cpu.Y &= 0xFF;
  cpu_mirrors_to_p(&g_cpu);
}

void frame_driver_run_interrupt(uint32_t vector_address, uint32_t *resume_pc, uint64_t deadline) {
  // Neither NMI nor IRQ wakes a CPU stopped by STP.
  if (g_cpu.stopped) return;
  const uint32_t vector = frame_driver_read_vector(vector_address);
  cpu_push_interrupt_frame_at(*resume_pc);
  if (deadline) interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, vector);
  if (deadline) interp_bridge_set_master_deadline(0);
  take_resume_pc(resume_pc);
}

bool frame_driver_run_line_irq(uint32_t *resume_pc, uint64_t budget_end) {
  if (!g_snes || g_cpu.master >= budget_end) return false;
  g_snes->irq_pending = 1;
  frame_driver_run_interrupt(kVectorIrq, resume_pc, budget_end);
  g_snes->irq_pending = 0;
  return true;
}

bool frame_driver_irq_asserted() {
  return g_snes && (g_snes->irq_pending || bridge_coprocessor_irq_pending(g_snes->cart));
}

void frame_driver_run_slices(uint64_t deadline, uint32_t *resume_pc) {
  for (int slice = 0; slice < kFrameDriverMaxSlices && g_cpu.master < deadline; slice++) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, *resume_pc);
    interp_bridge_set_master_deadline(0);
    take_resume_pc(resume_pc);
    if (frame_driver_irq_asserted() && !g_cpu.I) {
      frame_driver_run_interrupt(kVectorIrq, resume_pc, deadline);
    } else if (interp_bridge_lle_took_wai()) {
      break;
    }
  }
}

uint64_t frame_driver_next_event(uint64_t deadline, bool vblank_edges) {
  if (!g_snes) return deadline;
  uint64_t next = deadline;
  const uint64_t beam = g_snes->master_clock;
  auto consider = [&](uint64_t clocks) {
    if (clocks) next = std::min(next, std::max(beam + clocks, g_cpu.master));
  };
  consider(snes_master_clocks_until_irq(g_snes));
  if (vblank_edges) {
    consider(snes_master_clocks_until_line(g_snes, kVblankStartLine));
    consider(snes_master_clocks_until_line(g_snes, 0));
  }
  return next;
}

void frame_driver_idle_until(uint64_t target) {
  if (target <= g_cpu.master) return;
  const uint64_t skipped = target - g_cpu.master;
  g_cpu.master = target;
  g_cpu.master_insn_start = target;
  snes_refresh_exempt();
  if (!g_snes) return;
  // Each synchronisation stops where an IRQ fires; the beam goes on from
  // there up to the target.
  for (int i = 0; i < kBeamSyncTries && g_snes->master_clock < target; i++) {
    const uint64_t before = g_snes->master_clock;
    snes_sync_master_clock(g_snes, target);
    if (g_snes->master_clock == before) break;
  }
  uint64_t owed = bridge_apu_pending() + skipped;
  for (int i = 0; i < kApuOwedChunksMax && owed; i++) {
    const uint64_t chunk = std::min(owed, kApuOwedChunk);
    bridge_apu_pending_set(chunk);
    bridge_apu_flush(&g_cpu);
    owed -= chunk;
  }
  bridge_apu_pending_set(owed);
  cart_sync_coprocessors(g_snes->cart, g_cpu.master);
}
