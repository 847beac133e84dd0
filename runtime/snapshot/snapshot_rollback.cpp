// The execution-state record (what the machine stream does not carry: the
// CPU state of generated code, the APU's port schedule, pacing counters, the
// bridge's resume state and the PPU's residue), rollback and netplay
// snapshots built on it, and the record as a stream section.
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "runtime/bridge/bridge.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/common/le.h"
#include "runtime/regio/regio.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/snapshot/snapshot_internal.h"
#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/cx4/cx4.h"
#include "snes/dsp1/dsp1.h"
#include "snes/dma/dma.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

// Record layout (offsets from the record's start).
constexpr size_t kCpuAt = 8;
// The room runs to 16504, 16,440 bytes. exec_record_check reads fixed offsets inside it, so the
// layout of ApuPortSchedSnapshot is part of the record format.
constexpr size_t kApuSchedAt = 64;
constexpr size_t kMasterClockAt = 16504;
constexpr size_t kPaceEstimateAt = 16512;
constexpr size_t kLastSyncCyclesAt = 16520;
constexpr size_t kLastSyncMasterAt = 16528;
constexpr size_t kFrameStartAt = 16536;
constexpr size_t kMainEstimateAt = 16544;
constexpr size_t kFrameCounterAt = 16552;
constexpr size_t kTimelineValidAt = 16556;
// A byte of the gap after the timeline flag: the CPU stopped by STP (older
// records hold 0 there, a running CPU).
constexpr size_t kCpuStoppedAt = 16557;
// The 1024 bytes end exactly at kMemselAt (16560 + 1024 = 17584).
constexpr size_t kBridgeAt = 16560;
constexpr size_t kBridgeRoom = 1024;
constexpr size_t kMemselAt = 17584;
constexpr size_t kHdmaenAt = 17585;
constexpr size_t kInterpDrivesAt = 17586;
constexpr size_t kRefreshPhaseAt = 17592;
constexpr size_t kRefreshChargedAt = 17600;
constexpr size_t kDmaPendingAt = 17608;
constexpr size_t kPpuResidueAt = 17616;
// Four 8-byte clocks, which end the record at 18576 + 32 = 18,608. A version 6 record stops where
// they start and is otherwise laid out alike.
constexpr size_t kFrameClockAt = 18576;
// Raise this when the layout changes: exec_record_check takes version 8 only at the full size and
// version 6 only at the shorter one, and refuses any other number.
constexpr uint32_t kRecordVersion = 8;
constexpr uint32_t kRecordVersionNoFrameClock = 6;
// The blocks are copied whole, so one that outgrew its room would overwrite the fields after it.
// These stop the build instead.
static_assert(sizeof(ApuPortSchedSnapshot) <= kMasterClockAt - kApuSchedAt, "APU schedule fits its room");
static_assert(sizeof(PpuRollbackResidue) <= kFrameClockAt - kPpuResidueAt, "PPU residue fits its room");

