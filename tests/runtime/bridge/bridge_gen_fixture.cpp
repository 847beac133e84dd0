// Hand-written generated functions over the bridge_core test ROM. They follow
// the generated-code contract step by step, the way the emitter writes them:
// prologue, per instruction the deadline check, the start clock, guards, the
// open-bus byte, the instruction hook, cycles and master clocks, the effect
// through the paced bus, flags, then the watchdog and the boundary hook.
#include "bridge_gen_fixture.h"

#include <cstring>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "snes/machine/snes.h"
#include "support/test_support.h"

namespace bridgegen {

// Shared by the bodies, which write it, and the tests, which read it after a run. SetUp zeroes it,
// so counts are per test; save_start and restore_start leave it alone, so counts add up over
// several runs inside one test.
GenLog g_gen_log;

namespace {

// ---- the contract's building blocks ----

// Steps 2 and 4 to 7 of an instruction: start clock, open bus, instruction
// hook, CPU cycles, and the master clocks of its bytes and internal cycles.
void insn_begin(CpuState *cpu, uint16_t pc, const uint8_t *bytes, int n, int cycles, int internal) {
  // The callers have already stamped this clock before their guards, because a failed guard leaves
  // without coming here. Nothing is charged in between, so this stores the same value again.
  cpu->master_insn_start = cpu->master;
  // The last byte fetched stays on the bus: for ADC #$0003, bytes 69 03 00, that is $00.
  cpu->open_bus = bytes[n - 1];
  // The hook runs before the charges below, so it sees both counters as they stood when the
  // instruction began.
  cpu_aot_insn_begin(cpu, pc);
  cpu->cycles += uint64_t(cycles);
  // Only the fetched bytes and the internal cycles are charged here, at 6 clocks per internal
  // cycle. Data and stack accesses belong to the paced accessors. RTL passes cycles = 6 with n = 1
  // and internal = 2; the other three cycles are the pulls in pull8.
  uint64_t clocks = 6ull * uint64_t(internal);
  // Each byte is priced by its own address, since an instruction may straddle two regions. The
  // 16-bit cast wraps the offset inside the program bank instead of carrying into the next one.
  for (int i = 0; i < n; i++) clocks += cpu_region_speed(uint32_t(cpu->PB) << 16 | uint16_t(pc + i));
  cpu_add_aot_master_cycles(cpu, clocks);
}

// Closes an instruction that falls through to the next one or branches. Paths that leave the
// function, such as do_return or a JSR whose fallback asks for a skip, return without it. It must
// come after all effects and charges, so that the boundary hook sees the finished instruction.
void insn_end(CpuState *cpu) {
  WatchdogCheck();
  cpu_aot_instruction_boundary(cpu);
}

// Writes the N and Z mirrors and the same two bits of P together, so the two views never disagree.
// The mask $7D clears bits 7 and 1: v = $8000 then sets $80 in P, and v = 0 sets $02. Carry and
// overflow are left as they were.
void set_nz16(CpuState *cpu, uint16_t v) {
  cpu->Z = v == 0;
  cpu->N = uint8_t(v >> 15);
  cpu->P = uint8_t((cpu->P & 0x7D) | (cpu->N << 7) | (cpu->Z << 1));
}

// c must be 0 or 1, because it is ORed into P without a mask. The callers pass a comparison, bit
// 15 of a 16-bit value, or a literal 0.
void set_c(CpuState *cpu, int c) {
  cpu->C = uint8_t(c);
  cpu->P = uint8_t((cpu->P & 0xFE) | c);
}

// 16-bit binary ADC (the tests run with the decimal flag clear).
void adc16(CpuState *cpu, uint16_t op) {
  // Widened to 32 bits so that the carry out survives in bit 16. The largest sum is $FFFF + $FFFF
  // + 1 = $1FFFF.
  const uint32_t a = cpu->A;
  // The incoming carry has to be read here, before set_c replaces it with the outgoing one.
  const uint32_t r = a + op + (cpu->C ? 1 : 0);
  set_c(cpu, r > 0xFFFF);
  // Overflow means both inputs have the same sign and the result has the other. With A = $7FFF, op
  // = 3 and carry clear, r = $8002: the inputs agree in bit 15 and the result differs, so V = 1.
  cpu->V = ((~(a ^ op) & (a ^ r)) & 0x8000) ? 1 : 0;
  cpu->P = uint8_t((cpu->P & 0xBF) | (cpu->V << 6));
  cpu->A = uint16_t(r);
  set_nz16(cpu, cpu->A);
}

// Compares by subtracting without storing the difference; V is not touched. Carry set means no
// borrow. For X = $3F against $40 the difference truncates to $FFFF, giving C = 0, Z = 0, N = 1;
// for X = $40 it is 0, giving C = 1, Z = 1.
void cmp16(CpuState *cpu, uint16_t reg, uint16_t op) {
  const uint32_t r = uint32_t(reg) - op;
  set_c(cpu, reg >= op);
  set_nz16(cpu, uint16_t(r));
}

// True means the instruction must not run here. The range is the register window $2000-$5FFF
// widened by five bytes on each side ($2000 - 5 = $1FFB, $5FFF + 5 = $6004), so the few bytes a
// push or pull moves cannot reach the window. The fixture's S = $1F00 lies below it.
bool stack_guard(const CpuState *cpu) { return cpu->S >= 0x1FFB && cpu->S <= 0x6004; }
// A 16-bit direct-page access at operand dp would touch the register window
// or wrap past $FFFF.
bool dp_guard(const CpuState *cpu, uint8_t dp) {
  // Kept in 32 bits so that a wrap shows up as a value above $FFFF. D = $FFC5 with dp = $3A gives
  // lo = $FFFF and hi = $10000, which is refused below.
  const uint32_t lo = uint32_t(cpu->D) + dp;
  const uint32_t hi = lo + 1;
  if (hi > 0xFFFF) return true;
  // Both bytes are tested because one alone may lie in the window: D = $1FC5 with dp = $3A gives
  // lo = $1FFF, outside, and hi = $2000, inside.
  return (lo >= 0x2000 && lo <= 0x5FFF) || (hi >= 0x2000 && hi <= 0x5FFF);
}

// S points at the next free byte, so the write comes before the decrement, and pull8 does the
// reverse. The stack is in bank 0 whatever DB holds. A return address must be pushed high byte
// first for do_return to pull its low byte first.
void push8(CpuState *cpu, uint8_t v) {
  cpu_write8_paced(cpu, 0, cpu->S, v);
  cpu->S--;
}

uint8_t pull8(CpuState *cpu) {
  cpu->S++;
  return cpu_read8_paced(cpu, 0, cpu->S);
}

// Frame data of a function, set by its prologue.
struct Frame {
  // S as the function was entered, with the return address starting at entry_s + 1. After a tail
  // call the prologue replaces it with the value handed over by the first caller.
  uint16_t entry_s;
  // Size in bytes of the return address: 2 for a near call, 3 for a long one. With another value
  // the prologue reads no return address.
  uint8_t entry_kind;
  // Where the caller expects to continue, read from the stack at entry. It starts as $FFFFFFFF,
  // which no 24-bit target can equal, so a frame without a known caller never passes as a normal
  // return.
  uint32_t entry_ret;
  uint32_t self24;
};

// RTS (n = 2) or RTL (n = 3) at pc: pulls the return address and decides
// where control goes, exactly in the contract's order.
int32_t do_return(CpuState *cpu, const Frame &f, uint16_t pc, int n) {
  const uint8_t k = uint8_t(n);
  // Taken from PB before control moves, so it names the return instruction itself and not its
  // target.
  const uint32_t site = uint32_t(cpu->PB) << 16 | pc;
  // S before the pulls. The decisions below compare this with entry_s to tell whether the stack is
  // balanced; after the pulls S is h + n.
  const uint16_t h = cpu->S;
  const uint8_t lo = pull8(cpu);
  const uint8_t hi = pull8(cpu);
  const uint8_t bank = n == 3 ? pull8(cpu) : cpu->PB;
  // A call pushes the address of its last byte, hence the + 1. The bytes $FF, $8F give $8FFF + 1 =
  // $9000. The cast keeps a carry out of $FFFF from changing the bank.
  const uint32_t t = uint32_t(bank) << 16 | uint16_t((hi << 8 | lo) + 1);
  // The call-stack record is popped before control is passed on, so the target does not run
  // beneath a function that has already ended. entry_s + n is the S a balanced return leaves:
  // $1EFD + 3 = $1F00 for an RTL.
  auto dispatch = [&]() {
    ZazuroStackPop();
    return cpu_dispatch_pc_from(cpu, t, uint16_t(f.entry_s + n), site);
  };
  auto rewritten = [&]() {
    ZazuroStackPop();
    return interp_tier_dispatch_rewritten_return(cpu, t, site);
  };
  // The stack is balanced, but the return address was changed since entry and has no table entry.
  // This must precede the h == entry_s test below, which would send it to dispatch.
  if (f.entry_kind == k && h == f.entry_s && t != f.entry_ret && !cpu_dispatch_has_entry(cpu, t)) return rewritten();
  // The ordinary return: same call kind, same S, same address as at entry. Result 0 tells the
  // caller to go on after its call.
  if (f.entry_kind == k && h == f.entry_s && t == f.entry_ret) {
    ZazuroStackPop();
    return 0;
  }
  // What remains with a balanced stack is a call kind that does not match this return instruction,
  // or a changed address that has a table entry.
  if (h == f.entry_s) return dispatch();
  // From here on h differs from entry_s. If h matches the frame of an ancestor, the answer is how
  // many frames to skip, and it is returned unchanged; a negative answer means no such ancestor.
  const int32_t u = cpu_resolve_ancestor_skip(h);
  if (u >= 0) {
    ZazuroStackPop();
    return u;
  }
  // S ended above its entry value, yet the target is still the expected one, so it counts as a
  // normal return. The 16-bit signed difference orders the two values even across a wrap of S.
  if (f.entry_kind == k && t == f.entry_ret && int16_t(h - f.entry_s) >= 0) {
    ZazuroStackPop();
    return 0;
  }
  // The yield form of the pop goes with the unwind result, as at a deadline. The target t is
  // passed along as the address at which the guest goes on.
  if (interp_bridge_return_targets_owner(h, cpu->S)) {
    ZazuroStackPopYield();
    return interp_bridge_lle_yield_unwind(cpu, t);
  }
  if (int16_t(h - f.entry_s) > 0 && interp_bridge_has_direct_paired_bounce()) return rewritten();
  if (int16_t(f.entry_s - h) > 0 && interp_bridge_has_direct_paired_bounce()) return rewritten();
  // After this line h is below entry_s, meaning the function left bytes of its own on the stack
  // and returned through them.
  if (int16_t(f.entry_s - h) <= 0) return dispatch();
  // The pulls started below the entry level and ended above it, so the address mixes local bytes
  // with the caller's. For example entry_s = $1EFD and h = $1EFC with an RTL leave S = $1EFF.
  if (int16_t(cpu->S - f.entry_s) > 0) return rewritten();
  if (cpu_dispatch_has_entry(cpu, t)) return dispatch();
  ZazuroStackPop();
  return interp_tier_dispatch_popped_return(cpu, t, site, uint16_t(f.entry_s + n));
}

}  // namespace

// Prologue steps 1 to 7; `self` is the function's own 24-bit address.
#define GEN_PROLOGUE(NAME, SELF24)                                                                          \
  static const char kName[] = NAME;                                                                         \
  g_last_zazuro_func = kName;                                                                               \
  ZazuroStackPush(kName);                                                                                   \
  cpu_dbg_funcname(kName);                                                                                  \
  if (interp_bridge_lle_master_deadline_reached(cpu)) {                                                     \
    ZazuroStackPopYield();                                                                                  \
    return interp_bridge_lle_yield_unwind(cpu, uint32_t(cpu->PB) << 16 | uint16_t(SELF24));                 \
  }                                                                                                         \
  Frame f{cpu->S, cpu->ret_kind, 0xFFFFFFFFu, SELF24};                                                      \
  if (cpu_take_tailcall_return_context(&f.entry_s, &f.entry_kind)) cpu->ret_kind = f.entry_kind;            \
  if (cpu->E || stack_guard(cpu)) {                                                                         \
    ZazuroStackPop();                                                                                       \
    return interp_tier_dispatch_tail(cpu, uint32_t(cpu->PB) << 16 | uint16_t(SELF24), SELF24, f.entry_s,    \
                                     f.entry_kind);                                                         \
  }                                                                                                         \
  if (f.entry_kind == 2 || f.entry_kind == 3) {                                                             \
    const uint8_t ob = cpu->open_bus;                                                                       \
    const uint8_t lo = cpu_read8(cpu, 0, uint16_t(f.entry_s + 1));                                          \
    const uint8_t hi = cpu_read8(cpu, 0, uint16_t(f.entry_s + 2));                                          \
    const uint8_t bank = f.entry_kind == 3 ? cpu_read8(cpu, 0, uint16_t(f.entry_s + 3)) : cpu->PB;          \
    cpu->open_bus = ob;                                                                                     \
    f.entry_ret = uint32_t(bank) << 16 | uint16_t((hi << 8 | lo) + 1);                                      \
  }                                                                                                         \
  if (g_zazuro_stack_top > 0) g_cpu_entry_s[g_zazuro_stack_top - 1] = f.entry_s;                            \
  WatchdogCheck();                                                                                          \
  cpu_aot_instruction_boundary(cpu)

// Step 1 of every instruction.
#define GEN_DEADLINE(PC16)                                                     \
  if (interp_bridge_lle_master_deadline_reached(cpu)) {                        \
    ZazuroStackPopYield();                                                     \
    return interp_bridge_lle_yield_unwind(cpu, uint32_t(cpu->PB) << 16 | (PC16)); \
  }

// The hand-over at an instruction whose guard failed.
#define GEN_HAND_OVER(PC16)                                                                             \
  {                                                                                                     \
    ZazuroStackPop();                                                                                   \
    return interp_tier_dispatch_tail(cpu, uint32_t(cpu->PB) << 16 | (PC16), (f.self24 & 0xFF0000) | (PC16), \
                                     f.entry_s, f.entry_kind);                                          \
  }

// JSR to a 16-bit target without a body: the routine runs in the interpreter.
#define GEN_JSR_NO_BODY(PC16, TARGET16, LOG)                                                          \
  {                                                                                                   \
    GEN_DEADLINE(PC16);                                                                               \
    cpu->master_insn_start = cpu->master;                                                             \
    if (stack_guard(cpu)) GEN_HAND_OVER(PC16);                                                        \
    static const uint8_t kBytes[] = {0x20, uint8_t(TARGET16), uint8_t((TARGET16) >> 8)};              \
    insn_begin(cpu, PC16, kBytes, 3, 6, 1);                                                           \
    const uint16_t ret = uint16_t((PC16) + 2);                                                        \
    push8(cpu, uint8_t(ret >> 8));                                                                    \
    push8(cpu, uint8_t(ret));                                                                         \
    cpu->ret_kind = 2;                                                                                \
    const int32_t r = interp_tier_run_call_frame(cpu, uint32_t(cpu->PB) << 16 | (TARGET16),           \
                                                 (f.self24 & 0xFF0000) | (PC16), 2, nullptr);         \
    LOG = r;                                                                                          \
    if (r != 0) {                                                                                     \
      ZazuroStackPop();                                                                               \
      return r - 1;                                                                                   \
    }                                                                                                 \
    insn_end(cpu);                                                                                    \
  }

// ---- the functions ----

// $00:8200: ASL A / CLC / ADC #$0003 / RTL
int32_t bank_00_8200_M0X0(CpuState *cpu) {
  GEN_PROLOGUE("bank_00_8200_M0X0", 0x008200);
  // Counted after the prologue, so an entry that yields at the deadline or hands over to the
  // interpreter there does not show up.
  g_gen_log.entries[kGenJslCallee]++;
  // Runs before the first instruction, which lets a test install hooks while a run is already in
  // progress.
  if (g_gen_log.on_jsl_callee) g_gen_log.on_jsl_callee();
  {
    // The check comes before anything is charged or changed. The yielded address can therefore be
    // executed from scratch later, without counting the instruction twice.
    GEN_DEADLINE(0x8200);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0x0A};
    insn_begin(cpu, 0x8200, b, 1, 2, 1);
    const uint16_t a = cpu->A;
    // The carry is the bit shifted out, so it is taken from the old value of A. A = 5 becomes 10
    // with carry clear.
    set_c(cpu, a >> 15);
    cpu->A = uint16_t(a << 1);
    set_nz16(cpu, cpu->A);
    insn_end(cpu);
  }
  {
    GEN_DEADLINE(0x8201);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0x18};
    insn_begin(cpu, 0x8201, b, 1, 2, 1);
    // Without this the following ADC would add the bit that the shift moved out.
    set_c(cpu, 0);
    insn_end(cpu);
  }
  {
    GEN_DEADLINE(0x8202);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0x69, 0x03, 0x00};
    insn_begin(cpu, 0x8202, b, 3, 3, 0);
    adc16(cpu, 0x0003);
    insn_end(cpu);
  }
  GEN_DEADLINE(0x8205);
  cpu->master_insn_start = cpu->master;
  // Tested before insn_begin, because after a hand-over the interpreter executes this same
  // instruction and charges it itself.
  if (stack_guard(cpu)) GEN_HAND_OVER(0x8205);
  static const uint8_t rtl[] = {0x6B};
  insn_begin(cpu, 0x8205, rtl, 1, 6, 2);
  return do_return(cpu, f, 0x8205, 3);
}

