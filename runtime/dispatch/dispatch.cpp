// Dispatch lookups over the active program's table: binary search, the
// width-pair body choice and the bank-mirror retry.
#include "runtime/dispatch/dispatch.h"

#include <cstdlib>

#include "runtime/bridge/bridge_tier2.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "src/gen/gen_program.h"

// Lookups that ran a generated body; g_dispatch_found0 counts those that did not.
uint64_t g_dispatch_found1;
uint64_t g_dispatch_found0;

namespace {

// A null table pointer means the linked-in g_ tables are active. The pointer decides, not the
// count.
const DispatchEntry *s_program_dispatch;
uint32_t s_program_dispatch_count;
const RamRoutineGuard *s_program_guards;
uint32_t s_program_guard_count;

// Index into a record's four bodies: M = 1 and Xf = 0 give 2.
inline int width_pair(const CpuState *cpu) { return (cpu->M & 1) * 2 + (cpu->Xf & 1); }

Cart *live_cart() { return g_snes ? g_snes->cart : nullptr; }

// Lower-bound search for the exact pc24.
const DispatchEntry *search(uint32_t pc24) {
  // The table must be sorted by rising pc24 and the argument already cut to 24 bits. With entries
  // 0x8000, 0x8010 and 0x8020, a search for 0x8010 narrows 0..3 to 0..1 and then to lo = 1, a
  // match.
  uint32_t count;
  const DispatchEntry *table = dispatch_active_table(&count);
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (table[mid].pc24 < pc24)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo equals count when every entry is smaller, so the bound is tested before the entry is read.
  return (lo < count && table[lo].pc24 == pc24) ? &table[lo] : nullptr;
}

// The body for the live widths when the RAM guard lets it run.
GeneratedFn usable_body(CpuState *cpu, const DispatchEntry *e, uint32_t pc24) {
  if (!e) return nullptr;
  // A null body means nothing was generated for these widths, even though the address has a
  // record.
  GeneratedFn fn = e->fn[width_pair(cpu)];
  if (!fn || _ram_guard_blocks(cpu, pc24)) return nullptr;
  return fn;
}

// A usable body at pc24 or, when the mirror rule allows, at its mirror.
GeneratedFn find_usable(CpuState *cpu, uint32_t pc24) {
  uint32_t count;
  dispatch_active_table(&count);
  if (count == 0) return nullptr;  // an empty program: no search, no mirror look-up
  GeneratedFn fn = usable_body(cpu, search(pc24), pc24);
  if (fn || !dispatch_mirror_retry_allowed(pc24)) return fn;
  // Flips the top bank bit, so $00:8000 becomes $80:8000 and the reverse. The guard is then asked
  // about the mirror address.
  const uint32_t alt = pc24 ^ 0x800000;
  return usable_body(cpu, search(alt), alt);
}

// The mirror rule for the upper half of a system bank: the two halves must
// show the same ROM byte (no machine or cartridge: assumed mirrored).
bool system_half_mirrored(uint32_t pc24, bool *decided) {
  const uint8_t bank = uint8_t(pc24 >> 16);
  const uint16_t addr = uint16_t(pc24);
  *decided = !(bank & 0x40) && (addr & 0x8000);
  // Undecided for $00:1234 (lower half) and $7E:8000 (bank bit 0x40 set); the caller then turns to
  // the HiROM rule.
  if (!*decided) return false;
  Cart *cart = live_cart();
  if (!cart) return true;
  const uint8_t *a = cart_getRomPtr(cart, bank, addr);
  // Compares places in the ROM, not values: equal bytes at two different offsets do not count as a
  // mirror.
  return a && a == cart_getRomPtr(cart, uint8_t(bank ^ 0x80), addr);
}

}  // namespace

// ---- active program ----

