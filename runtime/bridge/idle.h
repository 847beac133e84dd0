// Idle detection and fast-forward in bridge runs: the wait-loop and VBlank
// fast-forwards, the idle slots (quiescent exit and idle-loop replay), the
// poll gate and the yield-pc checks. The run core calls these at its steps 4,
// 6 and 18 and acts on the verdict.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/interp/interp816.h"

struct CpuState;

// The machine state of a step is the interpreter's register block as it lies
// in Interp816Cpu (A X Y S PC D, K DB, then C Z V N I D X M E: 23 bytes) and a
// zero byte, so that a step stores and compares it as three words.
constexpr size_t kIdleRegBlockBytes = 23;
struct BridgeIdleSlot {
  uint8_t regs[24];
  uint64_t write_epoch;
  uint64_t continuous_epoch;
  uint64_t idle_live_epoch;
  uint64_t volatile_epoch;
  int32_t step_index;
  int32_t repeat;
  int32_t chain;
  uint8_t zero2[4];
};
static_assert(sizeof(BridgeIdleSlot) == 72, "idle step slot is 72 bytes");

struct BridgeIdleTiming {
  uint64_t master_delta;
  uint8_t cycles;
  uint8_t open_bus;
};

struct BridgeLoopRecord {
  uint32_t pc24;
  uint16_t A, X, Y, S, D;
  uint8_t DB, C, Z, V, N, I, Dflag, M, Xf, E;
  uint64_t write_epoch;
  uint64_t volatile_epoch;
  int32_t step_index;
  uint8_t zero[4];
};

// Slots are found by a hash of their state: each of the hash's buckets names
// the slot stored last with it, and each slot the one stored with the same
// bucket before it, so a bucket's slots form a chain from newest to oldest.
// Nothing is cleared between runs: a link counts only while its slot was
// written this run with that bucket and is older than the slot it leaves.
constexpr unsigned kIdleBuckets = 1024;

// Per-run idle structures, empty at every run's entry. Runs are often a
// single step long (the beam driver's single-clock slices), so the large
// tables are not cleared there: a slot counts only once this run has written
// it (its bucket is not 0xFFFF) and a timing entry once its bit is set; an
// unwritten slot or timing entry reads as all zero.
struct BridgeIdleRun {
  BridgeIdleSlot slots[64];
  uint8_t heads[kIdleBuckets];  // the bucket's newest slot (if still its own)
  uint8_t next[64];             // the slot stored before it with its bucket
  uint16_t slot_bucket[64];     // 0xFFFF = not written this run
  // A step went by without storing its slot (the wait loop's fast-forward),
  // so its slot still holds a state from 64 steps before and the chains may
  // have lost a link to it: buckets are found by scanning the slots.
  bool gapped;
  BridgeIdleTiming timing[64];
  BridgeLoopRecord loops[4];
  int loop_next;
  uint64_t timing_written;
  // Whether steps note their timing. Only a replay reads it, and a replay
  // needs an idle poll: a run that starts with none registered notes
  // nothing and replays nothing. Set at every begin; the run core clears it.
  bool timed;
};

enum BridgeIdleVerdict : int {
  kIdleGoOn = 0,      // nothing happened that ends the step
  kIdleYield = 1,     // yield at out.pc with out.site (resume "set", store, flush, return 1)
  kIdleStepDone = 2,  // the step is over without an instruction (index advances)
  kIdleStepCap = 3,   // end through the step-cap exit (result 0)
  kIdleEnded = 4,     // the run is over with result 1; registers stored, resume handled
};
struct BridgeIdleOutcome {
  uint32_t pc24;
  int site;
  bool quiescent;  // the yield is the quiescent exit: set s_lle_quiescent_yield
};

