// The bridge's bus: the interpreter callbacks of bridge runs (timing inside
// the instruction, APU catch-up before port accesses, access epochs for the
// idle detection), the APU flush of pending guest time, the register copy to
// the CpuState, the cooperative yield, the exclusions that keep calls out of
// generated code, and the history rings, dumps and residual log.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/bus/guest_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

struct CpuState;

// ---- interpreter callbacks (memory context = the CpuState) ----
uint8_t bridge_bus_read(void *cpu, uint32_t address24);
void bridge_bus_write(void *cpu, uint32_t address24, uint8_t value);
bool bridge_bus_read_word(void *cpu, uint32_t address_lo, uint32_t address_hi, uint16_t *out);
bool bridge_bus_write_word(void *cpu, uint32_t address_lo, uint32_t address_hi, uint16_t value, bool high_first);
// A record whose four callbacks are this bus's (the run core wires its own
// so): interp816_runOpcodeFetched runs its opcodes through
// bridge_bus_execute. Any other record steps through its callbacks.
inline bool bridge_bus_wired(const Interp816Cpu *in) {
  return in->read == bridge_bus_read && in->write == bridge_bus_write && in->read_word == bridge_bus_read_word &&
         in->write_word == bridge_bus_write_word;
}
// Executes an opcode of such a record with the callbacks' bodies reached
// directly: the same accesses, in the same order, with the same effects.
// (Inline: the run core calls it at every step, straight into the table.)
using BridgeOpcodeFn = void (*)(Interp816Cpu *);
extern const std::array<BridgeOpcodeFn, 256> g_bridge_opcode_fns;
inline void bridge_bus_execute(Interp816Cpu *cpu, uint8_t opcode) { g_bridge_opcode_fns[opcode](cpu); }

// ---- bus timing of the current step ----
// Owned by the bus; the run core starts and ends every step through the
// inline functions below (they run once per instruction).
extern bool s_interp_bus_timing_active;
extern uint64_t s_interp_bus_master;   // master clocks of the step's accesses so far
extern uint32_t s_interp_bus_cycles;   // accesses of the step so far
extern uint16_t s_access_adr;          // low 16 bits of the last led access, 0 = none
extern uint32_t s_access_lead_lo, s_access_lead_hi;  // leads of that access and of the next byte
// Every lead asked for is that of a register's own access, asked while it
// is the step's last led access: work RAM and plain ROM (nearly every access)
// keep no leads.
// The lead of the last led access of the last step where that was at
// address a (low 16 bits), else -1: where an access clock lay in the step.
inline int64_t bridge_bus_last_access_lead(uint16_t a) {
  return s_access_adr && s_access_adr == a ? int64_t(s_access_lead_lo) : -1;
}
// Starts a step: no accesses, timing active.
inline void bridge_bus_step_begin() {
  s_interp_bus_master = 0;
  s_interp_bus_cycles = 0;
  s_access_adr = 0;
  s_interp_bus_timing_active = true;
}
// Charges an access of `speed` master clocks at the address to the step,
// timing known to be on (the accesses of an instruction that
// bridge_bus_execute runs, inside a step the run core, or a test standing in
// for it, starts and ends), and keeps its leads (the master clock, plus two,
// at which it and the next byte are seen).
[[gnu::always_inline]] inline void bridge_bus_time_access_in_step(uint32_t address24, uint32_t speed) {
  const uint64_t before = s_interp_bus_master, after = before + speed;
  s_interp_bus_master = after;
  s_interp_bus_cycles++;
  s_access_adr = uint16_t(address24);
  s_access_lead_lo = uint32_t(before) + 2;
  s_access_lead_hi = uint32_t(after) + 2;
}
// The same while timing is on, else nothing.
[[gnu::always_inline]] inline void bridge_bus_time_access(uint32_t address24, uint32_t speed) {
  if (s_interp_bus_timing_active) bridge_bus_time_access_in_step(address24, speed);
}
// Charges a work-RAM or plain-ROM access (no leads kept), in a step, or in
// the second form also outside one while timing is on (kInStep: known to be).
[[gnu::always_inline]] inline void bridge_bus_time_plain_in_step(uint32_t speed) {
  s_interp_bus_master += speed;
  s_interp_bus_cycles++;
}
template <bool kInStep>
[[gnu::always_inline]] inline void bridge_bus_time_plain_as(uint32_t speed) {
  if (kInStep || s_interp_bus_timing_active) bridge_bus_time_plain_in_step(speed);
}
// Ends a step: timing off (the counts stay readable).
inline void bridge_bus_step_end() { s_interp_bus_timing_active = false; }
inline uint64_t bridge_bus_step_master() { return s_interp_bus_master; }
inline uint32_t bridge_bus_step_accesses() { return s_interp_bus_cycles; }
inline bool bridge_bus_timing_active() { return s_interp_bus_timing_active; }
uint32_t interp_bridge_access_lead(uint32_t address, uint32_t dflt);

