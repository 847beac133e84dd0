// The cost of every interpreted instruction while capture is on: an open
// hash table keyed by address, mode, emulation flag and processor, probed at
// most 32 slots deep; samples that find no slot are counted as dropped.
#include <cstdlib>

#include "runtime/coverage/coverage.h"
#include "runtime/coverage/coverage_internal.h"

namespace {

// At 24 bytes a slot the table takes 3 MiB, allocated at the first sample.
constexpr uint32_t kCostSlots = 131072;
constexpr uint32_t kCostProbes = 32;

// One key with its running totals. Slots are never freed singly, only with the whole table.
struct CostSlot {
  uint32_t pc24;
  uint8_t mode;  // M << 1 | X
  uint8_t emulation;
  uint8_t used;
  uint8_t processor;  // 0 the main CPU, 1 the SA-1
  uint64_t executions;
  uint64_t cycles;
};

CostSlot *s_costs;
uint64_t s_dropped_costs;

}  // namespace

void coverage_costs_forget() {
  std::free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
}

void tier2_capture_cpu_instruction(int processor, uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles) {
  // Reads the flag directly, without asking for a decision, as this runs for each instruction.
  if (!g_tier2_capture_active) return;
  if (!s_costs) {
    s_costs = static_cast<CostSlot *>(std::calloc(kCostSlots, sizeof(CostSlot)));
    // The sample counts as dropped, and the next one tries the allocation again.
    if (!s_costs) {
      s_dropped_costs++;
      return;
    }
  }
  pc24 &= 0xFFFFFF;
  const uint8_t proc = uint8_t(processor);
  // For pc24 0x008000, mode 3, processor 0 and no emulation the slot is 32768 + 51 = 32819, and
  // the probes run up to 32850. Overflow does no harm, since 2^32 is a multiple of the slot count.
  const uint32_t h = pc24 * 96689u + uint32_t(mode) * 17u + uint32_t(proc) * 97u + emulation;
  for (uint32_t i = 0; i < kCostProbes; i++) {
    CostSlot &s = s_costs[(h + i) % kCostSlots];
    // A free slot ends the search: nothing is removed singly, so the key cannot lie further on.
    if (!s.used) {
      s.pc24 = pc24;
      s.mode = mode;
      s.emulation = emulation;
      s.processor = proc;
      s.used = 1;
    } else if (s.pc24 != pc24 || s.mode != mode || s.emulation != emulation || s.processor != proc) {
      continue;
    }
    s.executions++;
    s.cycles += cycles;
    return;
  }
  // All 32 slots belong to other keys.
  s_dropped_costs++;
}

void tier2_capture_instruction(uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles) {
  tier2_capture_cpu_instruction(0, pc24, mode, emulation, cycles);
}

void tier2_capture_write_costs(FILE *file) {
  if (!file) return;
  std::fprintf(file, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)s_dropped_costs);
  const char *sep = "";
  // Without a table the list is empty. Entries come in slot order, not by address; mode 2 prints
  // as "M1X0".
  for (uint32_t i = 0; s_costs && i < kCostSlots; i++) {
    const CostSlot &s = s_costs[i];
    if (!s.used) continue;
    std::fprintf(file,
                 "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
                 "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                 sep, s.processor == 0 ? "snes_cpu" : "sa1", s.pc24, unsigned(s.mode >> 1) & 1u, unsigned(s.mode) & 1u,
                 unsigned(s.emulation), (unsigned long long)s.executions, (unsigned long long)s.cycles);
    sep = ",";
  }
  std::fputs("],", file);
}

uint64_t tier2_capture_dropped_costs() { return s_dropped_costs; }