// $00:8240: LDA #0 / loop: CLC / ADC #7 / STA $3A / INX / CPX #$40 / BNE loop / RTL
int32_t bank_00_8240_M0X0(CpuState *cpu) {
  GEN_PROLOGUE("bank_00_8240_M0X0", 0x008240);
  g_gen_log.entries[kGenLoopCallee]++;
  {
    GEN_DEADLINE(0x8240);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0xA9, 0x00, 0x00};
    insn_begin(cpu, 0x8240, b, 3, 3, 0);
    cpu->A = 0;
    set_nz16(cpu, cpu->A);
    insn_end(cpu);
  }
// Each pass runs the deadline check of every block again, so a yield can name any of the six
// instructions of the loop.
loop_top:
  {
    GEN_DEADLINE(0x8243);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0x18};
    insn_begin(cpu, 0x8243, b, 1, 2, 1);
    set_c(cpu, 0);
    insn_end(cpu);
  }
  {
    GEN_DEADLINE(0x8244);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0x69, 0x07, 0x00};
    insn_begin(cpu, 0x8244, b, 3, 3, 0);
    adc16(cpu, 0x0007);
    insn_end(cpu);
  }
  {
    GEN_DEADLINE(0x8247);
    cpu->master_insn_start = cpu->master;
    // Evaluated on each pass with the current D. The hand-over keeps the entry frame, so the
    // interpreter can finish the function from here.
    if (dp_guard(cpu, 0x3A)) GEN_HAND_OVER(0x8247);
    static const uint8_t b[] = {0x85, 0x3A};
    insn_begin(cpu, 0x8247, b, 2, 4, 0);
    // A direct page that is not aligned to 256 bytes costs one more internal cycle of 6 clocks.
    // The fixture's D = 0 does not pay it.
    if (cpu->D & 0xFF) {
      cpu->cycles++;
      cpu_add_aot_master_cycles(cpu, 6);
    }
    cpu_write16_paced(cpu, 0, uint16_t(cpu->D + 0x3A), cpu->A);
    insn_end(cpu);
  }
  {
    GEN_DEADLINE(0x8249);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0xE8};
    insn_begin(cpu, 0x8249, b, 1, 2, 1);
    cpu->X = uint16_t(cpu->X + 1);
    set_nz16(cpu, cpu->X);
    insn_end(cpu);
  }
  {
    GEN_DEADLINE(0x824A);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0xE0, 0x40, 0x00};
    insn_begin(cpu, 0x824A, b, 3, 3, 0);
    // With X = 0 at entry, Z is first set after 64 passes, leaving A = 64 * 7 = 448.
    cmp16(cpu, cpu->X, 0x0040);
    insn_end(cpu);
  }
  {
    GEN_DEADLINE(0x824D);
    cpu->master_insn_start = cpu->master;
    // The offset $F4 is -12, counted from the next instruction: $824F - 12 = $8243, the CLC at
    // loop_top.
    static const uint8_t b[] = {0xD0, 0xF4};
    insn_begin(cpu, 0x824D, b, 2, 2, 0);
    // A taken branch costs one more cycle. It is charged before insn_end so that the boundary hook
    // sees the full cost, and insn_end is called here because the goto passes by the one below.
    if (!cpu->Z) {
      cpu->cycles++;
      cpu_add_aot_master_cycles(cpu, 6);
      insn_end(cpu);
      goto loop_top;
    }
    insn_end(cpu);
  }
  GEN_DEADLINE(0x824F);
  cpu->master_insn_start = cpu->master;
  if (stack_guard(cpu)) GEN_HAND_OVER(0x824F);
  static const uint8_t rtl[] = {0x6B};
  insn_begin(cpu, 0x824F, rtl, 1, 6, 2);
  return do_return(cpu, f, 0x824F, 3);
}