void cpu_select_program(const DispatchEntry *table, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count) {
  // Only the pointers are kept, so both tables must outlive their use. A null table goes back to
  // the linked-in program.
  s_program_dispatch = table;
  s_program_dispatch_count = count;
  s_program_guards = guards;
  s_program_guard_count = guard_count;
}

const DispatchEntry *cpu_select_interpreted_program() {
  // Its address is not null, so lookups see a selected program with no entries and do not fall
  // back to the linked-in tables.
  static const DispatchEntry empty{};
  cpu_select_program(&empty, 0, nullptr, 0);
  return &empty;
}

const DispatchEntry *dispatch_active_table(uint32_t *count) {
  if (s_program_dispatch) {
    *count = s_program_dispatch_count;
    return s_program_dispatch;
  }
  *count = g_dispatch_table_count;
  return g_dispatch_table;
}

const RamRoutineGuard *dispatch_active_guards(uint32_t *count) {
  if (s_program_dispatch) {
    *count = s_program_guards ? s_program_guard_count : 0;
    return s_program_guards;
  }
  *count = g_ram_routine_guard_count;
  return g_ram_routine_guards;
}

// ---- mirror rule ----

int dispatch_has_full_hirom_mirror(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  Cart *cart = live_cart();
  if (!cart || cart->type != kCartHiRom) return 0;
  // Drops the top and lowest bank bits, so $C1 and $40 both give 0x400000. Banks $7E, $7F, $FE and
  // $FF give 0x7E0000 and fail the range test, as $7E and $7F are work RAM.
  const uint32_t masked = pc24 & 0xFF7E0000u;
  if (masked < 0x400000 || masked > 0x7DFFFF) return 0;
  const uint8_t bank = uint8_t(pc24 >> 16);
  const uint16_t addr = uint16_t(pc24);
  const uint8_t *a = cart_getRomPtr(cart, bank, addr);
  // The sum wraps in 8 bits, so $C0 pairs with $40 just as $40 pairs with $C0.
  return a && a == cart_getRomPtr(cart, uint8_t(bank + 0x80), addr);
}

bool dispatch_mirror_retry_allowed(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  bool decided;
  const bool mirrored = system_half_mirrored(pc24, &decided);
  if (decided) return mirrored;
  return dispatch_has_full_hirom_mirror(pc24) != 0;
}

const DispatchEntry *dispatch_find_record(uint32_t pc24) { return search(pc24 & 0xFFFFFF); }

// ---- lookups ----

int32_t cpu_dispatch_pc_from(CpuState *cpu, uint32_t pc24, uint16_t s_after, uint32_t origin24) {
  pc24 &= 0xFFFFFF;
  const uint8_t bank = uint8_t(pc24 >> 16);
  const DispatchEntry *rec = search(pc24);
  if (GeneratedFn fn = usable_body(cpu, rec, pc24)) {
    g_dispatch_found1++;
    cpu->ret_kind = 0;
    cpu->PB = bank;
    return fn(cpu);
  }
  // A record without a usable body still marks the address as known code, which the interpreter
  // can run. With no record here or at the mirror, the call only sets S and PB and returns 0.
  bool to_interpreter = rec != nullptr;
  bool counted = false;
  if (dispatch_mirror_retry_allowed(pc24)) {
    if (const DispatchEntry *alt = search(pc24 ^ 0x800000)) {
      // The mirrored record is entered without a RAM-guard test; PB names
      // the bank that was asked for.
      GeneratedFn fn = alt->fn[width_pair(cpu)];
      if (fn) {
        g_dispatch_found1++;
        cpu->ret_kind = 0;
        cpu->PB = bank;
        return fn(cpu);
      }
      g_dispatch_found0++;
      counted = true;
      to_interpreter = true;
    }
  }
  // Keeps a lookup that missed at both addresses from counting twice.
  if (!counted) g_dispatch_found0++;
  if (!to_interpreter) {
    cpu->S = s_after;
    cpu->PB = bank;
    return 0;
  }
  cpu->ret_kind = 0;
  cpu->PB = bank;
  return interp_tier_dispatch_popped_return(cpu, pc24, origin24, s_after);
}

