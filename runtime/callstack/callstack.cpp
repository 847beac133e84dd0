// Call-stack records, return resolution and the call contexts.
#include "runtime/callstack/callstack.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/callstack/callstack_deps.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/switches/switches.h"

// Keeps one record per running guest call in parallel arrays: name, S at entry, return kind and a
// tail-call mark. A push fills the next slot from g_cpu, a pop only lowers the top, and the two
// resolve functions search the slots below the innermost for an S value and turn a match into a
// skip count. Tail-call and resume contexts are single pending records; the call that takes one
// also corrects its own slot, so the take has to follow the push. A host context swaps this state
// out around a callback.
const char *g_zazuro_stack[kZazuroStackCap];
int32_t g_zazuro_stack_top;
uint16_t g_cpu_entry_s[kZazuroStackCap];
uint32_t g_interrupt_context_depth;
const char *g_last_zazuro_func = "(none)";
int32_t g_zazuro_yield_popped_top = -1;
int32_t g_wlog_aot_slot = -1;

namespace {

constexpr int kTop = kZazuroStackCap;

// Per-depth entry records beside g_cpu_entry_s.
uint8_t s_entry_s_valid[kTop];
uint8_t s_entry_tail[kTop];
uint8_t s_entry_ret_kind[kTop];
uint8_t s_entry_ret_frame[kTop];  // ret_kind when 2 or 3, else 0

CpuTailcallContext s_tailcall;

struct AotResume {
  uint32_t pc24;  // 0 = not armed
  uint16_t entry_s;
  uint8_t ret_kind;
};
AotResume s_aot_resume;

// Calls past the cap still running. They are not recorded, but their pops
// must not remove the recorded frames below them; and since every generated
// prologue writes its entry S into the top slot, the 64th call's value is put
// back when the last of them returns.
uint32_t s_unrecorded_calls;
uint16_t s_cap_slot_entry_s;

std::string s_wlog_prefix;
bool s_wlog_prefix_read;


// What a return of this kind adds to the entry S: 2 and 3 stand for themselves, and every other
// kind adds nothing.
uint8_t ret_frame_of(uint8_t kind) { return (kind == 2 || kind == 3) ? kind : 0; }

// Slot of the innermost call when it is recorded, else -1.
int innermost_slot() {
  // With unrecorded calls running, the top slot belongs to the 64th call and not to the current
  // one, so it must not be edited on the current call's behalf.
  if (g_zazuro_stack_top <= 0 || s_unrecorded_calls) return -1;
  return g_zazuro_stack_top - 1;
}

bool cap_abort_enabled() {
  return switch_on(SwitchId::StackCapAbort);
}

// Opens the bus's scope write log for functions named with the configured
// prefix. The log's configuration starts unknown, so the first push asks;
// once it is known to be off the push costs one comparison.
void wlog_maybe_enter(int slot, const char *name) {
  if (g_wlog_active || !name || !wlog_scope_available()) return;
  if (!s_wlog_prefix_read) {
    s_wlog_prefix_read = true;
    s_wlog_prefix = switch_text(SwitchId::WlogFuncPrefix);
  }
  if (std::strncmp(name, s_wlog_prefix.c_str(), s_wlog_prefix.size()) == 0) {
    g_wlog_aot_slot = slot;
    wlog_scope_enter(name);
  }
}

// Diagnostic trap on ancestor resolution, configured once from the environment.
struct AncestorTrap {
  bool read = false;
  std::vector<std::string> fragments;
  bool have_range = false;
  int first = 0, last = 0;
};
AncestorTrap s_trap;

void trap_read() {
  s_trap.read = true;
  if (const char *list = switch_text(SwitchId::TrapAncestor)) {
    const char *p = list;
    for (;;) {
      const char *end = std::strchr(p, ',');
      size_t n = end ? size_t(end - p) : std::strlen(p);
      if (n > 63) n = 63;
      // Empty pieces are dropped, because strstr finds an empty string in every name: "a,,b"
      // yields two fragments.
      if (n) s_trap.fragments.emplace_back(p, n);
      if (!end) break;
      p = end + 1;
    }
  }
  if (const char *range = switch_text(SwitchId::TrapAncestorFrames)) {
    int a, b;
    // Both ends are inclusive, so "100-200" traps on frames 100 to 200; text that does not parse
    // leaves the trap open to every frame.
    if (std::sscanf(range, "%d-%d", &a, &b) == 2) {
      s_trap.have_range = true;
      s_trap.first = a;
      s_trap.last = b;
    }
  }
}

void trap_check(uint16_t return_s, int32_t skip) {
  if (!s_trap.read) trap_read();
  if (s_trap.fragments.empty() || g_zazuro_stack_top <= 0) return;
  const int frame = int(snes_frame_counter);
  if (s_trap.have_range && (frame < s_trap.first || frame > s_trap.last)) return;
  const int depth = g_zazuro_stack_top < kTop ? g_zazuro_stack_top : kTop;
  bool hit = false;
  for (int i = 0; i < depth && !hit; ++i) {
    const char *name = g_zazuro_stack[i];
    if (!name) continue;
    for (const std::string &f : s_trap.fragments)
      if (std::strstr(name, f.c_str())) {
        hit = true;
        break;
      }
  }
  if (!hit) return;
  std::fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", frame, return_s, g_zazuro_stack_top,
               skip);
  zazuro_dump_frame_array(stderr, return_s);
}