// What the checks need to know of the run.
struct BridgeIdleRunInfo {
  bool quiescent;          // yield pc argument -2
  bool yield_pc_run;       // scheduler run with a real yield pc
  bool interrupt_run;
  int scheduler_arg;       // the run's yield-pc argument (0 = plain run)
  int bridge_depth;        // s_interp_bridge_depth
  uint64_t master_deadline;  // s_lle_master_deadline (0 = none)
  // yield settings of the innermost scheduler run
  int sched_yield_pc;      // 0 = none, -2 = quiescent
  uint16_t sched_flag_addr;
  uint8_t sched_flag_value;
  bool sched_active;       // a scheduler run is active (s_lle_sched_depth > 0)
  int step_cap;
  bool ibr_lines;           // the run prints its "[ibr]" lines
};

void bridge_idle_run_begin(BridgeIdleRun *run);
// The same for a slice chained on inside a run.
void bridge_idle_run_again(BridgeIdleRun *run);
// Step 18: the step's master delta, cycles and open bus into the timing ring.
inline void bridge_idle_note_timing(BridgeIdleRun *run, int step_index, uint64_t master_delta, uint8_t cycles,
                                    uint8_t open_bus) {
  BridgeIdleTiming &t = run->timing[unsigned(step_index) & 63];
  run->timing_written |= 1ull << (unsigned(step_index) & 63);
  t.master_delta = master_delta;
  t.cycles = cycles;
  t.open_bus = open_bus;
}

// What the two fast-forwards need before they look any further; the run core
// skips their calls when these fail (the calls test them again). The wait
// loop lives in bank $C0 and runs with I clear; the VBlank fast-forward needs
// no deadline and I clear.
inline bool bridge_wait_loop_ff_may_apply(const Interp816Cpu *in) { return in->K == 0xC0 && !in->I; }
inline bool bridge_vblank_ff_may_apply(const Interp816Cpu *in, const BridgeIdleRunInfo *info) {
  return !info->master_deadline && !in->I;
}

// Step 4, quiescent mode, in this order.
int bridge_wait_loop_ff(CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info, BridgeIdleOutcome *out);
void bridge_vblank_ff(CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info);
// May rewrite *step_index (replay) and adds replayed steps to *replayed.
// Inline, below: it runs at every quiescent step. The run core fills its run
// info lazily: info_of() yields it, and is asked only when a slot matches.
template <class InfoOf>
inline int bridge_idle_slots_check_with(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp, InfoOf &&info_of,
                                        int *step_index, uint64_t *replayed, BridgeIdleOutcome *out);
inline int bridge_idle_slots_check(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp,
                                   const BridgeIdleRunInfo *info, int *step_index, uint64_t *replayed,
                                   BridgeIdleOutcome *out);
// The check where the state's bucket may hold slots: they are compared, a
// recurrence acts, and the step's slot is stored.
int bridge_idle_slots_visit(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info,
                            int *step_index, uint64_t *replayed, BridgeIdleOutcome *out);
// Reports a quiescent step (after a run's first) that ended without its
// check storing a slot: the chains count on every such step storing one.
inline void bridge_idle_step_skipped(BridgeIdleRun *run) { run->gapped = true; }
// Step 6: the poll gate, then the yield-pc and flag checks. prev_pc24 is the
// previous step's pc (step index > 0), else ~0.
int bridge_poll_gate(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info,
                     int step_index, uint32_t prev_pc24, BridgeIdleOutcome *out);
int bridge_yield_pc_check(CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info, int step_index,
                          BridgeIdleOutcome *out);

// Switches, read once.
bool bridge_idle_wait_loop_enabled();
bool bridge_idle_vblank_ff_enabled();
bool bridge_idle_poll_gate_enabled();

// ---- idle slots: what every quiescent step does ----