int32_t cpu_dispatch_pc(CpuState *cpu, uint32_t pc24, uint16_t s_after) {
  return cpu_dispatch_pc_from(cpu, pc24, s_after, 0xFFFFFF);
}

int32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t pc24, uint8_t kind) {
  pc24 &= 0xFFFFFF;
  GeneratedFn fn = find_usable(cpu, pc24);
  // Unlike cpu_dispatch_pc_from, a miss leaves the CPU record as it was and does not go to the
  // interpreter. As 0 is also a body's normal return, cpu_dispatch_has_entry is the way to tell
  // the two apart beforehand.
  if (!fn) {
    g_dispatch_found0++;
    return 0;
  }
  g_dispatch_found1++;
  cpu->ret_kind = kind;
  return fn(cpu);
}

int cpu_dispatch_has_entry(CpuState *cpu, uint32_t pc24) { return find_usable(cpu, pc24 & 0xFFFFFF) ? 1 : 0; }

uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  // A record at the exact address settles it, even with no body for the live widths.
  if (const DispatchEntry *e = search(pc24)) return e->inline_arg_bytes;
  if (!dispatch_mirror_retry_allowed(pc24)) return 0;
  const DispatchEntry *alt = search(pc24 ^ 0x800000);
  return alt ? alt->inline_arg_bytes : 0;
}

int32_t cpu_dispatch_call_pc(CpuState *cpu, uint32_t target24, uint32_t site24) {
  // As JSR does, pushes the address of the call's last byte, high byte first. A call at $00:8000
  // writes 0x80 at S and 0x02 at S - 1. The frame is in place before either the generated body or
  // the interpreter takes over.
  const uint16_t ret = uint16_t(site24 + 2);
  cpu_write8(cpu, 0, cpu->S, uint8_t(ret >> 8));
  cpu->S--;
  cpu_write8(cpu, 0, cpu->S, uint8_t(ret));
  cpu->S--;
  target24 &= 0xFFFFFF;
  if (GeneratedFn fn = find_usable(cpu, target24)) {
    g_dispatch_found1++;
    cpu->ret_kind = 2;
    return fn(cpu);
  }
  g_dispatch_found0++;
  return interp_tier_run_call(cpu, target24, site24);
}

int32_t cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t target24, uint32_t site24, uint8_t kind,
                                    uint32_t *out) {
  target24 &= 0xFFFFFF;
  // The return frame is already on the stack here, so nothing is pushed. `out` goes to the
  // interpreter alone; a generated body leaves it unwritten.
  if (GeneratedFn fn = find_usable(cpu, target24)) {
    g_dispatch_found1++;
    const uint8_t pb = cpu->PB;
    // Only a long call changes the program bank. The caller's bank is put back after the body
    // returns, whatever its result.
    if (kind == 3) cpu->PB = uint8_t(target24 >> 16);
    cpu->ret_kind = kind;
    const int32_t r = fn(cpu);
    cpu->PB = pb;
    return r;
  }
  g_dispatch_found0++;
  return interp_tier_run_call_frame(cpu, target24, site24, kind, out);
}

int cpu_dispatch_pc_matches(uint32_t pc_a, uint32_t pc_b) {
  pc_a &= 0xFFFFFF;
  pc_b &= 0xFFFFFF;
  if (pc_a == pc_b) return 1;
  // Only two addresses that differ in the top bank bit and nothing else can be mirrors.
  if ((pc_a ^ pc_b) != 0x800000) return 0;
  bool decided;
  const bool mirrored = system_half_mirrored(pc_a, &decided);
  if (decided) return mirrored ? 1 : 0;
  return dispatch_has_full_hirom_mirror(pc_a);
}

// ---- AOT resume ----