// Stores little-endian at the width of v's own type, so the type of the argument is what fixes the
// layout: a field that changes from 32 to 64 bits would silently run into its neighbour.
template <typename T>
void put(uint8_t *rec, size_t at, T v) {
  static_assert(std::is_unsigned_v<T> && (sizeof v == 2 || sizeof v == 4 || sizeof v == 8));
  if constexpr (sizeof v == 2)
    le_store16(rec + at, v);
  else if constexpr (sizeof v == 4)
    le_store32(rec + at, v);
  else
    le_store64(rec + at, v);
}
// T cannot be deduced here, so each caller names the width, which has to be the one put used at
// that offset.
template <typename T>
T get(const uint8_t *rec, size_t at) {
  static_assert(std::is_unsigned_v<T> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
  if constexpr (sizeof(T) == 2)
    return le_load16(rec + at);
  else if constexpr (sizeof(T) == 4)
    return le_load32(rec + at);
  else
    return le_load64(rec + at);
}

// Aligned staging for the owners' blocks.
ApuPortSchedSnapshot s_sched;
// One copy of each staging block serves both building and applying, so the two must not overlap.
// The callers of exec_record_build hold the APU lock, and exec_record_apply takes it itself.
PpuRollbackResidue s_residue;
// Holds the live ring while with_blank_ring runs. A nested with_blank_ring would save the blank
// ring over it and lose the live one.
DspOutputRingSnapshot s_ring_aside;
DspOutputRingSnapshot s_ring_empty;

// The record loaded by RtlLoadExecutionState, waiting to be applied.
uint8_t s_loaded_execution[kExecutionStateRecordSize];
// True only between a RtlLoadExecutionState that passed every check and the RtlApplyExecutionState
// that uses it up.
bool s_loaded_execution_valid;
bool s_loaded_execution_no_frame_clock;

// Copy of everything a rollback load touches, for a game payload that fails
// after the snapshot was applied.
std::vector<uint8_t> s_rollback_backup;

// Fills bytes 0 to 55 of the CPU block: five words, then fourteen single bytes at 10 to 23, then
// 64-bit values from 24 on. The order of `bytes` is format, and exec_record_check relies on it:
// ret_kind lands at 12, P at 13, the flags M to Dflag at 14 to 22 and open_bus at 23.
void cpu_put(uint8_t *c, const CpuState &cpu) {
  put(c, 0, cpu.A);
  put(c, 2, cpu.X);
  put(c, 4, cpu.Y);
  put(c, 6, cpu.S);
  put(c, 8, cpu.D);
  const uint8_t bytes[14] = {cpu.DB, cpu.PB, cpu.ret_kind, cpu.P, cpu.M, cpu.Xf, cpu.E,
                             cpu.N,  cpu.V,  cpu.Z,        cpu.C, cpu.I, cpu.Dflag, cpu.open_bus};
  std::memcpy(c + 10, bytes, sizeof bytes);
  put<uint64_t>(c, 24, 0);  // the work-RAM pointer is never stored
  put(c, 32, cpu.cycles);
  put(c, 40, cpu.master);
  put(c, 48, cpu.master_insn_start);
}

// The mirror of cpu_put, with `fields` in the same order as its `bytes`. The pointer slot at 24 is
// not read, and the stopped flag lies outside this block; exec_record_apply sees to both.
void cpu_get(const uint8_t *c, CpuState *cpu) {
  cpu->A = get<uint16_t>(c, 0);
  cpu->X = get<uint16_t>(c, 2);
  cpu->Y = get<uint16_t>(c, 4);
  cpu->S = get<uint16_t>(c, 6);
  cpu->D = get<uint16_t>(c, 8);
  uint8_t *fields[14] = {&cpu->DB, &cpu->PB, &cpu->ret_kind, &cpu->P, &cpu->M, &cpu->Xf, &cpu->E,
                         &cpu->N,  &cpu->V,  &cpu->Z,        &cpu->C, &cpu->I, &cpu->Dflag, &cpu->open_bus};
  for (int i = 0; i < 14; i++) *fields[i] = c[10 + i];
  cpu->cycles = get<uint64_t>(c, 32);
  cpu->master = get<uint64_t>(c, 40);
  cpu->master_insn_start = get<uint64_t>(c, 48);
}

Cart *state_cart() { return g_snes ? g_snes->cart : nullptr; }

// Has to agree with what stream_chip_clocks moves, since RtlExecutionStateValid compares whole
// sizes.
size_t execution_state_chip_clocks() {
  // The CX4 and DSP-1 add their last synced clock, 8 bytes each, when present.
  const Cart *cart = state_cart();
  return cart ? (cart->cx4 ? 8 : 0) + (cart->dsp1 ? 8 : 0) : 0;
}

// Saves or loads according to the stream's mode, the CX4's clock before the DSP-1's.
void stream_chip_clocks(SaveLoadStream *stream) {
  if (Cart *cart = state_cart()) {
    cx4_saveload_clock(cart->cx4, stream);
    dsp1_saveload_clock(cart->dsp1, stream);
  }
}

}  // namespace