// ---- plain ROM, as the bus reads it ----
// The first byte of the 256-byte page of plain ROM (see rom_page_cache.h)
// that holds the address, or null: a read anywhere in such a page has no
// effect besides its timing, the cartridge's bus note and the open bus.
const uint8_t *bridge_bus_plain_rom_page(uint32_t address24);
// cpu_region_speed of an address inside a plain-ROM page: those lie in banks
// $40-$7D and $C0-$FF or at $8000-$FFFF, where only banks $80-$FF follow
// MEMSEL.
[[gnu::always_inline]] inline uint32_t bridge_plain_rom_speed(uint32_t address24) { return ((address24 & 0x800000) && g_memsel) ? 6 : 8; }
// The code page: the last plain-ROM page (or its absence) looked up for an
// opcode, shared by the run core's opcode fetch and the interpreter's
// operand fetch on this bus. A machine keeps its cartridge record for life,
// and loading a dump (the only change of its map type) moves the map
// generation, so the page, the machine and the generation stand for what
// the lookup answered.
// The page's access speed follows MEMSEL: taken afresh with the page, as each
// run starts, after each register write on this bus, and after whatever else
// in a run could set it (hooks, native routines, a step's catch-up of the
// machine, generated code: see the run core).
struct BridgeCodePage {
  uint32_t page = ~0u;  // 24-bit address >> 8
  uint32_t generation = 0;
  const Snes *snes = nullptr;
  const uint8_t *ptr = nullptr;  // null: not plain ROM
  uint32_t speed = 8;            // bridge_plain_rom_speed of the page
};
extern BridgeCodePage g_bridge_code_page;
inline void bridge_code_page_take_speed() {
  g_bridge_code_page.speed = bridge_plain_rom_speed(g_bridge_code_page.page << 8);
}
// Whether the code page answers for the page on the map as it stands. Within
// a run the machine stays: each run starts by dropping a code page taken on
// another machine (bridge_code_page_for_run), and the page then stands while
// the map's generation does (a write to a cartridge's bank registers moves
// it).
inline bool bridge_code_page_current(uint32_t page) {
  const BridgeCodePage &cp = g_bridge_code_page;
  return page == cp.page && g_cart_map_generation == cp.generation;
}
inline void bridge_code_page_for_run() {
  if (g_bridge_code_page.snes != g_snes) g_bridge_code_page.page = ~0u;
  bridge_code_page_take_speed();
}
// The code page's bytes for an operand of the instruction bridge_bus_execute
// runs, else null: the run core took the page for this machine and the map's
// generation as it fetched the opcode, and within the instruction only a
// write (to a cartridge's bank registers) moves the generation, upon which
// the bus drops the page (bridge_code_page_after_write).
[[gnu::always_inline]] inline const uint8_t *bridge_code_page_of_operand(uint32_t address24) {
  return (address24 >> 8) == g_bridge_code_page.page ? g_bridge_code_page.ptr : nullptr;
}
// After a register write: the page goes if the map moved, and its speed is
// taken again (the write may have been MEMSEL's).
inline void bridge_code_page_after_write(uint32_t generation_before) {
  if (g_cart_map_generation != generation_before) g_bridge_code_page.page = ~0u;
  bridge_code_page_take_speed();
}

// Exactly the effects of bridge_bus_read of `value` at an address inside a
// plain-ROM page (the run core's opcode fetch, which has the byte already).
// kInStep: timing is known to be on (bridge_bus_time_plain_in_step).
// With `speed` the caller's (a code page's, known already) or the address's.
template <bool kInStep = false>
[[gnu::always_inline]] inline void bridge_bus_note_plain_rom_read(CpuState *cpu, uint32_t address24, uint8_t value,
                                                                 uint32_t speed) {
  bridge_bus_time_plain_as<kInStep>(speed);
  cart_note_cpu_bus_of(*g_snes->cart, address24);
  cpu->open_bus = value;
}
template <bool kInStep = false>
[[gnu::always_inline]] inline void bridge_bus_note_plain_rom_read(CpuState *cpu, uint32_t address24, uint8_t value) {
  bridge_bus_note_plain_rom_read<kInStep>(cpu, address24, value, bridge_plain_rom_speed(address24));
}