// While unrecorded calls run past the cap, the recorded frames no longer
// end at the current call, so no skip count can be given (-1 is the
// conservative answer: the return is dispatched instead of skipped).

// N for an ancestor found at slot k: the current call returns N and every
// caller up to k + 1 returns one less; tail-call frames return their callee's
// result unchanged, so they do not use up a count.
int32_t skip_count(int k) {
  // With top 5 and k 1 the loop visits slots 3 and 4 and gives 3: slot 4 returns 3, slot 3 returns
  // 2, slot 2 returns 1. If slot 3 is a tail call the count is 2, since slot 2 passes on slot 3's
  // result.
  int32_t n = 1;
  for (int i = k + 2; i < g_zazuro_stack_top; ++i)
    if (!s_entry_tail[i]) ++n;
  return n;
}

}  // namespace

// ---- stack ----

void ZazuroStackPush(const char *name) {
  g_zazuro_yield_popped_top = -1;
  if (g_zazuro_stack_top >= kTop || s_unrecorded_calls) {
    if (cap_abort_enabled()) {
      std::fprintf(stderr, "\n[zazuro-stack-cap] next=%s depth=%d\n", name ? name : "(null)", g_zazuro_stack_top);
      ZazuroStackDump();
      std::fflush(stderr);
      std::abort();
    }
    // Only the first call past the cap saves the slot; a later one would save a value that an
    // unrecorded prologue may already have overwritten.
    if (s_unrecorded_calls++ == 0) s_cap_slot_entry_s = g_cpu_entry_s[kTop - 1];
    g_last_zazuro_func = name;
    return;
  }
  const int slot = g_zazuro_stack_top++;
  g_zazuro_stack[slot] = name;
  if (g_wlog_configured != 0) wlog_maybe_enter(slot, name);
  const uint8_t kind = g_cpu.ret_kind;
  s_entry_ret_frame[slot] = ret_frame_of(kind);
  g_cpu_entry_s[slot] = g_cpu.S;
  s_entry_ret_kind[slot] = kind;
  s_entry_s_valid[slot] = 1;
  s_entry_tail[slot] = 0;
  g_last_zazuro_func = name;
}

// The entry S of this record is marked unusable, so neither resolve function can pick the call as
// the ancestor, but skip_count still counts its slot as a return step.
void ZazuroStackPushInterpreter(const char *name) {
  ZazuroStackPush(name);
  const int slot = innermost_slot();
  // A push past the cap records nothing, and then the 64th call's flag must stay as it is.
  if (slot >= 0) s_entry_s_valid[slot] = 0;
}