// $00:82A0: JSR $82C0 (no body) / INC A / RTL
int32_t bank_00_82A0_M0X0(CpuState *cpu) {
  GEN_PROLOGUE("bank_00_82A0_M0X0", 0x0082A0);
  g_gen_log.entries[kGenGapCallee]++;
  // Pushes $82A2, the last byte of the JSR, so that the routine's RTS comes back to $82A3. A
  // result of 0 goes on with the INC; another result r ends this function with r - 1, one frame of
  // the skip being used up.
  GEN_JSR_NO_BODY(0x82A0, 0x82C0, g_gen_log.gap_fallback);
  {
    GEN_DEADLINE(0x82A3);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0x1A};
    insn_begin(cpu, 0x82A3, b, 1, 2, 1);
    cpu->A = uint16_t(cpu->A + 1);
    set_nz16(cpu, cpu->A);
    insn_end(cpu);
  }
  GEN_DEADLINE(0x82A4);
  cpu->master_insn_start = cpu->master;
  if (stack_guard(cpu)) GEN_HAND_OVER(0x82A4);
  static const uint8_t rtl[] = {0x6B};
  insn_begin(cpu, 0x82A4, rtl, 1, 6, 2);
  return do_return(cpu, f, 0x82A4, 3);
}

// $00:8320: JSR $8340 (no body) / LDA #$DEAD / RTL
int32_t bank_00_8320_M0X0(CpuState *cpu) {
  GEN_PROLOGUE("bank_00_8320_M0X0", 0x008320);
  g_gen_log.entries[kGenSkipOuter]++;
  GEN_JSR_NO_BODY(0x8320, 0x8340, g_gen_log.skip_outer_fallback);
  {
    GEN_DEADLINE(0x8323);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0xA9, 0xAD, 0xDE};
    insn_begin(cpu, 0x8323, b, 3, 3, 0);
    // A marker that must not survive: when the nested routine returns past this frame, the JSR
    // above leaves the function and this load is never reached.
    cpu->A = 0xDEAD;
    set_nz16(cpu, cpu->A);
    insn_end(cpu);
  }
  GEN_DEADLINE(0x8326);
  cpu->master_insn_start = cpu->master;
  if (stack_guard(cpu)) GEN_HAND_OVER(0x8326);
  static const uint8_t rtl[] = {0x6B};
  insn_begin(cpu, 0x8326, rtl, 1, 6, 2);
  return do_return(cpu, f, 0x8326, 3);
}