// bridge_bus_step_begin, then bridge_bus_note_plain_rom_read of the step's
// opcode, whose access speed the caller gives (the code page's): the first
// access's timing stored as it stands. (Written out: the compiler keeps the
// zeros the two calls would store and overwrite.)
[[gnu::always_inline]] inline void bridge_bus_step_begin_fetched(CpuState *cpu, uint32_t address24, uint8_t value,
                                                                uint32_t speed) {
  s_interp_bus_master = speed;
  s_interp_bus_cycles = 1;
  s_access_adr = 0;
  s_interp_bus_timing_active = true;
  cart_note_cpu_bus_of(*g_snes->cart, address24);
  cpu->open_bus = value;
}

// ---- epochs (compared for equality only) ----
extern uint64_t g_interp_bridge_write_epoch;
// Owned by the bus; read inline by the run core and the idle checks.
extern uint64_t s_volatile_epoch;
extern uint64_t s_continuous_epoch;
extern uint64_t s_idle_live_epoch;
extern uint64_t s_dynamic_epoch;
inline uint64_t bridge_volatile_read_epoch() { return s_volatile_epoch; }
inline uint64_t bridge_continuous_read_epoch() { return s_continuous_epoch; }
inline uint64_t bridge_idle_live_epoch() { return s_idle_live_epoch; }
inline uint64_t bridge_dynamic_progress_epoch() { return s_dynamic_epoch; }
// Whether a read of the address counts as continuous (polled hardware or low
// work RAM; banks $40-$7F/$C0-$FF only on an S-DD1 cartridge).
bool bridge_address_continuous(uint32_t address24);

// A coprocessor of the cartridge holds an IRQ for the main CPU. Inline: the
// run core asks before every quiescent step with I clear, and most
// cartridges have none of the chips that can drive the line.
bool bridge_coprocessor_irq_pending_chips(const Cart *cart);
inline bool bridge_coprocessor_irq_pending(const Cart *cart) {
  return cart && (cart->superfx || cart->cx4 || cart->sa1) && bridge_coprocessor_irq_pending_chips(cart);
}

// What one more read of an APU port leaves on the bus, where it would read
// the value the last one read and its catch-up would only be noted (quiet
// reads, regio.h, under the master clock): the read epochs, the flush's
// bookkeeping (the pending time emptied, the guest-clock credit spent, the
// sync clock) and the catch-up estimates. The caller charges the read's time
// and notes its catch-up; the bus's last-value records (timing, open bus,
// the cartridge's note) are those the last read of the same instruction
// left. What depends on the address and the cartridge is worked out once.
struct BridgePortRepeat {
  uint32_t a24 = 0;
  bool volatile_read = false, continuous = false, no_apu = false, keeps_credit = false;
  bool apu = false;  // a sound-unit port; else a register read without the flush
};
BridgePortRepeat bridge_bus_port_repeat_for(uint32_t a24);
// n such reads, one at the start of each of n passes of equal time, the last
// at clock `last_at`. The same serves a register whose reads return the same
// and move nothing (not a port: no flush).
void bridge_bus_repeat_port_reads(CpuState *cpu, const BridgePortRepeat &r, uint64_t n, uint64_t last_at);
inline void bridge_bus_repeat_port_read(CpuState *cpu, const BridgePortRepeat &r) {
  bridge_bus_repeat_port_reads(cpu, r, 1, cpu->master);
}