// Returns the remaining depth, which stays at 64 while unrecorded calls return; an empty stack
// gives 0 and leaves g_zazuro_yield_popped_top alone.
int32_t ZazuroStackPop() {
  if (g_zazuro_stack_top <= 0) {
    g_last_zazuro_func = "(none)";
    return 0;
  }
  if (s_unrecorded_calls) {
    if (--s_unrecorded_calls == 0) g_cpu_entry_s[kTop - 1] = s_cap_slot_entry_s;
  } else {
    // Tested before the top drops, so only the call that opened the scope closes it; calls nested
    // in it pop from higher slots.
    if (g_wlog_aot_slot == g_zazuro_stack_top - 1) {
      wlog_scope_exit();
      g_wlog_aot_slot = -1;
    }
    --g_zazuro_stack_top;
  }
  g_last_zazuro_func = g_zazuro_stack_top ? g_zazuro_stack[g_zazuro_stack_top - 1] : "(none)";
  g_zazuro_yield_popped_top = g_zazuro_stack_top;
  return g_zazuro_stack_top;
}

int32_t ZazuroStackPopYield() { return ZazuroStackPop(); }

void ZazuroStackDump() {
  std::fprintf(stderr, "Zazuro call stack (%d deep):\n", g_zazuro_stack_top);
  const int depth = g_zazuro_stack_top < kTop ? g_zazuro_stack_top : kTop;
  for (int i = 0; i < depth; ++i) {
    const char *name = g_zazuro_stack[g_zazuro_stack_top - 1 - i];
    std::fprintf(stderr, "  [%d] %s\n", i, name ? name : "?");
  }
}

void ZazuroStackBalDumpStderr() { std::fprintf(stderr, "=== stack-balance auditor: disabled ===\n"); }

// Writes object members with a trailing comma, so the caller must have an object open and add
// another member after them.
void ZazuroStackBalDumpJson(FILE *file) {
  if (!file) return;
  std::fprintf(file, "  \"stack_balance\": [],\n");
  std::fprintf(file, "  \"stack_balance_disabled\": true,\n");
}

int zazuro_snap_lookup() { return 0; }

// ---- return resolution ----

int32_t cpu_resolve_ancestor_skip(uint16_t return_s) {
  int32_t skip = -1;
  const int depth = g_zazuro_stack_top;
  if (depth >= 2 && depth <= kTop && !s_unrecorded_calls) {
    // Starts below the current call and goes outwards, so when several slots hold the same S the
    // nearest ancestor wins.
    for (int k = depth - 2; k >= 0; --k) {
      if (s_entry_s_valid[k] && g_cpu_entry_s[k] == return_s) {
        skip = skip_count(k);
        break;
      }
    }
  }
  // The first resolution always enters trap_check so that it can read the switches; with no
  // fragments configured, later ones skip the call.
  if (!s_trap.read || !s_trap.fragments.empty()) trap_check(return_s, skip);
  return skip;
}

// Matches an S from which the return address has already been popped: a slot entered at $1FF0 with
// frame 3 matches $1FF3. The sum is cut to 16 bits so that it wraps as S does: $FFFE plus 3
// matches $0001.
int32_t cpu_resolve_post_return_skip(uint16_t s) {
  const int depth = g_zazuro_stack_top;
  if (depth < 2 || depth > kTop || s_unrecorded_calls) return -1;
  for (int k = depth - 2; k >= 0; --k)
    if (s_entry_s_valid[k] && uint16_t(g_cpu_entry_s[k] + s_entry_ret_frame[k]) == s) return skip_count(k);
  return -1;
}

// Depth is a slot number counted from the outermost call. A slot outside the array or with an
// unusable entry S gives false and leaves the outputs untouched; null outputs are skipped.
bool cpu_entry_frame(int32_t depth, uint16_t *entry_s, uint8_t *ret_kind, uint8_t *tail) {
  if (depth < 0 || depth >= kTop || !s_entry_s_valid[depth]) return false;
  if (entry_s) *entry_s = g_cpu_entry_s[depth];
  if (ret_kind) *ret_kind = s_entry_ret_kind[depth];
  if (tail) *tail = s_entry_tail[depth];
  return true;
}