// Fills kExecutionStateRecordSize bytes at `rec`, which may have any alignment. The caller holds
// the APU lock, because the APU is realized and its schedule read here. Without a machine the
// fields that come from it are stored as 0.
void exec_record_build(uint8_t *rec) {
  // Zero all but the schedule's room, which its copy below fills whole (a
  // rollback save builds this record twice and a load twice more).
  constexpr size_t kSchedEnd = kApuSchedAt + sizeof(ApuPortSchedSnapshot);
  std::memset(rec, 0, kApuSchedAt);
  std::memset(rec + kSchedEnd, 0, kExecutionStateRecordSize - kSchedEnd);
  std::memcpy(rec, "RBRS", 4);
  put(rec, 4, kRecordVersion);
  cpu_put(rec + kCpuAt, g_cpu);
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (apu) apu_realize(apu);
  // Cleared first, so that a byte apu_port_sched_save leaves alone, padding included, goes out as
  // 0 and not as a leftover of the last build or apply.
  std::memset(&s_sched, 0, sizeof s_sched);
  apu_port_sched_save(apu, &s_sched);
  std::memcpy(rec + kApuSchedAt, &s_sched, sizeof s_sched);
  put<uint64_t>(rec, kMasterClockAt, g_snes ? g_snes->master_clock : 0);
  put(rec, kPaceEstimateAt, g_apu_pace_cycles_estimate);
  put(rec, kLastSyncCyclesAt, g_apu_last_sync_cycles);
  put(rec, kLastSyncMasterAt, g_apu_last_sync_master);
  put(rec, kFrameStartAt, g_apu_frame_start_master);
  put(rec, kMainEstimateAt, g_main_cpu_cycles_estimate);
  put(rec, kFrameCounterAt, snes_frame_counter);
  rec[kTimelineValidAt] = g_apu_frame_time_valid ? 1 : 0;
  rec[kCpuStoppedAt] = g_cpu.stopped ? 1 : 0;
  // A bridge state larger than its room is left out and the room stays zero; copying it would run
  // over kMemselAt and what follows.
  if (interp_bridge_rb_state_size() <= kBridgeRoom) interp_bridge_rb_state_save(rec + kBridgeAt);
  rec[kMemselAt] = g_memsel;
  rec[kHdmaenAt] = g_kestrune_last_hdmaen;
  rec[kInterpDrivesAt] = g_interp_apu_driving ? 1 : 0;
  uint64_t phase = 0, charged = 0;
  snes_refresh_state_get(&phase, &charged);
  put(rec, kRefreshPhaseAt, phase);
  put(rec, kRefreshChargedAt, charged);
  rec[kDmaPendingAt] = (g_snes && g_snes->dma) ? dma_hdma_pending_init_get(g_snes->dma) : 0;
  std::memset(&s_residue, 0, sizeof s_residue);
  ppu_rb_residue_get(g_snes ? g_snes->ppu : nullptr, &s_residue);
  std::memcpy(rec + kPpuResidueAt, &s_residue, sizeof s_residue);
  for (int i = 0; i < 4; i++) put(rec, kFrameClockAt + 8 * i, g_apu_frame_clock[i]);
}

// Returns the first reason for a refusal and changes nothing. The caller must own `size` bytes at
// `rec`. Magic, version and size are settled first, since the offsets below mean something only in
// a record of this layout.
const char *exec_record_check(const uint8_t *rec, size_t size) {
  if (std::memcmp(rec, "RBRS", 4) != 0) return "the execution state's magic is not RBRS";
  const uint32_t version = get<uint32_t>(rec, 4);
  if (!((version == kRecordVersion && size == kExecutionStateRecordSize) ||
        (version == kRecordVersionNoFrameClock && size == kExecutionStateRecordV6Size)))
    return "the execution state's version does not match its size";
  const uint8_t *c = rec + kCpuAt;
  if (get<uint64_t>(c, 24) != 0) return "the execution state holds a work-RAM pointer";
  // Byte 12 is ret_kind, the third of the bytes that cpu_put stores from 10.
  if (c[12] != 0 && c[12] != 2 && c[12] != 3) return "the CPU's return kind is not 0, 2 or 3";
  // The nine flags M to Dflag. P at 13 and open_bus at 23 lie just outside the loop because they
  // may hold any byte.
  for (int i = 14; i <= 22; i++)
    if (c[i] > 1) return "a CPU flag byte is not 0 or 1";
  const uint8_t *sched = rec + kApuSchedAt;
  if (sched[16432] > 1) return "the APU schedule's anchor flag is not 0 or 1";
  // The queue's fill is the counter at 16388 less the one at 16384, in wrapping 32-bit arithmetic.
  // Counters that have wrapped still work: 3 less 0xFFFFFFFE is 5. A second counter that is one
  // behind the first gives 0xFFFFFFFF and is refused.
  if (get<uint32_t>(sched, 16388) - get<uint32_t>(sched, 16384) > kApuPortQueueSize)
    return "the APU port queue holds more than it can";
  if (rec[kTimelineValidAt] > 1 || rec[kMemselAt] > 1 || rec[kInterpDrivesAt] > 1 || rec[kCpuStoppedAt] > 1)
    return "a pacing flag is not 0 or 1";
  const uint8_t *r = rec + kPpuResidueAt;
  // Byte offsets into PpuRollbackResidue; moving a field of that struct means changing these and
  // the two tests below.
  static const int kFlagBytes[] = {4, 8, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38};
  for (int at : kFlagBytes)
    if (r[at] > 1) return "a PPU residue flag is not 0 or 1";
  if (r[5] > 3) return "the PPU's VRAM remap is above 3";
  if (r[6] != 1 && r[6] != 32 && r[6] != 128) return "the PPU's VRAM increment is not 1, 32 or 128";
  if (!interp_bridge_rb_state_valid(rec + kBridgeAt, interp_bridge_rb_state_size()))
    return "the bridge's rollback block is not valid";
  return nullptr;
}

