// One interpreter step (interrupt acceptance, WAI and STP, fetch and cycle
// accounting) and the process-wide counters, samplers and their dumps.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/interp/interp816_access.h"
#include "runtime/rtl/step_watch.h"
#include "runtime/switches/switches.h"

uint32_t g_interp816_cur_pc;

uint64_t s_interp_page_insns[kInterp816Pages];
uint64_t s_interp_page_cycles[kInterp816Pages];
int8_t s_phase_on = -1;
int8_t s_hist_on = -1;

namespace {

constexpr uint32_t kPages = kInterp816Pages;
constexpr uint32_t kPcBuckets = 4096;

uint32_t s_pc_buckets[kPcBuckets];
uint32_t s_pc24[kPcBuckets];
uint32_t s_pc_bucket_total;
uint32_t s_pc_sample_skip;

uint32_t s_oh_count[256];
uint32_t s_oh_tot[256];
uint32_t s_oh_sample;

// The bridge's run core steps without asking the two switches while they
// are read and off.
void note_switches() { step_watch_set(kStepWatchInterpDiag, s_phase_on != 0 || s_hist_on != 0); }

void forget_switches() {
  s_phase_on = s_hist_on = -1;
  note_switches();
}

bool read_phase_switch() {
  switches_on_reload(forget_switches);
  return switch_on(SwitchId::PhaseMs);
}

bool readHistSwitch() {
  switches_on_reload(forget_switches);
  return switch_on(SwitchId::InterpOpcodeHist);
}

// Samples 1 step in 8 into a hashed bucket of the PC.
void samplePc(const Interp816Cpu *cpu) {
  if (++s_pc_sample_skip < 8) return;
  s_pc_sample_skip = 0;
  uint32_t pc24 = (uint32_t)cpu->K << 16 | cpu->PC;
  uint32_t bucket = (uint32_t)(pc24 * 0x9E3779B1u) >> 20;
  s_pc_buckets[bucket]++;
  s_pc24[bucket] = pc24;
  s_pc_bucket_total++;
}

// Executes the opcode, timing 1 fetch in 64 on the host clock.
void timedOpcode(Interp816Cpu *cpu, uint8_t opcode) {
  if (s_oh_sample++ % 64 != 0) {
    interp816_doOpcode(cpu, opcode);
    return;
  }
  uint64_t t0 = kestrune_host_now_ns();
  interp816_doOpcode(cpu, opcode);
  uint64_t dt = kestrune_host_now_ns() - t0;
  s_oh_count[opcode]++;
  uint64_t sum = (uint64_t)s_oh_tot[opcode] + std::min<uint64_t>(dt, 0xFFFFFFFFu);
  s_oh_tot[opcode] = (uint32_t)sum;
}

// The diagnostics of a step stay out of its hot path (and its registers).
[[gnu::noinline]] void phaseSample(const Interp816Cpu *cpu) {
  if (s_phase_on < 0) {
    s_phase_on = read_phase_switch();
    note_switches();
  }
  if (s_phase_on) samplePc(cpu);
}

// Runs the opcode timed when the histogram is on; false when it is off.
[[gnu::noinline]] bool histStep(Interp816Cpu *cpu, uint8_t opcode) {
  if (s_hist_on < 0) {
    s_hist_on = readHistSwitch();
    note_switches();
  }
  if (s_hist_on <= 0) return false;
  timedOpcode(cpu, opcode);
  return true;
}

int interrupt(Interp816Cpu *cpu, bool is_irq) {
  cpu->cycles = 7;
  interp816_doInterrupt(cpu, is_irq);
  return cpu->cycles;
}

// The rest of a step once the opcode at pc24 has been fetched.
// Only the handed-over fetch, which the bridge's run core uses for its
// plain-ROM steps, looks for the bridge's records: other owners (the SA-1)
// step through interp816_runOpcode and pay nothing for the test.
template <bool kMayBeBridge>
INTERP816_INLINE int executeFetched(Interp816Cpu *cpu, uint32_t pc24, uint8_t opcode) {
  interp816_fetched_step_begin(cpu, pc24, opcode);

  // The bridge's records run the switch compiled against its bus.
  if (INTERP816_UNLIKELY(s_hist_on != 0) && histStep(cpu, opcode)) {
    // run and timed for the histogram
  } else if (kMayBeBridge && bridge_bus_wired(cpu)) {
    bridge_bus_execute(cpu, opcode);
  } else {
    interp816_doOpcode(cpu, opcode);
  }

  return interp816_fetched_step_end(cpu, pc24);
}

}  // namespace

