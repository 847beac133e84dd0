// Pre-opcode hooks and the poll registries of bridge runs: host callbacks the
// game hangs on guest addresses, idle-poll pcs, native RDNMI polls and the
// interpreter-only target list.
#include "runtime/bridge/hooks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/step_watch.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

// Keeps registries keyed by guest address and applies them when a run reaches a matching pc.
// Pre-opcode hooks are looked up in two stages: the bitmap rejects addresses by their low 16 bits,
// then a linear scan compares the bank as well. A hook steers execution by writing one shared
// redirect record, which both runners clear before the callback and read straight after it. Native
// RDNMI polls check machine state and code bytes before replacing a step, and the interpreter-only
// list is loaded lazily, then binary searched.
uint8_t s_pre_opcode_bitmap[65536 / 8];
bool s_idle_poll_now;

namespace {

// Entries below s_hook_count are live and stay in registration order, which is also the order they
// run in.
PreOpcodeHookEntry s_hooks[kPreOpcodeHookMax];
int s_hook_count;
bool s_hook_full_reported;

uint32_t s_pre_opcode_redirect_pc24;
bool s_pre_opcode_redirect_valid;
bool s_pre_opcode_redirect_is_return;

uint32_t s_idle_polls[kIdlePollMax];
int s_idle_poll_count;

// Here pc24 is the full address of the loop's LDA; bit 23 is kept, unlike in the hook and
// idle-poll tables.
struct RdnmiPoll {
  uint32_t pc24;
  NativeRdnmiPollFn routine;
};
RdnmiPoll s_rdnmi_polls[kNativeRdnmiPollMax];
int s_rdnmi_poll_count;
// Both totals keep growing when the poll table is cleared.
uint64_t s_native_poll_insns;
uint64_t s_native_poll_cycles;

// Heap array owned by this list, sorted ascending; null while the list is empty.
uint32_t *s_file_targets;
int s_file_target_count;
bool s_file_targets_loaded;

// Dropping bit 23 gives banks 0x80 apart one key: $C084B2 and $4084B2 both become $4084B2.
inline uint32_t pc23(uint32_t pc) { return pc & 0x7FFFFF; }
// The bank is ignored, so $C084B2 sets bit 2 of byte 0x1096 and other banks share that bit. A set
// bit therefore means "maybe", a clear one means no hook.
inline void bitmap_set(uint32_t pc) {
  s_pre_opcode_bitmap[(pc & 0xFFFF) >> 3] |= uint8_t(1u << (pc & 7));
  step_watch_set(kStepWatchPreOpcode, true);
}

// The offset 0xFA is -6 from the byte after the branch: 4 + 2 - 6 = 0, the LDA.
constexpr uint8_t kRdnmiLoop[6] = {0xAF, 0x10, 0x42, 0x80, 0x10, 0xFA};  // LDA $80:4210 / BPL back

// The six loop bytes lie contiguously in the ROM image and are the model's.
bool rdnmi_loop_in_rom(Cart *cart, uint32_t pc24) {
  const uint8_t bank = uint8_t(pc24 >> 16);
  const uint16_t a = uint16_t(pc24);
  const uint8_t *first = cart_getRomPtr(cart, bank, a);
  const uint8_t *last = cart_getRomPtr(cart, bank, uint16_t(a + 5));
  // Guest addresses may map to separate host memory, so both ends are resolved and must lie five
  // bytes apart before the bytes are compared.
  if (!first || last != first + 5) return false;
  if (!cart->rom || first < cart->rom || first + 6 > cart->rom + cart->rom_size) return false;
  return std::memcmp(first, kRdnmiLoop, sizeof kRdnmiLoop) == 0;
}

// Masking folds the upper banks onto the lower ones: bank $A3 becomes $23 and tests overlay slot
// 3.
bool overlay_installed_for(const Cart *cart, uint32_t pc24) {
  const uint32_t bank = (pc24 >> 16) & 0x7F;
  if (bank < 0x20 || bank > 0x2F) return false;
  return cart->overlay[bank - 0x20] != nullptr;
}

}  // namespace