void zazuro_dump_frame_array(FILE *file, uint16_t return_s) {
  if (!file) return;
  const int top = g_zazuro_stack_top < kTop ? g_zazuro_stack_top : kTop;
  for (int d = top - 1; d >= 0; --d) {
    const char *name = g_zazuro_stack[d];
    std::fprintf(file, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", d, g_cpu_entry_s[d], s_entry_ret_frame[d],
                 name ? name : "?", s_entry_tail[d] ? " (tail)" : "", d == top - 1 ? "   <- innermost" : "",
                 (return_s != 0 && return_s == g_cpu_entry_s[d]) ? "   <== MATCH" : "");
  }
  std::fflush(file);
}

// ---- tail-call and resume contexts ----

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t ret_kind) {
  s_tailcall.valid = 1;
  s_tailcall.entry_s = entry_s;
  s_tailcall.ret_kind = ret_kind;
}

// Hands out the pending context once. A null entry_s marks the current slot's entry S unusable,
// even when nothing is pending. Otherwise a taken context turns the slot into a tail-call record
// with the inherited kind; the entry S is only handed back, and the generated prologue stores it
// in g_cpu_entry_s.
bool cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *ret_kind) {
  const int slot = innermost_slot();
  if (!entry_s && slot >= 0) s_entry_s_valid[slot] = 0;
  if (!s_tailcall.valid) return false;
  if (entry_s) *entry_s = s_tailcall.entry_s;
  if (ret_kind) *ret_kind = s_tailcall.ret_kind;
  s_tailcall.valid = 0;
  if (entry_s && slot >= 0) {
    s_entry_tail[slot] = 1;
    s_entry_ret_kind[slot] = s_tailcall.ret_kind;
  }
  return true;
}

void cpu_tailcall_context_save(CpuTailcallContext *record) {
  if (record) *record = s_tailcall;
}

void cpu_tailcall_context_restore(const CpuTailcallContext *record) {
  if (record) s_tailcall = *record;
}

// The address is cut to 24 bits, and a result of 0 leaves the resume disarmed. Arming again
// replaces a resume not yet taken.
void cpu_arm_aot_resume(uint32_t pc24, uint16_t entry_s, uint8_t ret_kind) {
  s_aot_resume.pc24 = pc24 & 0xFFFFFFu;
  s_aot_resume.entry_s = entry_s;
  s_aot_resume.ret_kind = ret_kind;
}

uint32_t cpu_take_aot_resume(uint16_t *entry_s, uint8_t *ret_kind) {
  if (!s_aot_resume.pc24) return 0;
  const uint32_t pc24 = s_aot_resume.pc24;
  s_aot_resume.pc24 = 0;
  if (entry_s) *entry_s = s_aot_resume.entry_s;
  if (ret_kind) *ret_kind = s_aot_resume.ret_kind;
  const int slot = innermost_slot();
  // The running call carries on the resumed one, so its slot needs that call's return kind instead
  // of the one its push read from g_cpu.
  if (slot >= 0) s_entry_ret_kind[slot] = s_aot_resume.ret_kind;
  return pc24;
}

// ---- interrupt depth, guest scope, host context ----

void cpu_interrupt_context_enter() { ++g_interrupt_context_depth; }

uint32_t cpu_interrupt_context_leave() {
  // An unmatched leave stays at 0; wrapping to the largest value would make the context look
  // active.
  if (g_interrupt_context_depth) --g_interrupt_context_depth;
  return g_interrupt_context_depth;
}

bool cpu_interrupt_context_active() { return g_interrupt_context_depth != 0; }

void cpu_guest_scope_unwind() {
  // A write-log scope opened by an abandoned frame would otherwise stay open
  // and log every later write.
  if (g_wlog_aot_slot >= 0) {
    wlog_scope_exit();
    g_wlog_aot_slot = -1;
  }
  // Lowering the top is enough to drop the records, since a push rewrites every field of its slot.
  // The 64th call's saved entry S need not be put back, as that call is dropped too.
  g_zazuro_stack_top = 0;
  s_unrecorded_calls = 0;
  g_interrupt_context_depth = 0;
  s_tailcall = CpuTailcallContext{};
}