namespace bridge_idle_slots {

// The machine state of a slot is its first 24 bytes, handled as three
// little-endian words read straight from the interpreter's register block.
constexpr size_t kStateBytes = 24;
static_assert(offsetof(BridgeIdleSlot, write_epoch) == kStateBytes, "machine state words of the slot");

struct StateWords {
  uint64_t w[3];
};

static_assert(offsetof(Interp816Cpu, X) == offsetof(Interp816Cpu, A) + 2 &&
                  offsetof(Interp816Cpu, PC) == offsetof(Interp816Cpu, A) + 8 &&
                  offsetof(Interp816Cpu, D) == offsetof(Interp816Cpu, A) + 10 &&
                  offsetof(Interp816Cpu, K) == offsetof(Interp816Cpu, A) + 12 &&
                  offsetof(Interp816Cpu, DB) == offsetof(Interp816Cpu, A) + 13 &&
                  offsetof(Interp816Cpu, C) == offsetof(Interp816Cpu, A) + 14 &&
                  offsetof(Interp816Cpu, I) == offsetof(Interp816Cpu, A) + 18 &&
                  offsetof(Interp816Cpu, E) == offsetof(Interp816Cpu, A) + kIdleRegBlockBytes - 1,
              "interpreter register block");

// Field by field: the interpreter has just stored some of these registers,
// each at its own width, and a load of a store's width is forwarded from it,
// where a word spanning several of them waits until they reach the cache.
// D, K and DB, and I, D, X and M, are rarely stored and are read four bytes
// at a time. (The empty asm keeps the compiler from merging the loads.)
template <class T>
inline uint64_t field(const T &v) {
  uint64_t x = v;
  asm("" : "+r"(x));
  return x;
}
inline uint64_t field32(const void *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return field(v);
}
inline StateWords state_of(const Interp816Cpu *in) {
  StateWords s;
  s.w[0] = field(in->A) | field(in->X) << 16 | field(in->Y) << 32 | field(in->S) << 48;
  s.w[1] = field(in->PC) | field32(&in->D) << 16 | field(in->C) << 48 | field(in->Z) << 56;
  // The byte after E is not state.
  s.w[2] = field(in->V) | field(in->N) << 8 | field32(&in->I) << 16 | field(in->E) << 48;
  return s;
}

// Fields of a slot's register block.
inline uint32_t slot_pc24(const BridgeIdleSlot &s) { return uint32_t(s.regs[12]) << 16 | s.regs[9] << 8 | s.regs[8]; }
inline uint8_t slot_i_flag(const BridgeIdleSlot &s) { return s.regs[18]; }
// Puts the slot's registers back into the interpreter.
inline void slot_restore(const BridgeIdleSlot &s, Interp816Cpu *in) {
  std::memcpy(reinterpret_cast<unsigned char *>(&in->A), s.regs, kIdleRegBlockBytes);
}

inline uint64_t state_word(const BridgeIdleSlot &s, int i) {
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char *>(&s) + 8 * i, sizeof w);
  return w;
}

inline bool same_machine_state(const BridgeIdleSlot &a, const StateWords &b) {
  return ((state_word(a, 0) ^ b.w[0]) | (state_word(a, 1) ^ b.w[1]) | (state_word(a, 2) ^ b.w[2])) == 0;
}

inline uint64_t rotl64(uint64_t v, int n) { return v << n | v >> (64 - n); }

// Equal states (and epochs) always land in the same bucket. Which bucket a
// state gets changes nothing but the slots the check looks at: a visited
// slot counts only through the full comparison, and one that differs from
// the current state only in its idle-live epoch counts for nothing either,
// since that epoch never moves without the continuous-read one (and both
// only grow during a run). So two products, independent of each other, mix
// enough; the A, X, Y and S word and the rest each get one. With at most 64
// slots over the buckets, a state's bucket mostly holds none.
constexpr uint64_t kHashMul = 0x9E3779B97F4A7C15ull;
inline uint32_t state_bucket(const StateWords &w, uint64_t write_epoch, uint64_t idle_live_epoch) {
  const uint64_t lo = (w.w[0] ^ idle_live_epoch) * kHashMul;
  const uint64_t hi = (w.w[1] ^ rotl64(w.w[2], 5) ^ rotl64(write_epoch, 29)) * 0xC2B2AE3D27D4EB4Full;
  static_assert(kIdleBuckets == 1024, "the top 10 bits of the hash");
  return uint32_t((lo + hi) >> 54);
}