GeneratedFn cpu_aot_resume_fn(CpuState *cpu, uint32_t pc24) {
  // The resume table belongs to the linked-in program, so a selected program gets no resume body.
  if (s_program_dispatch || g_aot_resume_count == 0 || !cpu) return nullptr;
  pc24 &= 0xFFFFFF;
  const uint8_t bank = uint8_t(pc24 >> 16);
  if (bank == 0x7E || bank == 0x7F || cpu->E) return nullptr;
  // The table must be sorted by pc24 * 4 + width pair, which makes address and widths one number:
  // $00:8000 with M = 1 and Xf = 0 is 0x20002.
  auto find = [](uint32_t key) -> GeneratedFn {
    uint32_t lo = 0, hi = g_aot_resume_count;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const uint32_t k = g_aot_resume_table[mid].pc24 * 4 + g_aot_resume_table[mid].width_pair;
      if (k < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < g_aot_resume_count) {
      const AotResumeRecord &r = g_aot_resume_table[lo];
      if (r.pc24 * 4 + r.width_pair == key) return r.fn;
    }
    return nullptr;
  };
  const uint32_t key = pc24 * 4 + uint32_t(width_pair(cpu));
  if (GeneratedFn fn = find(key)) return fn;
  if (!dispatch_mirror_retry_allowed(pc24)) return nullptr;
  // This is 0x800000 * 4, the top bank bit as it sits in the key; the width pair stays the same.
  return find(key ^ 0x2000000);
}

int32_t cpu_dispatch_resume_paired(CpuState *cpu, uint32_t pc24, uint16_t entry_s, uint8_t kind, GeneratedFn fn) {
  // Armed before the body runs; the pair taken back after it returns is not used.
  cpu_arm_aot_resume(pc24 & 0xFFFFFF, entry_s, kind);
  cpu->ret_kind = kind;
  const int32_t r = fn(cpu);
  uint16_t s;
  uint8_t k;
  cpu_take_aot_resume(&s, &k);
  return r;
}

// Takes the key apart again, so 0x20002 prints as $8000 m1x0, and ends the process.
void cpu_aot_resume_miss(CpuState *cpu, uint32_t key) {
  std::fprintf(stderr, "[aot_resume] no case for $%04X m%ux%u in %s (PB=$%02X)\n", key / 4, (key >> 1) & 1, key & 1,
               g_last_zazuro_func ? g_last_zazuro_func : "?", cpu ? cpu->PB : 0);
  std::fflush(stderr);
  std::abort();
}

int cpu_aot_rom_mapping_matches(uint32_t pc24, uint32_t offset, uint32_t length) {
  Cart *cart = live_cart();
  if (length < 1 || length > 4 || !cart || !cart->rom) return 0;
  // Written as a subtraction because offset + length could wrap past 32 bits and pass.
  if (offset >= cart->rom_size || cart->rom_size - offset < length) return 0;
  const uint8_t bank = uint8_t(pc24 >> 16);
  // Each byte is checked by itself, since the mapping can break between two addresses. The address
  // wraps within its bank.
  for (uint32_t i = 0; i < length; i++) {
    const uint8_t *p = cart_getRomPtr(cart, bank, uint16_t(pc24 + i));
    if (p != cart->rom + offset + i) return 0;
  }
  return 1;
}

// ---- counters and the dispatch log ----

uint32_t cpu_dispatch_log_count() { return 0; }
const CpuDispatchLogEvent *cpu_dispatch_log_at(uint32_t) { return nullptr; }

void cpu_dispatch_found_totals(uint64_t *found, uint64_t *missed) {
  if (found) *found = g_dispatch_found1;
  if (missed) *missed = g_dispatch_found0;
}

void CpuDispatchLogDumpJson(FILE *file) {
  if (!file) return;
  // A fragment for an enclosing object; its trailing comma needs another key after it.
  std::fputs("  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n", file);
}