// ---- pre-opcode hooks ----

bool interp_bridge_add_pre_opcode_hook(uint32_t pc, PreOpcodeHook callback) {
  if (!callback) return false;
  const uint32_t key = pc23(pc);
  // Registering the same pair again succeeds without a second entry; a different callback at the
  // same pc is appended and runs after the earlier one.
  for (int i = 0; i < s_hook_count; i++)
    if (s_hooks[i].pc == key && s_hooks[i].fn == callback) return true;
  if (s_hook_count == kPreOpcodeHookMax) return false;
  s_hooks[s_hook_count++] = {key, callback};
  bitmap_set(key);
  return true;
}

// A null callback empties the whole table whatever pc is given, including hooks registered through
// the add function. Otherwise the first entry at this pc is replaced in place, or a new one is
// appended.
void interp_bridge_set_pre_opcode_hook(uint32_t pc, PreOpcodeHook callback) {
  if (!callback) {
    s_hook_count = 0;
    std::memset(s_pre_opcode_bitmap, 0, sizeof s_pre_opcode_bitmap);
    step_watch_set(kStepWatchPreOpcode, false);
    return;
  }
  const uint32_t key = pc23(pc);
  for (int i = 0; i < s_hook_count; i++) {
    if (s_hooks[i].pc == key) {
      s_hooks[i].fn = callback;
      return;
    }
  }
  if (s_hook_count == kPreOpcodeHookMax) {
    if (!s_hook_full_reported) {
      s_hook_full_reported = true;
      std::fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n", kPreOpcodeHookMax,
                   unsigned(pc & 0xFFFFFF));
    }
    return;
  }
  s_hooks[s_hook_count++] = {key, callback};
  bitmap_set(key);
}

void interp_bridge_pre_opcode_redirect(uint32_t pc24) {
  s_pre_opcode_redirect_pc24 = pc24 & 0xFFFFFF;
  s_pre_opcode_redirect_valid = true;
  s_pre_opcode_redirect_is_return = false;
}

// Writes the same record as a plain redirect, so the last of the two calls made within a hook
// wins.
void interp_bridge_pre_opcode_return(uint32_t pc24) {
  s_pre_opcode_redirect_pc24 = pc24 & 0xFFFFFF;
  s_pre_opcode_redirect_valid = true;
  s_pre_opcode_redirect_is_return = true;
}

PreOpcodeRedirect interp_bridge_pre_opcode_redirect_get() {
  return {s_pre_opcode_redirect_pc24, s_pre_opcode_redirect_valid, s_pre_opcode_redirect_is_return};
}

void interp_bridge_pre_opcode_redirect_set(PreOpcodeRedirect state) {
  s_pre_opcode_redirect_pc24 = state.pc24;
  s_pre_opcode_redirect_valid = state.valid;
  s_pre_opcode_redirect_is_return = state.is_return;
}

void interp_bridge_pre_opcode_redirect_clear() { interp_bridge_pre_opcode_redirect_set({0, false, false}); }

int interp_bridge_pre_opcode_hook_count() { return s_hook_count; }
const PreOpcodeHookEntry *interp_bridge_pre_opcode_hooks() { return s_hooks; }

