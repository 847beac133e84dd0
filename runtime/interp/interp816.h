// The 65816 interpreter: one plain CPU record that reaches memory only through
// its owner's callbacks, stepped one instruction (or interrupt entry) at a time.
// The execution bridge fills a record per run; the SA-1 owns one of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct SaveLoadStream;

// Byte callbacks: (memory context, 24-bit address).
using Interp816ReadFn = uint8_t (*)(void *mem, uint32_t adr);
using Interp816WriteFn = void (*)(void *mem, uint32_t adr, uint8_t val);
// Optional 16-bit fast paths; returning false declines and the interpreter
// falls back to two byte accesses (read: low then high; write: the order the
// high_first flag names).
using Interp816ReadWordFn = bool (*)(void *mem, uint32_t adr_lo, uint32_t adr_hi, uint16_t *out);
using Interp816WriteWordFn = bool (*)(void *mem, uint32_t adr_lo, uint32_t adr_hi, uint16_t val,
                                      bool high_first);

// Field order and the packed 28-byte block from A to brk_hook are part of the
// save format and of the generated native-instruction contract.
struct Interp816Cpu {
  void *mem;
  Interp816ReadFn read;
  Interp816WriteFn write;
  Interp816ReadWordFn read_word;    // may be null
  Interp816WriteWordFn write_word;  // may be null
  uint16_t A, X, Y, S, PC, D;
  uint8_t K, DB;
  // Flags, each 0 or 1. Xf = index width (1 = 8-bit), M = accumulator width.
  uint8_t C, Z, V, N, I, Dflag, Xf, M, E;
  uint8_t irq_wanted;  // owner holds it while the IRQ line is asserted
  uint8_t nmi_wanted;  // owner sets it on an NMI edge
  uint8_t waiting;     // WAI
  uint8_t stopped;     // STP, until reset
  uint8_t brk_hook;    // 1: report BRKs on standard error
  uint8_t cycles;      // CPU cycles charged to the last step
};

static_assert(offsetof(Interp816Cpu, S) == offsetof(Interp816Cpu, A) + 6, "register block is packed");
static_assert(offsetof(Interp816Cpu, K) == offsetof(Interp816Cpu, A) + 12, "register block is packed");
static_assert(offsetof(Interp816Cpu, C) == offsetof(Interp816Cpu, A) + 14, "register block is packed");
static_assert(offsetof(Interp816Cpu, irq_wanted) == offsetof(Interp816Cpu, A) + 23, "register block is packed");
static_assert(offsetof(Interp816Cpu, brk_hook) == offsetof(Interp816Cpu, A) + 27, "register block is packed");

// Size of the saved register block.
constexpr size_t kInterp816SaveBlockSize = 28;

// 24-bit address (K:PC) of the opcode fetched last, by any record.
extern uint32_t g_interp816_cur_pc;

// Base CPU cycles of each opcode, charged before it executes.
extern const uint32_t cyclesPerOpcode[256];

// Lifecycle.
Interp816Cpu *interp816_init(void *mem, Interp816ReadFn read, Interp816WriteFn write);
void interp816_free(Interp816Cpu *cpu);
void interp816_reset(Interp816Cpu *cpu);
void interp816_set_brk_hook_enabled(Interp816Cpu *cpu, bool on);
void interp816_saveload(Interp816Cpu *cpu, SaveLoadStream *stream);

// One step: an interrupt entry, an idle step (waiting or stopped) or one
// instruction. Returns the CPU cycles it took.
int interp816_runOpcode(Interp816Cpu *cpu);
// The four request and run-state flags sit side by side: one load answers
// for all of them.
static_assert(offsetof(Interp816Cpu, nmi_wanted) == offsetof(Interp816Cpu, irq_wanted) + 1 &&
                  offsetof(Interp816Cpu, waiting) == offsetof(Interp816Cpu, irq_wanted) + 2 &&
                  offsetof(Interp816Cpu, stopped) == offsetof(Interp816Cpu, irq_wanted) + 3,
              "interrupt, wait and stop flags in a row");
// No interrupt request and no WAI or STP state: the next step is the
// instruction at K:PC.
inline bool interp816_plain_step_next(const Interp816Cpu *cpu) {
  uint32_t flags;
  std::memcpy(&flags, &cpu->irq_wanted, sizeof flags);
  return flags == 0;
}
// The same step when the owner has already fetched the opcode at K:PC
// through its own bus (with every effect of that read) and
// interp816_plain_step_next holds: executes it without reading it again.
int interp816_runOpcodeFetched(Interp816Cpu *cpu, uint8_t opcode);
// The same step once more, for an owner that runs the opcode itself in
// between (the bridge's run core, with its bus's own copy of the opcode
// switch): begin, execute, end do what interp816_runOpcodeFetched does while
// interp816_fetched_step_bare holds, i.e. the phase sampler and the opcode
// histogram are read and off.
constexpr uint32_t kInterp816Pages = 65536;
// Per page of 256 bytes; the totals are their sums (interp816_insns_total):
// a step adds to two counts, not four.
extern uint64_t s_interp_page_insns[kInterp816Pages];
extern uint64_t s_interp_page_cycles[kInterp816Pages];
// Switches read once on first use: -1 not read yet, 0 off, 1 on.
extern int8_t s_phase_on;
extern int8_t s_hist_on;
[[gnu::always_inline]] inline bool interp816_fetched_step_bare() { return (s_phase_on | s_hist_on) == 0; }
[[gnu::always_inline]] inline void interp816_fetched_step_begin(Interp816Cpu *cpu, uint32_t pc24, uint8_t opcode) {
  cpu->PC++;
  g_interp816_cur_pc = pc24;
  cpu->cycles = (uint8_t)cyclesPerOpcode[opcode];
}
[[gnu::always_inline]] inline int interp816_fetched_step_end(const Interp816Cpu *cpu, uint32_t pc24) {
  const int cycles = cpu->cycles;
  s_interp_page_insns[pc24 >> 8]++;
  s_interp_page_cycles[pc24 >> 8] += (uint64_t)cycles;
  return cycles;
}
// The pieces of a step, for owners and routines that work on the record.
void interp816_doOpcode(Interp816Cpu *cpu, uint8_t opcode);
void interp816_doInterrupt(Interp816Cpu *cpu, bool is_irq);
uint8_t interp816_getFlags(const Interp816Cpu *cpu);
void interp816_setFlags(Interp816Cpu *cpu, uint8_t p);

// Process-wide counters of interpreted instructions (interrupt entries and
// idle steps are not counted).
uint64_t interp816_insns_total();
uint64_t interp816_cycles_total();
uint64_t interp816_page_insns(uint32_t page);
uint64_t interp816_page_cycles(uint32_t page);
uint32_t interp816_page_count();

// Diagnostics on standard error; each prints its table and clears it.
void interp816_perf_dump();
void interp816_opcode_hist_dump();

// Host monotonic time in nanoseconds, 0 when the host counter is unavailable.
uint64_t kestrune_host_now_ns();
