// The run core's step-cap exit and its per-step diagnostics (traces, the
// COP, XCE and low-execution lines, the bad-program-bank trap).
#include <cstdio>
#include <cstdlib>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_core.h"
#include "runtime/bridge/bridge_switches.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

// The print counters here are shared by every run and never reset, so each limit holds for the
// whole process, not for one run.
int s_cap_prints;
// No 24-bit address equals this start value, so the first step-cap exit prints its [diag] line
// whatever its pc.
uint32_t s_last_cap_pc = 0xFFFFFFFF;
int s_cop_prints;
int s_low_exec_prints;
uint32_t s_c2watch_steps;

// Prints the last `n` traced steps of the run, oldest first.
void print_traced(const BridgeRun *run, int n) {
  const long total = run->total_steps;
  // The ring holds 256 entries, so n must not exceed that. With 300 steps and n = 64 the loop
  // takes steps 236 to 299, which sit in slots 236 to 255 and then 0 to 43.
  const long count = total < n ? total : n;
  for (long i = total - count; i < total; i++) {
    const InterpTraceEntry &e = run->trace[i & 255];
    std::fprintf(stderr, " $%06X/%02X", e.pc24, e.opcode);
  }
}

// A byte for diagnostics that leaves the open-bus byte as it was.
uint8_t peek8(CpuState *cpu, uint8_t bank, uint16_t addr) {
  const uint8_t ob = cpu->open_bus;
  const uint8_t v = cpu_read8(cpu, bank, addr);
  cpu->open_bus = ob;
  return v;
}

}  // namespace

bool bridge_ibr_watch(uint32_t pc24) {
  const BridgeCoreSwitches &sw = bridge_core_switches();
  if (sw.ibr_watch.empty() || !sw.ibr_watch.contains(pc24)) return false;
  // A negative ibr_frame matches every frame.
  return sw.ibr_frame < 0 || uint32_t(sw.ibr_frame) == snes_frame_counter;
}

void bridge_run_step_diag(BridgeRun *run, uint32_t pc24, uint8_t op) {
  const BridgeCoreSwitches &sw = bridge_core_switches();
  CpuState *cpu = run->cpu;
  const Interp816Cpu &it = run->it;
  // The zero test comes first because it also guards the modulo. The step index can restart at 0
  // within a task-resume run, so step numbers may repeat.
  if (sw.pctrace && run->step % sw.pctrace == 0)
    std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", long(run->step), pc24, op);
  if (run->trace) {
    // prev_pc24 means something only after a first step. The line marks a move from the upper half
    // of a bank to the lower, such as $008123 to $001F00.
    if (run->total_steps > 0 && (run->prev_pc24 & 0x8000) && !(pc24 & 0x8000) && s_low_exec_prints < 8) {
      s_low_exec_prints++;
      std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                   run->prev_pc24, run->prev_op, pc24, it.M, it.Xf, it.DB, it.S, it.A);
      print_traced(run, 64);
      std::fputc('\n', stderr);
    }
    // Stored after the low-execution print, so that list ends with the step before this one. The
    // COP list below also leaves out the current step, because print_traced stops short of
    // total_steps.
    run->trace[run->total_steps & 255] = InterpTraceEntry{pc24, op};
    if (op == 0x02 && s_cop_prints < 8) {
      s_cop_prints++;
      std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc24, it.M, it.Xf,
                   it.DB, it.S, it.A);
      print_traced(run, 16);
      std::fputc('\n', stderr);
    }
  }
  // XCE swaps carry and E and has not run yet, so C still holds the value E is about to take.
  if (sw.xce_trace && op == 0xFB)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", int(snes_frame_counter), pc24, it.E, it.C, it.S);
  if (sw.c2watch && pc24 >= 0xC2FC40 && pc24 <= 0xC2FF00 && s_c2watch_steps < 3000) {
    s_c2watch_steps++;
    // No S-DD1 exists in this build: its registers read 255.
    std::fprintf(stderr,
                 "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
                 "r4805=%02X r4806=%02X r4807=%02X\n",
                 int(snes_frame_counter), pc24, it.M, it.Xf, it.E, it.DB, it.S, it.A, op,
                 peek8(cpu, uint8_t(pc24 >> 16), uint16_t(pc24 + 1)), peek8(cpu, uint8_t(pc24 >> 16), uint16_t(pc24 + 2)),
                 peek8(cpu, uint8_t(pc24 >> 16), uint16_t(pc24 + 3)), 255, 255, 255, 255);
  }
  // The signed cast makes banks $80 and up negative, so $C0 to $FF trap along with $40 to $7D; $7E
  // and $7F, the work RAM banks, do not.
  if (sw.trap_badpb && (it.K & 0x40) && int8_t(it.K) < 0x7E) {
    std::fprintf(stderr,
                 "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 corrupted "
                 "control transfer\n",
                 it.K, pc24, op, int(snes_frame_counter), it.S);
    if (run->trace) itrace_dump(run->start_pc24, run->head, run->head_n, run->trace, run->total_steps);
    interp_bridge_dump_recent(256, stderr);
    std::fflush(stderr);
    std::exit(43);
  }
}