bool interp_bridge_run_pre_opcode_hooks(CpuState *cpu, Interp816Cpu *interp, uint32_t pc24, bool *is_return) {
  if (is_return) *is_return = false;
  if (!interp_bridge_pre_opcode_maybe(pc24)) return false;
  const uint32_t key = pc23(pc24);
  // A hook may register another; the count is re-read so the scan stays in bounds.
  for (int i = 0; i < s_hook_count; i++) {
    if (s_hooks[i].pc != key) continue;
    // The hook works on CpuState, so the interpreter's registers go out before the call and come
    // back after it. Clearing the redirect in between keeps an earlier hook's request from being
    // taken for this one's.
    sync_interp_to_cpu(interp, cpu);
    interp_bridge_pre_opcode_redirect_clear();
    s_hooks[i].fn(cpu, pc24 & 0xFFFFFF);
    sync_cpu_to_interp(cpu, interp);
    interp->K = cpu->PB;
    // Applied after the reload, so the redirect overrides the bank just copied. It also ends the
    // scan: later hooks at the original pc do not run.
    if (s_pre_opcode_redirect_valid) {
      interp->K = uint8_t(s_pre_opcode_redirect_pc24 >> 16);
      interp->PC = uint16_t(s_pre_opcode_redirect_pc24);
      if (is_return) *is_return = s_pre_opcode_redirect_is_return;
      return true;
    }
  }
  return false;
}

// Counterpart without an interpreter record: the target goes to out_pc, and ran reports a call
// even if nothing redirected. Passing a hook as self skips it, so it can run the others at its own
// pc without recursing.
bool interp_bridge_run_native_pre_opcode_hooks(CpuState *cpu, uint32_t pc24, uint32_t *out_pc, bool *ran,
                                               PreOpcodeHook self) {
  if (ran) *ran = false;
  if (!interp_bridge_pre_opcode_maybe(pc24)) return false;
  // This may run inside another hook, so the outer redirect is saved here and put back on both
  // ways out.
  const PreOpcodeRedirect saved = interp_bridge_pre_opcode_redirect_get();
  const uint32_t key = pc23(pc24);
  for (int i = 0; i < s_hook_count; i++) {
    if (s_hooks[i].pc != key || s_hooks[i].fn == self) continue;
    if (ran) *ran = true;
    cpu_mirrors_to_p(cpu);
    interp_bridge_pre_opcode_redirect_clear();
    s_hooks[i].fn(cpu, pc24 & 0xFFFFFF);
    if (s_pre_opcode_redirect_valid) {
      if (out_pc) *out_pc = s_pre_opcode_redirect_pc24;
      interp_bridge_pre_opcode_redirect_set(saved);
      return true;
    }
  }
  interp_bridge_pre_opcode_redirect_set(saved);
  return false;
}

int interp816_opcode_hook() { return 0; }

// ---- idle polls ----

bool interp_bridge_set_idle_poll(uint32_t pc) {
  const uint32_t key = pc23(pc);
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_polls[i] == key) return true;
  if (s_idle_poll_count == kIdlePollMax) return false;
  s_idle_polls[s_idle_poll_count++] = key;
  return true;
}

void interp_bridge_clear_idle_polls() {
  s_idle_poll_count = 0;
  s_idle_poll_now = false;
}

int interp_bridge_idle_poll_count() { return s_idle_poll_count; }

bool interp_bridge_is_idle_poll(uint32_t pc24) {
  const uint32_t key = pc23(pc24);
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_polls[i] == key) return true;
  return false;
}

// ---- native RDNMI polls ----

bool interp_bridge_add_native_rdnmi_poll(uint32_t pc24, NativeRdnmiPollFn routine) {
  if (pc24 > 0xFFFFFF || !routine) return false;
  const uint32_t bank = pc24 >> 16, lo = pc24 & 0xFFFF;
  // The limit 0xFFFA keeps the six loop bytes inside the bank, the last one at 0xFFFF.
  if (bank == 0x7E || bank == 0x7F || lo < 0x8000 || lo > 0xFFFA) return false;
  // A known pc keeps its routine: repeating the same one succeeds, offering another fails.
  for (int i = 0; i < s_rdnmi_poll_count; i++)
    if (s_rdnmi_polls[i].pc24 == pc24) return s_rdnmi_polls[i].routine == routine;
  if (s_rdnmi_poll_count == kNativeRdnmiPollMax) return false;
  s_rdnmi_polls[s_rdnmi_poll_count++] = {pc24, routine};
  return true;
}