// Applies without checking, so `rec` must come from exec_record_build or have passed
// exec_record_check. It takes the APU lock although restore_scope's caller already holds it, so
// the lock has to be one that a thread can take again.
void exec_record_apply(const uint8_t *rec, bool with_frame_clock) {
  RtlApuLock();
  // The pointer belongs to this process and the record holds only zeros in its place, so the live
  // one is kept across the copy.
  uint8_t *wram = g_cpu.wram;
  cpu_get(rec + kCpuAt, &g_cpu);
  g_cpu.wram = wram;
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  // Copied to the staging block first because `rec` can point anywhere in a caller's buffer, with
  // no alignment for the struct.
  std::memcpy(&s_sched, rec + kApuSchedAt, sizeof s_sched);
  apu_port_sched_restore(apu, &s_sched);
  if (g_snes) g_snes->master_clock = get<uint64_t>(rec, kMasterClockAt);
  snes_frame_counter = get<uint32_t>(rec, kFrameCounterAt);
  g_apu_pace_cycles_estimate = get<uint64_t>(rec, kPaceEstimateAt);
  g_main_cpu_cycles_estimate = get<uint64_t>(rec, kMainEstimateAt);
  g_apu_last_sync_cycles = get<uint64_t>(rec, kLastSyncCyclesAt);
  g_apu_last_sync_master = get<uint64_t>(rec, kLastSyncMasterAt);
  g_apu_frame_start_master = get<uint64_t>(rec, kFrameStartAt);
  g_apu_frame_time_valid = rec[kTimelineValidAt] != 0;
  g_cpu.stopped = rec[kCpuStoppedAt] != 0 ? 1 : 0;
  g_memsel = rec[kMemselAt] & 1;
  g_kestrune_last_hdmaen = rec[kHdmaenAt];
  g_interp_apu_driving = rec[kInterpDrivesAt] != 0;
  snes_refresh_state_set(get<uint64_t>(rec, kRefreshPhaseAt), get<uint64_t>(rec, kRefreshChargedAt));
  interp_bridge_rb_state_load(rec + kBridgeAt);
  if (g_snes && g_snes->dma) dma_hdma_pending_init_set(g_snes->dma, rec[kDmaPendingAt]);
  std::memcpy(&s_residue, rec + kPpuResidueAt, sizeof s_residue);
  ppu_rb_residue_set(g_snes ? g_snes->ppu : nullptr, &s_residue);
  // False for a version 6 record: its bytes here are only the zeros RtlLoadExecutionState cleared,
  // and would wipe the live clocks.
  if (with_frame_clock)
    for (int i = 0; i < 4; i++) g_apu_frame_clock[i] = get<uint64_t>(rec, kFrameClockAt + 8 * i);
  RtlApuUnlock();
}

// Adds the two optional bounds to the fixed base and saturates at the largest 64-bit value. The
// first test guards the second: once x is at most all - kRollbackBoundBase, the subtraction of x
// cannot wrap.
uint64_t RtlRollbackSnapshotBound() {
  const GameInfo *g = g_rtl_game_info;
  const uint64_t x = (g && g->rollback_extra_bound) ? g->rollback_extra_bound() : 0;
  const uint64_t y = s_state_extra_bound ? s_state_extra_bound() : 0;
  const uint64_t all = ~uint64_t{0};
  if (x > all - kRollbackBoundBase || y > all - kRollbackBoundBase - x) return all;
  return x + y + kRollbackBoundBase;
}