// $00:8360: PLA / PLA / LDA #$0042 / RTL
int32_t bank_00_8360_M0X0(CpuState *cpu) {
  GEN_PROLOGUE("bank_00_8360_M0X0", 0x008360);
  g_gen_log.entries[kGenSkipInner]++;
  // Two identical one-byte PLAs share one body, each with its own deadline check and guard.
  // Together they raise S by 4, so the closing RTL starts above entry_s and do_return looks for an
  // ancestor frame.
  for (uint16_t pc = 0x8360; pc <= 0x8361; pc++) {
    GEN_DEADLINE(pc);
    cpu->master_insn_start = cpu->master;
    if (stack_guard(cpu)) GEN_HAND_OVER(pc);
    static const uint8_t b[] = {0x68};
    insn_begin(cpu, pc, b, 1, 5, 2);
    const uint8_t lo = pull8(cpu);
    const uint8_t hi = pull8(cpu);
    cpu->A = uint16_t(hi << 8 | lo);
    set_nz16(cpu, cpu->A);
    insn_end(cpu);
  }
  {
    GEN_DEADLINE(0x8362);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0xA9, 0x42, 0x00};
    insn_begin(cpu, 0x8362, b, 3, 3, 0);
    cpu->A = 0x0042;
    set_nz16(cpu, cpu->A);
    insn_end(cpu);
  }
  GEN_DEADLINE(0x8365);
  cpu->master_insn_start = cpu->master;
  if (stack_guard(cpu)) GEN_HAND_OVER(0x8365);
  static const uint8_t rtl[] = {0x6B};
  insn_begin(cpu, 0x8365, rtl, 1, 6, 2);
  return do_return(cpu, f, 0x8365, 3);
}