int bridge_run_step_cap_exit(BridgeRun *run, uint32_t pc24, uint8_t op) {
  bridge_deferred_realize();
  CpuState *cpu = run->cpu;
  const Interp816Cpu &it = run->it;
  if (s_cap_prints < 32) {
    s_cap_prints++;
    // Outside yield-pc mode flag_addr is not read and the line shows 0.
    const uint8_t flag = run->yield_pc_mode ? peek8(cpu, 0, run->flag_addr) : 0;
    std::fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                 run->start_pc24, run->prev_pc24, op, it.M, it.Xf, it.DB, it.S, it.A, flag);
    std::fputs("[interp_cap] head:", stderr);
    for (int i = 0; i < run->head_n; i++) std::fprintf(stderr, " $%06X/%02X", run->head[i].pc24, run->head[i].opcode);
    std::fputs("\n[interp_cap] edges:", stderr);
    const uint64_t total = interp_bridge_edge_total();
    // The total is unsigned, so a plain total - 8 would wrap when fewer than 8 edges exist.
    for (uint64_t i = total > 8 ? total - 8 : 0; i < total; i++) {
      InterpEdgeRecord e;
      // e is filled only when the call succeeds; an index it refuses is left out.
      if (interp_bridge_edge_get(i, &e))
        std::fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from_pc24, e.to_pc24, interp_bridge_edge_kind_name(e.kind),
                     e.count);
    }
    std::fputc('\n', stderr);
  }
  if (run->trace) {
    itrace_dump(run->start_pc24, run->head, run->head_n, run->trace, run->total_steps);
    interp_bridge_dump_recent_edges(64, stderr);
    interp_bridge_dump_resume_ring(32, stderr);
  }
  // An interrupt run leaves the recorded resume point as it was; other runs record where they
  // stopped and with which S.
  if (!run->interrupt_run) lle_resume_set(pc24, kSiteStepCap, it.S);
  bridge_run_store(run);
  bridge_apu_flush(cpu);
  // Only a repeat of the last capped pc is silent: caps at A, A, B, A print three times.
  if (pc24 != s_last_cap_pc) {
    s_last_cap_pc = pc24;
    const uint8_t next_op = peek8(cpu, uint8_t(pc24 >> 16), uint16_t(pc24));
    std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc24,
                 next_op, it.M, it.Xf, it.DB, it.A, it.X, it.Y, it.S);
    // For CMP absolute the line also shows the byte being compared, which helps when a loop is
    // waiting on memory. The operand is low byte first, so 34 12 gives $1234, read in the data
    // bank; only one byte is shown even when A is 16 bits wide.
    if (next_op == 0xCD) {
      const uint16_t operand = uint16_t(peek8(cpu, uint8_t(pc24 >> 16), uint16_t(pc24 + 1)) |
                                        peek8(cpu, uint8_t(pc24 >> 16), uint16_t(pc24 + 2)) << 8);
      std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, peek8(cpu, it.DB, operand));
    }
  }
  return 0;
}