// Writes the snapshot, the game's payload, the payload's length in 4 bytes and the record, in that
// order, and returns the total, or 0 on failure. With a 1000-byte snapshot and a 50-byte payload,
// the length is at 1050, the record at 1054 and the image is 1054 + 18,608 = 19,662 bytes long.
size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity) {
  if (!buffer || !g_snes) return 0;
  // Raised for this one call and lowered before the result is looked at, so a failed save cannot
  // leave later ones marked as rollback saves.
  s_rollback_save = true;
  const size_t s = RtlSaveSnapshotToMemory(buffer, capacity);
  s_rollback_save = false;
  // s > capacity is tested before the subtraction, which would otherwise wrap to a huge remainder.
  if (s == 0 || s > capacity || capacity - s < kRollbackTrailerSize) return 0;
  const GameInfo *g = g_rtl_game_info;
  size_t payload = 0;
  if (g && g->rollback_save) {
    // The hook is offered only the room in front of the trailer. A game that has the hook must
    // write at least one byte, as 0 fails the whole save; a game without it gets a payload length
    // of 0.
    payload = g->rollback_save(buffer + s, capacity - s - kRollbackTrailerSize);
    if (payload == 0 || payload > capacity - s - kRollbackTrailerSize || payload > 0xFFFFFFFFu) return 0;
  }
  // The cast picks the 4-byte store; a plain size_t would be stored at its own width, over the
  // start of the record.
  put(buffer, s + payload, uint32_t(payload));
  RtlApuLock();
  exec_record_build(buffer + s + payload + 4);
  RtlApuUnlock();
  return s + payload + kRollbackTrailerSize;
}

// Finds the parts from the end of the image, so `size` must be the exact length that the save
// returned. Record, payload length and the game's hook are checked before the machine is touched.
// Then come the snapshot, the payload and the record, the record last so that its values stand
// over whatever the first two left in the same fields.
int RtlRollbackLoadFromMemory(const uint8_t *data, size_t size) {
  if (!data || size <= kRollbackTrailerSize || !g_snes) return snapshot_refuse("no rollback image"), 0;
  const uint8_t *rec = data + size - kExecutionStateRecordSize;
  if (const char *why = exec_record_check(rec, kExecutionStateRecordSize)) return snapshot_refuse(why), 0;
  const uint32_t payload = get<uint32_t>(data, size - kRollbackTrailerSize);
  if (payload > size - kRollbackTrailerSize)
    return snapshot_refuse("the rollback payload's length exceeds the bytes before the trailer"), 0;
  const GameInfo *g = g_rtl_game_info;
  if (payload > 0 && !(g && g->rollback_load))
    return snapshot_refuse("the rollback image carries a game payload this game cannot read"), 0;

  // The game's payload can be checked only by applying it; keep what it
  // would otherwise leave half-loaded.
  bool have_backup = false;
  if (payload > 0) {
    const uint64_t bound = RtlRollbackSnapshotBound();
    // From 2 GiB up, which includes a saturated bound, no copy is kept, and the load goes on
    // without a way back from a refused payload.
    if (bound < (uint64_t{1} << 31)) {
      s_rollback_backup.resize(size_t(bound));
      const size_t n = RtlRollbackSaveToMemory(s_rollback_backup.data(), s_rollback_backup.size());
      // Cut to the length really written, because the trailer is found by counting back from the
      // end. A failed save gives 0 and leaves have_backup false.
      s_rollback_backup.resize(n);
      have_backup = n != 0;
    }
  }

  s_rollback_load = true;
  const int loaded = RtlLoadSnapshotFromMemory(data, size - payload - kRollbackTrailerSize);
  s_rollback_load = false;
  if (!loaded) return 0;
  if (payload > 0 && !g->rollback_load(data + size - payload - kRollbackTrailerSize, payload)) {
    // The kept image goes back in the same order as a normal load: snapshot, payload if it has
    // one, record.
    if (have_backup) {
      const size_t n = s_rollback_backup.size();
      const uint32_t back_payload = get<uint32_t>(s_rollback_backup.data(), n - kRollbackTrailerSize);
      s_rollback_load = true;
      RtlLoadSnapshotFromMemory(s_rollback_backup.data(), n - back_payload - kRollbackTrailerSize);
      s_rollback_load = false;
      if (back_payload) g->rollback_load(s_rollback_backup.data() + n - back_payload - kRollbackTrailerSize, back_payload);
      exec_record_apply(s_rollback_backup.data() + n - kExecutionStateRecordSize, true);
    }
    return snapshot_refuse("the game refused its rollback payload"), 0;
  }
  exec_record_apply(rec, true);
  return 1;
}

