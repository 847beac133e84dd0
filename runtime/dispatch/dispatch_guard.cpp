// The RAM guard: a generated body of a routine that lives in work RAM runs
// only while the routine's bytes still hash to what they were when it was
// translated; and the entry reasons that coverage capture reports.
#include <cstdio>

#include "runtime/bus/guest_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/rtl/rtl.h"

namespace {

constexpr int kNoteMax = 32;

struct RamGuardNote {
  uint32_t pc24;
  uint64_t count;
};

struct {
  RamGuardNote seen[kNoteMax];
  int seen_n;
} _ram_guard_note;

// Counts one refusal of pc24; true when the new count is a power of two (the
// message is printed then).
uint64_t note_refusal(uint32_t pc24) {
  RamGuardNote *rec = nullptr;
  for (int i = 0; i < _ram_guard_note.seen_n; i++) {
    if (_ram_guard_note.seen[i].pc24 == pc24) {
      rec = &_ram_guard_note.seen[i];
      break;
    }
  }
  if (!rec) {
    if (_ram_guard_note.seen_n < kNoteMax) {
      rec = &_ram_guard_note.seen[_ram_guard_note.seen_n++];
      rec->pc24 = pc24;
      rec->count = 0;
    } else {
      // Past 32 distinct addresses every refusal shares the first note.
      rec = &_ram_guard_note.seen[0];
    }
  }
  return ++rec->count;
}

bool power_of_two(uint64_t n) { return n && !(n & (n - 1)); }

const RamRoutineGuard *find_guard(uint32_t pc24) {
  uint32_t count;
  const RamRoutineGuard *g = dispatch_active_guards(&count);
  if (!g) return nullptr;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (g[mid].pc24 < pc24)
      lo = mid + 1;
    else
      hi = mid;
  }
  return (lo < count && g[lo].pc24 == pc24) ? &g[lo] : nullptr;
}

bool in_work_ram(uint32_t pc24) {
  const uint32_t bank = (pc24 >> 16) & 0xFF;
  return bank == 0x7E || bank == 0x7F;
}

}  // namespace

uint32_t fnv1a32(const uint8_t *data, uint32_t size) {
  uint32_t h = kFnv1a32Basis;
  for (uint32_t i = 0; i < size; i++) h = fnv1a32_update(h, data[i]);
  return h;
}

int _ram_guard_blocks(CpuState *cpu, uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  if (!in_work_ram(pc24)) return 0;
  const uint8_t bank = uint8_t(pc24 >> 16);
  const uint16_t addr = uint16_t(pc24);
  if (const RamRoutineGuard *g = find_guard(pc24)) {
    // The check reads through the bus like the routine would, but it is not
    // a guest access: the open-bus byte is put back.
    const uint8_t open_bus = cpu->open_bus;
    uint32_t h = kFnv1a32Basis;
    for (uint32_t i = 0; i < g->length; i++) h = fnv1a32_update(h, cpu_read8(cpu, bank, uint16_t(addr + i)));
    cpu->open_bus = open_bus;
    if (h == g->hash) return 0;
    const uint64_t n = note_refusal(pc24);
    if (power_of_two(n)) {
      std::fprintf(stderr,
                   "[ram-guard] $%06X live WRAM bytes no longer match the zazuroiled snapshot (expected FNV %08X, got "
                   "%08X); running interpreter floor [x%llu]\n",
                   pc24, g->hash, h, (unsigned long long)n);
      std::fflush(stderr);
    }
    return 1;
  }
  const uint64_t n = note_refusal(pc24);
  if (power_of_two(n)) {
    std::fprintf(stderr,
                 "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter floor "
                 "[x%llu]\n",
                 pc24, (unsigned long long)n);
    std::fflush(stderr);
  }
  return 1;
}

uint64_t ram_guard_note_count(uint32_t pc24) {
  for (int i = 0; i < _ram_guard_note.seen_n; i++)
    if (_ram_guard_note.seen[i].pc24 == (pc24 & 0xFFFFFF)) return _ram_guard_note.seen[i].count;
  return 0;
}

void ram_guard_notes_reset() { _ram_guard_note.seen_n = 0; }

const char *cpu_dispatch_entry_reason(uint32_t pc24, uint8_t entry_mode) {
  pc24 &= 0xFFFFFF;
  const DispatchEntry *rec = dispatch_find_record(pc24);
  if (!rec && dispatch_mirror_retry_allowed(pc24)) rec = dispatch_find_record(pc24 ^ 0x800000);
  if (!rec) return "missing_entry";
  if (!rec->fn[entry_mode & 3]) return "missing_exact_variant";
  if (!in_work_ram(pc24)) return "compiled_entry_available_check_policy";
  const RamRoutineGuard *g = find_guard(pc24);
  if (!g) return "ram_guard_missing";
  const uint32_t base = ((pc24 >> 16) & 0xFF) == 0x7F ? 0x10000 : 0;
  uint32_t h = kFnv1a32Basis;
  for (uint32_t i = 0; i < g->length; i++) h = fnv1a32_update(h, g_ram[base + ((pc24 + i) & 0xFFFF)]);
  return h == g->hash ? "compiled_entry_available_check_policy" : "ram_guard_mismatch";
}