// $00:83A0: JSR $8180 (no body; spins) / INC A / RTL
int32_t bank_00_83A0_M0X0(CpuState *cpu) {
  GEN_PROLOGUE("bank_00_83A0_M0X0", 0x0083A0);
  g_gen_log.entries[kGenCapCallee]++;
  // The target does not return by itself. At the step cap the fallback reports 0 and the INC below
  // runs; after a watchdog trip it reports an unwind and this function ends.
  GEN_JSR_NO_BODY(0x83A0, 0x8180, g_gen_log.cap_fallback);
  {
    GEN_DEADLINE(0x83A3);
    cpu->master_insn_start = cpu->master;
    static const uint8_t b[] = {0x1A};
    insn_begin(cpu, 0x83A3, b, 1, 2, 1);
    cpu->A = uint16_t(cpu->A + 1);
    set_nz16(cpu, cpu->A);
    insn_end(cpu);
  }
  GEN_DEADLINE(0x83A4);
  cpu->master_insn_start = cpu->master;
  if (stack_guard(cpu)) GEN_HAND_OVER(0x83A4);
  static const uint8_t rtl[] = {0x6B};
  insn_begin(cpu, 0x83A4, rtl, 1, 6, 2);
  return do_return(cpu, f, 0x83A4, 3);
}