// ---- pending APU time and the flush ----
// Set while a bridge run's interpreter drives the APU through pending time.
extern bool g_interp_apu_driving;
// Master clocks of guest time not yet handed to the APU.
extern uint64_t s_apu_pending_master;
inline uint64_t bridge_apu_pending() { return s_apu_pending_master; }
inline void bridge_apu_pending_set(uint64_t master_clocks) { s_apu_pending_master = master_clocks; }
void bridge_apu_flush(CpuState *cpu);
// The flush threshold, read once (-1 until then).
extern int64_t s_apu_flush_thresh;
uint64_t bridge_bounce_flush_thresh_read();
inline uint64_t bridge_bounce_flush_thresh() {
  return s_apu_flush_thresh >= 0 ? uint64_t(s_apu_flush_thresh) : bridge_bounce_flush_thresh_read();
}
// The APU frame timeline of an SA-1 cartridge keeps its own clock: guest
// time is not handed over as pending time. The cartridge test comes first so
// that the common case costs no call.
inline bool bridge_sa1_frame_timeline_case() {
  const Snes *m = g_snes;
  return m && m->cart && m->cart->type == kCartSa1 && m->cart->sa1 && !rtl_apu_extended_frame_timing() &&
         rtl_apu_frame_timeline_active();
}
// Brings the machine clock to the master clock and flushes (the threshold
// was reached).
void bridge_apu_pending_flush_due(CpuState *cpu);
// Runs the cycle counts that flushes at the threshold only noted (every
// bridge run does this as it returns; noted master-clock targets wait for
// the frame's end or the next look at the unit).
void bridge_apu_realize();
// Adds a step's master delta (except in the SA-1 frame-timeline case) and
// flushes once the threshold is reached (the machine clock is brought to the
// master clock first). Inline: it runs after every step.
// The same for a caller that knows the cartridge has no chip (so no SA-1).
inline void bridge_apu_pending_charge_chipless(CpuState *cpu, uint64_t master_delta) {
  s_apu_pending_master += master_delta;
  if (s_apu_pending_master >= bridge_bounce_flush_thresh()) bridge_apu_pending_flush_due(cpu);
}
inline void bridge_apu_pending_charge(CpuState *cpu, uint64_t master_delta) {
  if (bridge_sa1_frame_timeline_case()) return;
  bridge_apu_pending_charge_chipless(cpu, master_delta);
}

// ---- time the run core has not handed on yet ----
// While a run's instructions stay below every quiet bound (refresh's, the
// beam's next event, the sound unit's flush), their time moves only the CPU
// clock: refresh's charged-up-to clock, the beam's quiet step and the sound
// unit's pending time wait where they were last made real, the anchor. The
// quiet steps add up, so one step made later lands where they all would
// have. Whatever could see those (a register access, any call out of the
// run core's step loop, the run's end) makes them real first.
struct BridgeDeferredTime {
  bool active = false;
  uint64_t anchor = 0;        // the CPU clock they were last real at
  CpuState *cpu = nullptr;    // whose clock
  // One-instruction slices the run chained meanwhile by the chain's bulk
  // form (its answer holds while nothing is made real), not yet told to the
  // driver, the last one's start, and what the answer left room for.
  uint64_t chains = 0, last_chain = 0;
  bool room = false, room_irq_masked = false;
  uint64_t room_left = 0, room_end = 0;
};
extern BridgeDeferredTime g_bridge_deferred;
// Tells the driver of the chains made by the bulk form; their room is gone.
void bridge_deferred_chains_settle();
void bridge_deferred_realize_now();
inline void bridge_deferred_realize() {
  if (g_bridge_deferred.active) [[unlikely]] bridge_deferred_realize_now();
}

// ---- registers and yields ----
void sync_interp_to_cpu(const Interp816Cpu *interp, CpuState *cpu);
// Loads the interpreter's registers and flags from the CpuState (PC and K
// are left alone).
void sync_cpu_to_interp(const CpuState *cpu, Interp816Cpu *interp);
void bridge_cooperative_yield(CpuState *cpu, const Interp816Cpu *interp, uint32_t pc24, int scheduler_arg,
                              int site);
bool bridge_idle_replay_allowed(uint8_t i_flag, int distance);

// ---- exclusions from generated code ----
bool lle_bounce_target_excluded(uint32_t pc24);
int interp_bridge_set_lle_bounce_exclusions(const uint32_t *list, int count);

// ---- rings, dumps, residual log ----
struct InterpRecentStep {
  uint32_t pc24;
  uint32_t frame;
  uint16_t S;
  uint8_t opcode;
  uint8_t zero;
};
struct InterpEdgeRecord {
  uint32_t from_pc24;
  uint32_t to_pc24;
  uint32_t first_frame;
  uint32_t last_frame;
  uint32_t count;
  uint16_t S;
  uint8_t kind;
  uint8_t opcode;
};
enum InterpEdgeKind : uint8_t {
  kEdgeBranch = 1,
  kEdgeJump = 2,
  kEdgeCall = 3,
  kEdgeReturn = 4,
  kEdgeVector = 5,
  kEdgeExternal = 6,
  kEdgeAotCall = 7,
  kEdgeEntry = 8,
};
constexpr uint32_t kInterpRecentCapacity = 8192;
constexpr uint32_t kInterpEdgeCapacity = 16384;
extern InterpRecentStep g_itrace_recent[kInterpRecentCapacity];
extern uint64_t g_itrace_recent_n;
extern InterpEdgeRecord g_interp_edges[kInterpEdgeCapacity];