namespace {

// Held in a local of cpu_with_host_context, so host contexts can nest. The arrays are copied whole
// because calls made by the callback start at slot 0 again and overwrite the outer records.
struct CallRecord {
  const char *names[kTop];
  int32_t top;
  const char *last;
  int32_t popped_top;
  int32_t wlog_slot;
  uint16_t entry_s[kTop];
  uint8_t valid[kTop], tail[kTop], kind[kTop], frame[kTop];
  CpuTailcallContext tailcall;
  uint32_t interrupt_depth;
  AotResume aot;
  uint32_t unrecorded;
  uint16_t cap_slot_entry_s;
  uint8_t cpu_ret_kind;
};

void record_save(CallRecord &r, const CpuState *cpu) {
  std::memcpy(r.names, g_zazuro_stack, sizeof r.names);
  r.top = g_zazuro_stack_top;
  r.last = g_last_zazuro_func;
  r.popped_top = g_zazuro_yield_popped_top;
  r.wlog_slot = g_wlog_aot_slot;
  std::memcpy(r.entry_s, g_cpu_entry_s, sizeof r.entry_s);
  std::memcpy(r.valid, s_entry_s_valid, sizeof r.valid);
  std::memcpy(r.tail, s_entry_tail, sizeof r.tail);
  std::memcpy(r.kind, s_entry_ret_kind, sizeof r.kind);
  std::memcpy(r.frame, s_entry_ret_frame, sizeof r.frame);
  r.tailcall = s_tailcall;
  r.interrupt_depth = g_interrupt_context_depth;
  r.aot = s_aot_resume;
  r.unrecorded = s_unrecorded_calls;
  r.cap_slot_entry_s = s_cap_slot_entry_s;
  r.cpu_ret_kind = cpu ? cpu->ret_kind : 0;
}

void record_restore(const CallRecord &r, CpuState *cpu) {
  std::memcpy(g_zazuro_stack, r.names, sizeof r.names);
  g_zazuro_stack_top = r.top;
  g_last_zazuro_func = r.last;
  g_zazuro_yield_popped_top = r.popped_top;
  g_wlog_aot_slot = r.wlog_slot;
  std::memcpy(g_cpu_entry_s, r.entry_s, sizeof r.entry_s);
  std::memcpy(s_entry_s_valid, r.valid, sizeof r.valid);
  std::memcpy(s_entry_tail, r.tail, sizeof r.tail);
  std::memcpy(s_entry_ret_kind, r.kind, sizeof r.kind);
  std::memcpy(s_entry_ret_frame, r.frame, sizeof r.frame);
  s_tailcall = r.tailcall;
  g_interrupt_context_depth = r.interrupt_depth;
  s_aot_resume = r.aot;
  s_unrecorded_calls = r.unrecorded;
  s_cap_slot_entry_s = r.cap_slot_entry_s;
  if (cpu) cpu->ret_kind = r.cpu_ret_kind;
}

}  // namespace

uint8_t cpu_with_host_context(CpuState *cpu, CpuHostCallback callback, void *user) {
  CallRecord saved;
  record_save(saved, cpu);

  g_zazuro_stack_top = 0;
  g_last_zazuro_func = "(host)";
  g_zazuro_yield_popped_top = -1;
  // Otherwise a call made by the callback could pop from the slot number that opened the outer
  // scope and close it.
  g_wlog_aot_slot = -1;
  s_tailcall = CpuTailcallContext{};
  g_interrupt_context_depth = 0;
  s_aot_resume = AotResume{};
  s_unrecorded_calls = 0;
  if (cpu) cpu->ret_kind = 0;

  if (callback) callback(user);

  // The restore below would silently discard whatever the callback left pending, so an unbalanced
  // callback ends the program here. It must pop what it pushes, leave each interrupt it enters and
  // leave no tail-call or resume context untaken.
  if (g_zazuro_stack_top != 0 || s_unrecorded_calls || g_interrupt_context_depth != 0 || s_tailcall.valid ||
      s_aot_resume.pc24 != 0) {
    std::fprintf(stderr, "[cpu] host context returned with an unfinished guest call\n");
    std::fflush(stderr);
    std::abort();
  }

  record_restore(saved, cpu);
  return saved.cpu_ret_kind;
}