namespace {

// Sorted by pc24; only M0X0 bodies, as the emitter produced them.
const DispatchEntry kTable[] = {
    {0x008200, {bank_00_8200_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x008240, {bank_00_8240_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x0082A0, {bank_00_82A0_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x008320, {bank_00_8320_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x008360, {bank_00_8360_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x0083A0, {bank_00_83A0_M0X0, nullptr, nullptr, nullptr}, 0},
};

// Read once and kept for later suites. It stays empty when the read yields nothing, which the
// first assertion in SetUp reports.
std::vector<uint8_t> s_rom;

}  // namespace

const DispatchEntry *gen_table() { return kTable; }
uint32_t gen_table_count() { return uint32_t(sizeof kTable / sizeof *kTable); }

MachineState capture_state() {
  // The flags are compared through P only, so their separate mirrors have to be folded in first.
  cpu_mirrors_to_p(&g_cpu);
  MachineState s;
  s.A = g_cpu.A;
  s.X = g_cpu.X;
  s.Y = g_cpu.Y;
  s.S = g_cpu.S;
  s.D = g_cpu.D;
  s.DB = g_cpu.DB;
  s.P = g_cpu.P;
  s.E = g_cpu.E;
  s.master = g_cpu.master;
  s.cycles = g_cpu.cycles;
  s.wram.assign(g_ram, g_ram + sizeof g_ram);
  return s;
}

void BridgeBed::SetUpTestSuite() {
  if (s_rom.empty()) s_rom = testsupport::read_file(testsupport::rom_path("bridge_core"));
  // Drops a machine that may still exist from elsewhere, so that SnesInit starts anew.
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  if (!s_rom.empty()) SnesInit(s_rom.data(), s_rom.size());
}

void BridgeBed::TearDownTestSuite() {
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
}

void BridgeBed::SetUp() {
  // A fatal failure in SetUp keeps the test body from running, so no test works on a missing ROM
  // or a null machine. TearDown still runs.
  ASSERT_FALSE(s_rom.empty());
  ASSERT_NE(g_snes, nullptr);
  // This also clears on_jsl_callee, so a callback set by one test cannot fire in the next.
  std::memset(&g_gen_log, 0, sizeof g_gen_log);
  std::memset(g_ram, 0, sizeof g_ram);
  g_cpu.E = 0;
  g_cpu.M = 0;
  g_cpu.Xf = 0;
  g_cpu.I = 1;
  g_cpu.Dflag = 0;
  g_cpu.C = g_cpu.Z = g_cpu.N = g_cpu.V = 0;
  // Must follow the flag assignments above, which touch the mirrors only.
  cpu_mirrors_to_p(&g_cpu);
  g_cpu.A = g_cpu.X = g_cpu.Y = 0;
  g_cpu.S = 0x1F00;
  g_cpu.D = 0;
  g_cpu.DB = 0;
  g_cpu.PB = 0;
  interp_bridge_guest_scope_unwind();
  bridge_state_reset();
  WatchdogSetTripped(false);
  select_test_program(true);
}

void BridgeBed::TearDown() {
  // Resets whatever a test may have left selected or armed, before the checks below can report
  // anything.
  select_test_program(false);
  interp_bridge_set_master_deadline(0);
  interp_bridge_set_pc_hook(nullptr);
  WatchdogSetTripped(false);
  // These checks apply to every test: whatever way a run ended, including an unwind or the step
  // cap, each nested level and each call-stack push must have been undone.
  EXPECT_EQ(g_bridge.s_interp_bridge_depth, 0);
  EXPECT_EQ(g_bridge.s_lle_sched_depth, 0);
  EXPECT_EQ(g_bridge.s_interp_bounce_owner_depth, 0);
  EXPECT_FALSE(interp_bridge_lle_unwind_pending());
  EXPECT_EQ(g_zazuro_stack_top, 0);
}

void BridgeBed::select_test_program(bool on) {
  if (on)
    cpu_select_program(gen_table(), gen_table_count(), nullptr, 0);
  else
    cpu_select_program(nullptr, 0, nullptr, 0);
}

void BridgeBed::push_return(uint32_t ret_pc24, bool long_frame) {
  // One less than the wanted target, to match the + 1 of a return. $009000 is stored as $8F, $FF.
  // The bank byte is taken from the address before this subtraction.
  const uint16_t ret = uint16_t(ret_pc24 - 1);
  if (long_frame) {
    cpu_write8(&g_cpu, 0, g_cpu.S, uint8_t(ret_pc24 >> 16));
    g_cpu.S--;
  }
  cpu_write8(&g_cpu, 0, g_cpu.S, uint8_t(ret >> 8));
  g_cpu.S--;
  cpu_write8(&g_cpu, 0, g_cpu.S, uint8_t(ret));
  g_cpu.S--;
}

uint16_t BridgeBed::wram16(uint16_t addr) const { return uint16_t(g_ram[addr] | g_ram[addr + 1] << 8); }

}  // namespace bridgegen