// Leaves the execution-state record out of the hash but keeps the snapshot, the payload and its
// length: 19,662 bytes give 1054. An image no longer than the record gives 0.
size_t RtlNetplaySnapshotHashedBytes(size_t size) {
  return size > kExecutionStateRecordSize ? size - kExecutionStateRecordSize : 0;
}

namespace {
// Runs fn with the live output ring replaced by an empty one, so that the
// image does not depend on how far the audio thread has drained it.
template <typename Fn>
auto with_blank_ring(Fn fn) {
  // The lock is held from before the swap until the live ring is back, so no other holder of it
  // meets the blank ring. `fn` may take the lock again, as the rollback save does.
  Dsp *dsp = (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr;
  RtlApuLock();
  dsp_output_ring_save(dsp, &s_ring_aside);
  std::memset(&s_ring_empty, 0, sizeof s_ring_empty);
  dsp_output_ring_restore(dsp, &s_ring_empty);
  auto result = fn();
  // Reached only when `fn` returns normally; an exception would leave the blank ring in place and
  // the lock held.
  dsp_output_ring_restore(dsp, &s_ring_aside);
  RtlApuUnlock();
  return result;
}
}  // namespace

size_t RtlNetplaySnapshotToMemory(uint8_t *buffer, size_t capacity) {
  return with_blank_ring([&] { return RtlRollbackSaveToMemory(buffer, capacity); });
}

int RtlSaveSnapshotRingBlanked(const char *path) {
  return with_blank_ring([&] { return RtlSaveSnapshot(path); });
}

// Length word, record and chip clocks: 18,612 bytes for a plain cartridge, 8 more for each of the
// two chips. The answer therefore depends on the cartridge now loaded.
size_t RtlExecutionStateSize() { return 4 + kExecutionStateRecordSize + execution_state_chip_clocks(); }

// Takes only the current record size, whereas RtlLoadExecutionState also reads version 6. The chip
// clocks count towards the size but their values are not looked at.
bool RtlExecutionStateValid(const uint8_t *data, size_t size) {
  if (!data || size != RtlExecutionStateSize()) return false;
  if (get<uint32_t>(data, 0) != kExecutionStateRecordSize) return false;
  return exec_record_check(data + 4, kExecutionStateRecordSize) == nullptr;
}

bool RtlSaveExecutionState(SaveLoadStream *stream) {
  if (!stream) return false;
  // Static, so the 18,608 bytes stay off the stack; two saves must not run at once.
  static uint8_t record[kExecutionStateRecordSize];
  RtlApuLock();
  exec_record_build(record);
  RtlApuUnlock();
  uint32_t len = kExecutionStateRecordSize;
  sl_value(stream, len);
  sl_bytes(stream, record, sizeof record);
  stream_chip_clocks(stream);
  return !RtlStateStreamFailed(stream);
}

// Reads and checks the record but leaves it waiting for RtlApplyExecutionState. The chip clocks
// are not staged: they go straight to the cartridge's chips, which is why they are read only after
// the record has passed.
bool RtlLoadExecutionState(SaveLoadStream *stream) {
  // Dropped first, so that a load that fails cannot leave an earlier record to be applied.
  s_loaded_execution_valid = false;
  if (!stream) return false;
  uint32_t len = 0;
  sl_value(stream, len);
  if (RtlStateStreamFailed(stream)) return false;
  // The length is held to the two known sizes before it is used to read into the fixed buffer.
  // Failing the stream also stops whatever the caller would read next.
  if (len != kExecutionStateRecordSize && len != kExecutionStateRecordV6Size) {
    RtlStateStreamFail(stream);
    return false;
  }
  std::memset(s_loaded_execution, 0, sizeof s_loaded_execution);
  sl_bytes(stream, s_loaded_execution, len);
  if (RtlStateStreamFailed(stream)) return false;
  if (const char *why = exec_record_check(s_loaded_execution, len)) {
    snapshot_refuse(why);
    return false;
  }
  stream_chip_clocks(stream);
  if (RtlStateStreamFailed(stream)) return false;
  s_loaded_execution_valid = true;
  s_loaded_execution_no_frame_clock = len == kExecutionStateRecordV6Size;
  return true;
}

// Returns 0 when nothing is waiting. A loaded record can be applied once; a second call needs a
// new load.
int RtlApplyExecutionState() {
  if (!s_loaded_execution_valid) return 0;
  exec_record_apply(s_loaded_execution, !s_loaded_execution_no_frame_clock);
  s_loaded_execution_valid = false;
  return 1;
}