int interp816_runOpcode(Interp816Cpu *cpu) {
  cpu->cycles = 0;
  if (INTERP816_UNLIKELY(s_phase_on != 0)) phaseSample(cpu);
  if (INTERP816_UNLIKELY(!interp816_plain_step_next(cpu))) {
    if (cpu->stopped) return 1;
    if (cpu->nmi_wanted) {
      cpu->waiting = 0;
      cpu->nmi_wanted = 0;
      return interrupt(cpu, false);
    }
    if (cpu->waiting) {
      if (cpu->irq_wanted != 1) return 1;
      cpu->waiting = 0;
    }
    if (!cpu->I && cpu->irq_wanted == 1) {
      cpu->irq_wanted = 0;
      return interrupt(cpu, true);
    }
  }

  uint32_t pc24 = (uint32_t)cpu->K << 16 | cpu->PC;
  return executeFetched<false>(cpu, pc24, cpu->read(cpu->mem, pc24));
}

int interp816_runOpcodeFetched(Interp816Cpu *cpu, uint8_t opcode) {
  if (INTERP816_UNLIKELY(s_phase_on != 0)) phaseSample(cpu);
  return executeFetched<true>(cpu, (uint32_t)cpu->K << 16 | cpu->PC, opcode);
}


uint64_t interp816_insns_total() {
  uint64_t n = 0;
  for (const uint64_t c : s_interp_page_insns) n += c;
  return n;
}
uint64_t interp816_cycles_total() {
  uint64_t n = 0;
  for (const uint64_t c : s_interp_page_cycles) n += c;
  return n;
}
uint32_t interp816_page_count() { return kPages; }

uint64_t interp816_page_insns(uint32_t page) { return page < kPages ? s_interp_page_insns[page] : 0; }
uint64_t interp816_page_cycles(uint32_t page) { return page < kPages ? s_interp_page_cycles[page] : 0; }

void interp816_perf_dump() {
  static uint16_t order[kPcBuckets];
  for (uint32_t i = 0; i < kPcBuckets; i++) order[i] = (uint16_t)i;
  std::stable_sort(order, order + kPcBuckets,
                   [](uint16_t a, uint16_t b) { return s_pc_buckets[a] > s_pc_buckets[b]; });
  std::fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  for (uint32_t i = 0; i < 16; i++) {
    uint32_t b = order[i];
    if (s_pc_buckets[b] == 0) break;
    double share = s_pc_bucket_total ? s_pc_buckets[b] * 100.0 / s_pc_bucket_total : 0.0;
    std::fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[b], s_pc_buckets[b], share);
  }
  std::memset(s_pc_buckets, 0, sizeof s_pc_buckets);
  std::memset(s_pc24, 0, sizeof s_pc24);
  s_pc_bucket_total = 0;
}

void interp816_opcode_hist_dump() {
  uint64_t samples = 0, total = 0;
  for (int i = 0; i < 256; i++) {
    samples += s_oh_count[i];
    total += s_oh_tot[i];
  }
  std::fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", (int)samples, (unsigned long long)total);
  uint8_t order[256];
  for (int i = 0; i < 256; i++) order[i] = (uint8_t)i;
  std::stable_sort(order, order + 256, [](uint8_t a, uint8_t b) { return s_oh_tot[a] > s_oh_tot[b]; });
  for (int i = 0; i < 24; i++) {
    uint8_t op = order[i];
    if (s_oh_count[op] == 0) break;
    unsigned long long avg = s_oh_tot[op] / std::max<uint32_t>(s_oh_count[op], 1);
    double share = s_oh_tot[op] * 100.0 / (double)std::max<uint64_t>(total, 1);
    std::fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, s_oh_count[op], s_oh_tot[op], avg,
                 share);
  }
  std::memset(s_oh_count, 0, sizeof s_oh_count);
  std::memset(s_oh_tot, 0, sizeof s_oh_tot);
}