// Every step notes one. Each field goes in as it is, the opcode with the
// zero byte after it: fewer instructions than putting words together first.
static_assert(std::endian::native == std::endian::little, "the opcode and the zero byte as one word");
static_assert(offsetof(InterpRecentStep, zero) == offsetof(InterpRecentStep, opcode) + 1, "opcode, then a zero byte");
inline void itrace_entry_store(InterpRecentStep *entry, uint32_t pc24, uint8_t opcode, uint16_t S, uint32_t frame) {
  entry->pc24 = pc24;
  entry->frame = frame;
  entry->S = S;
  const uint16_t op_zero = opcode;
  std::memcpy(reinterpret_cast<uint8_t *>(entry) + offsetof(InterpRecentStep, opcode), &op_zero, sizeof op_zero);
}
inline void itrace_note_step(uint32_t pc24, uint8_t opcode, uint16_t S, uint32_t frame) {
  itrace_entry_store(&g_itrace_recent[g_itrace_recent_n++ % kInterpRecentCapacity], pc24, opcode, S, frame);
}
// `keep` notes of a loop of `count` steps, from its step `phase` on, as
// itrace_note_step would put them one by one (keep up to the capacity).
void itrace_note_periodic(const uint32_t *pcs, const uint8_t *opcodes, uint32_t count, uint16_t S, uint32_t frame,
                          uint32_t phase, uint32_t keep);
// n passes of a loop of `count` steps noted in a row: the ring keeps only
// its last kInterpRecentCapacity notes, and its count goes on by all of them.
inline void itrace_note_passes(const uint32_t *pcs, const uint8_t *opcodes, int count, uint16_t S, uint32_t frame,
                               uint64_t n) {
  const uint64_t total = n * uint64_t(count), keep = total < kInterpRecentCapacity ? total : kInterpRecentCapacity;
  g_itrace_recent_n += total - keep;
  const uint64_t phase = (total - keep) % uint64_t(count);
  // More than a pass goes in as copies of the first one.
  if (keep > uint64_t(count))
    return itrace_note_periodic(pcs, opcodes, uint32_t(count), S, frame, uint32_t(phase), uint32_t(keep));
  for (uint64_t k = 0, i = phase; k < keep; k++, i = i + 1 == uint64_t(count) ? 0 : i + 1)
    itrace_note_step(pcs[i], opcodes[i], S, frame);
}
// The same step noted n times in a row.
inline void itrace_note_steps(uint32_t pc24, uint8_t opcode, uint16_t S, uint32_t frame, uint64_t n) {
  itrace_note_passes(&pc24, &opcode, 1, S, frame, n);
}
// Notes a control transfer: merged into its record when that is among the
// last eight, else appended. Returns the record.
InterpEdgeRecord *interp_edge_note_search(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t S);
// The record the last note merged into or appended (always among the last
// eight, since every append moves it to the new record). A loop's back edge
// comes round again and again, and merges there inline: the search would
// find that record, the only one of the eight with those ends and kind.
struct InterpEdgeHit {
  uint64_t ends;  // to << 32 | from
  InterpEdgeRecord *rec;  // null: none yet
  uint8_t kind;
  uint64_t index;  // the record's number (how many came before it)
};
extern InterpEdgeHit s_edge_hit;
// The hit before the last one. Two transfers often take turns: a chained
// one-instruction slice notes its entry between two notes of the loop's
// back edge, and each would push the other out of a single hit. It counts
// only while its record is still among the last eight; then it is the
// record the search would find.
extern InterpEdgeHit s_edge_hit_before;
// The one before that, which the search asks first: it is the record the
// search would find under the same condition.
extern InterpEdgeHit s_edge_hit_older;
extern uint64_t s_interp_edges_n;  // records appended so far
inline InterpEdgeRecord *interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t S) {
  const uint64_t ends = uint64_t(to) << 32 | from;
  const InterpEdgeHit &h = s_edge_hit;
  InterpEdgeRecord *rec = nullptr;
  if (h.ends == ends && h.kind == kind && h.rec) [[likely]] {
    rec = h.rec;
  } else {
    const InterpEdgeHit &b = s_edge_hit_before;
    if (b.ends != ends || b.kind != kind || !b.rec || s_interp_edges_n - b.index > 8)
      return interp_edge_note_search(from, to, kind, opcode, S);
    rec = b.rec;
  }
  rec->count++;
  rec->last_frame = snes_frame_counter;
  return rec;
}
// The same transfer noted n times in a row (n >= 1): the first note finds or
// makes its record, and each of the others would merge there.
inline void interp_edge_note_times(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t S, uint64_t n) {
  InterpEdgeRecord *rec = interp_edge_note(from, to, kind, opcode, S);
  if (n >= 2) rec->count += uint32_t(n - 1);
}
// The record of a transfer among the last eight, as the search would find
// it (nothing noted); null where none is.
InterpEdgeRecord *interp_edge_recent(uint32_t from, uint32_t to, uint8_t kind);
// Both records emptied: they outlive a machine, and a comparison of two runs
// wants each run's own.
void interp_bridge_records_reset();
uint64_t interp_bridge_edge_total();
uint32_t interp_bridge_edge_capacity();
bool interp_bridge_edge_get(uint64_t index, InterpEdgeRecord *out);
const char *interp_bridge_edge_kind_name(int kind);
void interp_bridge_dump_recent_steps(int n, FILE *file);
void interp_bridge_dump_recent_edges(int n, FILE *file);
void interp_bridge_dump_recent(int n, FILE *file);
void itrace_install_dump_hook();
// ring: 256 entries of (pc24, opcode) indexed by step count mod 256.
struct InterpTraceEntry {
  uint32_t pc24;
  uint8_t opcode;
};
void itrace_dump(uint32_t entry_pc, const InterpTraceEntry *head, int head_count, const InterpTraceEntry *ring,
                 long total_steps);