void interp_bridge_clear_native_rdnmi_polls() { s_rdnmi_poll_count = 0; }
uint64_t interp_bridge_native_poll_insns_total() { return s_native_poll_insns; }
uint64_t interp_bridge_native_poll_cycles_total() { return s_native_poll_cycles; }
int interp_bridge_native_rdnmi_poll_count() { return s_rdnmi_poll_count; }

int bridge_native_rdnmi_step(Interp816Cpu *cpu, uint32_t pc24, bool allowed) {
  if (!allowed || s_rdnmi_poll_count == 0) return 0;
  if (cpu->irq_wanted || cpu->nmi_wanted || cpu->waiting || cpu->stopped || cpu->E || !cpu->M) return 0;
  if (cpu_interrupt_context_active()) return 0;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || cart->type != kCartHiRom) return 0;
  pc24 &= 0xFFFFFF;
  for (int i = 0; i < s_rdnmi_poll_count; i++) {
    const RdnmiPoll &p = s_rdnmi_polls[i];
    // The loop can be entered at its LDA or at the BPL four bytes later.
    if (pc24 != p.pc24 && pc24 != p.pc24 + 4) continue;
    if (lle_bounce_target_excluded(p.pc24) || lle_bounce_target_excluded(pc24)) return 0;
    if (overlay_installed_for(cart, p.pc24)) return 0;
    // Compared at each use rather than at registration, so the routine stands in only for code
    // that matches now.
    if (!rdnmi_loop_in_rom(cart, p.pc24)) return 0;
    const int cycles = p.routine(cpu);
    if (cycles > 0) {
      // Counts one per accepted call, however many cycles the routine reports.
      s_native_poll_insns++;
      s_native_poll_cycles += uint64_t(cycles);
      return cycles;
    }
    return 0;
  }
  return 0;
}

// ---- interpreter-only targets ----

bool interp_file_targets_load_path(const char *path) {
  // Set even if loading fails, so a later lazy load does not replace the result. The old list is
  // dropped first, hence a failed open leaves it empty.
  s_file_targets_loaded = true;
  std::free(s_file_targets);
  s_file_targets = nullptr;
  s_file_target_count = 0;
  if (!path || !*path) return false;
  FILE *f = std::fopen(path, "r");
  if (!f) return false;
  char line[64];  // lines of at most 63 characters
  uint32_t *values = nullptr;
  int count = 0, capacity = 0;
  while (std::fgets(line, sizeof line, f)) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    // Skips blank lines and lines that open with a non-hex character.
    if (!std::isxdigit(static_cast<unsigned char>(*p))) continue;  // also refuses signs
    char *end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 16);
    if (end == p) continue;
    if (count == capacity) {
      const int grown = capacity ? capacity * 2 : 256;
      uint32_t *more = static_cast<uint32_t *>(std::realloc(values, size_t(grown) * sizeof(uint32_t)));
      if (!more) break;  // keep what was read
      values = more;
      capacity = grown;
    }
    values[count++] = uint32_t(v) & 0xFFFFFF;
  }
  std::fclose(f);
  if (count == 0) {
    std::free(values);
    return true;
  }
  // The binary search in rtl_aot_node_denied depends on this order.
  std::sort(values, values + count);
  s_file_targets = values;
  s_file_target_count = count;
  return true;
}

void ensure_interp_file_targets_loaded() {
  if (s_file_targets_loaded) return;
  s_file_targets_loaded = true;
  interp_file_targets_load_path(switch_text(SwitchId::LleInterpTargetFile));
}

// Matches all 24 bits without folding banks: an entry $808000 does not deny $008000.
bool rtl_aot_node_denied(uint32_t pc24) {
  ensure_interp_file_targets_loaded();
  if (s_file_target_count == 0) return false;
  return std::binary_search(s_file_targets, s_file_targets + s_file_target_count, pc24);
}

// Does not trigger the lazy load, so it reads 0 until something else has loaded the list.
int interp_file_target_count() { return s_file_target_count; }