// Whether the state's bucket may hold slots of this run: its newest slot is
// still its own (or the chains are not to be trusted). The visit finds
// which slots it holds.
inline bool bucket_may_hold(const BridgeIdleRun *run, uint32_t bucket) {
  return run->gapped | (run->slot_bucket[run->heads[bucket] & 63] == bucket);
}

// A slot's epochs, apart from its machine state.
struct SlotEpochs {
  uint64_t write, continuous, idle_live, volatile_read;
};
inline SlotEpochs current_epochs() {
  return SlotEpochs{g_interp_bridge_write_epoch, bridge_continuous_read_epoch(), bridge_idle_live_epoch(),
                    bridge_volatile_read_epoch()};
}

inline void store64(unsigned char *p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Stores a step's slot word by word straight from registers (no copy of the
// state through the stack, whose narrower stores a wide reload would wait
// for), at the head of its bucket's chain. A slot that was its bucket's head
// links to itself, which the chain's order ends.
inline void slot_store(BridgeIdleRun *run, unsigned slot, const StateWords &words, const SlotEpochs &e,
                       int32_t step_index, int32_t repeat, int32_t chain, uint32_t bucket) {
  unsigned char *d = reinterpret_cast<unsigned char *>(&run->slots[slot]);
  store64(d, words.w[0]);
  store64(d + 8, words.w[1]);
  store64(d + 16, words.w[2]);
  store64(d + 24, e.write);
  store64(d + 32, e.continuous);
  store64(d + 40, e.idle_live);
  store64(d + 48, e.volatile_read);
  store64(d + 56, uint64_t(uint32_t(step_index)) | uint64_t(uint32_t(repeat)) << 32);
  store64(d + 64, uint32_t(chain));
  run->next[slot] = run->heads[bucket];
  run->heads[bucket] = uint8_t(slot);
  run->slot_bucket[slot] = uint16_t(bucket);
}
static_assert(offsetof(BridgeIdleSlot, step_index) == kStateBytes + 32 &&
                  offsetof(BridgeIdleSlot, repeat) == kStateBytes + 36 &&
                  offsetof(BridgeIdleSlot, chain) == kStateBytes + 40 && sizeof(BridgeIdleSlot) == kStateBytes + 48,
              "epochs and counts of the slot");

}  // namespace bridge_idle_slots

// Most states have no earlier copy in the ring: their bucket holds no slot,
// and the step only stores its slot.
template <class InfoOf>
inline int bridge_idle_slots_check_with(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp, InfoOf &&info_of,
                                        int *step_index, uint64_t *replayed, BridgeIdleOutcome *out) {
  using namespace bridge_idle_slots;
  // A slot stored at step 0 is never a match (a match needs a non-zero step
  // index), and no slot of an earlier step lies at a positive distance from
  // step 0: the first step of a run has nothing to find and nothing worth
  // storing. Each of the frame driver's one-instruction slices is one.
  if (*step_index == 0) [[unlikely]]
    return kIdleGoOn;
  const StateWords words = state_of(interp);
  const SlotEpochs cur = current_epochs();
  const uint32_t bucket = state_bucket(words, cur.write, cur.idle_live);
  // Storing a slot reads no clock: only a visit, which may replay steps,
  // wants the time deferred so far made real.
  if (bucket_may_hold(run, bucket)) [[unlikely]] {
    bridge_deferred_realize();
    return bridge_idle_slots_visit(run, cpu, interp, info_of(), step_index, replayed, out);
  }
  const int i = *step_index;
  slot_store(run, unsigned(i) & 63, words, cur, i, 0, 0, bucket);
  return kIdleGoOn;
}

inline int bridge_idle_slots_check(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp,
                                   const BridgeIdleRunInfo *info, int *step_index, uint64_t *replayed,
                                   BridgeIdleOutcome *out) {
  if (!info->quiescent) return kIdleGoOn;
  return bridge_idle_slots_check_with(run, cpu, interp, [info] { return info; }, step_index, replayed, out);
}