// Residual log of interpreted steps (decided on the first call of either).
// Runs ask residual_active() once and skip residual_note while it is off.
bool residual_active();
void residual_note(uint32_t pc24, uint8_t e, uint8_t m, uint8_t x, bool interrupt_run, bool quiescent);
void residual_write();

// ---- the bus part of the bridge's rollback block ----
struct BridgeDynRecord {
  uint32_t address24;
  uint8_t value;
  uint8_t valid;
  uint8_t zero[2];
};
constexpr int kBridgeDynCacheSize = 64;
struct BridgeBusRollback {
  uint64_t apu_pending;
  uint64_t write_epoch;
  uint64_t continuous_epoch;
  uint64_t dynamic_epoch;
  uint64_t bus_master;
  uint32_t bus_cycles;
  uint32_t bus_timing_active;
  BridgeDynRecord cache[kBridgeDynCacheSize];
};
void bridge_bus_rb_get(BridgeBusRollback *out);
void bridge_bus_rb_set(const BridgeBusRollback *in);
// Clears the 64 dynamic-value records and sets all five epochs to 0.
void bridge_bus_reset_dynamic_cache();

// ---- what the bus and the yields use of the run core (defined there) ----
int interp_bridge_depth();         // bridge runs active
int interp_bridge_sched_depth();   // scheduler runs active
uint32_t interp_bridge_unwind_pending_pc();  // pending unwind pc, 0 = none
// Records a resume-ring entry (prev pc, new pc, S, site, kind) at the current depths.
void interp_bridge_resume_record(uint32_t prev_pc24, uint32_t new_pc24, uint16_t S, int site, int kind);
// Records a "set" entry from the current resume pc and sets the resume pc.
void lle_resume_set(uint32_t pc24, int site, uint16_t S);
// Arms the yield unwind at pc for the run at owner_depth.
void interp_bridge_arm_yield_unwind(uint32_t pc24, int owner_depth, bool is_deadline);
// s_interpret_all: no bounce into generated code at all.
bool interp_bridge_interpret_all_active();

// Resume-ring sites and kinds.
enum BridgeResumeSite : int {
  kSiteIrqPending = 0, kSiteDeadline = 1, kSiteD9Irq = 2, kSiteD9Deadline = 3, kSiteQuiescent = 4,
  kSiteStablePoll = 5, kSiteJoypadWait = 6, kSiteNestedHandoff = 7, kSiteYieldFlag = 8, kSiteWai = 9,
  kSiteDeadlineUnwind = 10, kSiteYieldUnwind = 11, kSiteYieldPrimitive = 12, kSiteStepCap = 13,
  kSiteExternal = 14, kSiteRollback = 15, kSiteRti = 16,
};
enum BridgeResumeKind : int { kResumeSet = 0, kResumeUnwindArm = 1, kResumeUnwindConsume = 2, kResumeRestore = 3 };
