// APU port accesses of the CPU and the catch-up that precedes them: on the
// SPC's frame-based guest clock, or on a mapping of the master clock into
// SPC cycles.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/services/state/host_state.h"
#include "host/services/trace/audio_trace.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/regio/regio.h"
#include "runtime/regio/regio_internal.h"
#include "runtime/audio/audio_output.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu.h"
#include "snes/machine/snes.h"

int g_apu_port_log = -1;
uint64_t s_apu_boundary_ns;
uint64_t s_apu_boundary_calls;

namespace {

constexpr uint64_t kHalfSpcHz = 2 * kSpcClockHz;
constexpr uint32_t kMasterSyncBudget = 4194304;
constexpr uint32_t kGuestSliceBudget = kSpcCyclesPerFrame;
constexpr uint64_t kGuestExtraBudget = 1031488;

uint16_t s_apu_access_adr;
bool s_apu_access_write;
int64_t s_apu_spc_offset;
uint64_t s_apu_sync_target;

// A small registration list: no duplicates, removal keeps the order.
template <typename Fn>
struct ObserverList {
  Fn fns[kRtlApuObserverMax];
  int count = 0;
  int add(Fn fn) {
    if (!fn) return 0;
    for (int i = 0; i < count; i++)
      if (fns[i] == fn) return 1;
    if (count == kRtlApuObserverMax) return 0;
    fns[count++] = fn;
    return 1;
  }
  int remove(Fn fn) {
    for (int i = 0; i < count; i++) {
      if (fns[i] != fn) continue;
      std::copy(fns + i + 1, fns + count, fns + i);
      count--;
      return 1;
    }
    return 0;
  }
};
ObserverList<RtlApuPortObserver> s_write_observers;
ObserverList<RtlApuPortReadObserver> s_read_observers;

// Pacing of the legacy catch-up credit.
double s_touch_scale = -1.0;
bool s_have_wall;
uint64_t s_last_wall_ms;
uint64_t s_ring_counter;
uint64_t s_ring_change_ms;
bool s_ring_seen;

int s_sync_watch_state = -1;
uint64_t s_sync_watch;

inline Apu *machine_apu() { return g_snes ? g_snes->apu : nullptr; }

// The switch registry calls this on reload.
void forget_switches() {
  g_apu_port_log = -1;
  s_touch_scale = -1.0;
  s_sync_watch_state = -1;
}

bool port_log_on() {
  if (g_apu_port_log < 0) {
    switches_on_reload(forget_switches);
    g_apu_port_log = switch_on(SwitchId::PortLog) ? 1 : 0;
  }
  return g_apu_port_log == 1;
}

double touch_scale() {
  if (s_touch_scale < 0) {
    switches_on_reload(forget_switches);
    s_touch_scale = double(switch_int(SwitchId::ApuTouchCycles)) / 256.0;
  }
  return s_touch_scale;
}

// The master clock at which the APU should see the access in progress.
uint64_t access_clock(bool write) {
  int64_t lead = s_apu_lead;
  if (s_apu_access_adr) lead = int32_t(interp_bridge_access_lead(s_apu_access_adr, uint32_t(s_apu_lead)));
  if (write) lead += 4;
  const uint64_t m = g_cpu.master;
  uint64_t at = s_cpu_access_clock ? s_cpu_access_clock(m, uint64_t(lead)) : m + uint64_t(lead);
  if (g_snes && snes_refresh_at_beam() && m + uint64_t(lead) >= snes_next_refresh(g_snes, m - 1)) at += 40;
  return at;
}

// Whether a master-derived cycle is within reach of the unit's counter (as
// it stands once noted catch-ups have run), where resync leaves it.
constexpr int64_t kResyncAhead = 4194304, kResyncBehind = 4096;
bool within_reach(int64_t cycle, int64_t counter) {
  return cycle <= counter + kResyncAhead && cycle + kResyncBehind >= counter;
}

// Keeps master-derived cycles within reach of the SPC's own counter.
int64_t resync(int64_t cycle) {
  const Apu *apu = machine_apu();
  const int64_t counter = apu ? int64_t(apu_notedCounter(apu)) : 0;
  if (!within_reach(cycle, counter)) {
    s_apu_spc_offset += cycle - counter;
    cycle = counter;
  }
  return cycle;
}

uint64_t guest_clock_target() {
  const uint64_t m = g_cpu.master;
  if (g_extended_frame_timing) {
    if (m <= g_apu_frame_clock[0]) return g_apu_frame_clock[1];
    return g_apu_frame_clock[1] + (m - g_apu_frame_clock[0]) * kSpcCyclesPerFrame / kSnesFrameClocks;
  }
  uint64_t into = m >= g_apu_frame_start_master ? m - g_apu_frame_start_master : 0;
  into = std::min<uint64_t>(into, kSnesFrameClocks - 1);
  return uint64_t(snes_frame_counter) * kSpcCyclesPerFrame + into * kSpcCyclesPerFrame / kSnesFrameClocks;
}

bool sync_watch_on() {
  if (s_sync_watch_state < 0) {
    switches_on_reload(forget_switches);
    s_sync_watch_state = switch_set(SwitchId::SyncWatch) ? 1 : 0;
    s_sync_watch = uint64_t(switch_int(SwitchId::SyncWatch));
  }
  return s_sync_watch_state == 1;
}

void sync_watch(Apu *apu) {
  if (!sync_watch_on()) return;
  const uint64_t m = g_cpu.master;
  const uint64_t d = m > s_sync_watch ? m - s_sync_watch : s_sync_watch - m;
  if (d > 200) return;
  std::fprintf(stderr, "[sync] master=%llu portClock=%llu last=%llu out0=%02X pc=%04X\n", (unsigned long long)m,
               (unsigned long long)apu->spcCycle, (unsigned long long)rtl_apu_read_last(), apu->outPorts[0],
               apu->spc ? apu->spc->pc : 0);
}

}  // namespace

uint64_t rtl_master_to_half_spc(uint64_t master) {
  return (master / kMasterClockHz) * kHalfSpcHz + (master % kMasterClockHz) * kHalfSpcHz / kMasterClockHz;
}

void rtl_apu_note_access(uint16_t reg, bool write) {
  s_apu_access_adr = reg;
  s_apu_access_write = write;
}

int64_t rtl_apu_spc_offset() { return s_apu_spc_offset; }
void rtl_apu_set_spc_offset(int64_t offset) { s_apu_spc_offset = offset; }

namespace {
// The SPC cycle of the last access cycle at master clock `at`, before resync.
int64_t cycle_at(uint64_t at) {
  const int64_t half = int64_t(rtl_master_to_half_spc(at));
  return (half - s_apu_kw) / 2 - s_apu_spc_offset;
}

// The same after resync (which compares it with the SPC's counter as it
// stands), for a real sync.
uint64_t read_last_at(uint64_t at) {
  const int64_t cycle = resync(cycle_at(at));
  return cycle > 0 ? uint64_t(cycle) : 0;
}
}  // namespace

uint64_t rtl_apu_read_last() { return read_last_at(access_clock(s_apu_access_write)); }

namespace {
bool s_quiet_armed;
uint64_t s_quiet_before;  // the SPC cycle quiet reads stay below; 0 = none known
uint64_t s_armed_reads;    // reads made while armed, quiet or not
uint64_t s_armed_read_at;  // the access clock of the last of them

// The SPC cycle an access at master clock `at` maps to, unless the mapping
// would move its offset (resync), which only a real sync does.
bool quiet_target_at(const Apu *apu, uint64_t at, uint64_t *target) {
  const int64_t cycle = cycle_at(at);
  if (!within_reach(cycle, int64_t(apu_notedCounter(apu))) || cycle <= 0) return false;
  *target = uint64_t(cycle);
  return true;
}

// Whether a read at `at` is quiet: its cycle lies before the bound, and the
// lead it notes stays within what a flush notes.
bool quiet_at(const Apu *apu, uint64_t at, uint64_t *target) {
  return s_quiet_armed && s_quiet_before && !apu->deferring && quiet_target_at(apu, at, target) &&
         *target < s_quiet_before && apu_notedCounter(apu) - apu->spcCycle < kApuMaxNotedLead;
}

// The read's catch-up, noted: a later target takes in this one.
void note_quiet_read(Apu *apu, uint64_t at, uint64_t target) {
  apu_deferBegin(apu);
  apu_runThroughCycle(apu, target, kMasterSyncBudget);
  apu_deferEnd(apu);
  s_apu_sync_target = target;
  s_armed_read_at = at;
  s_armed_reads++;
}
}  // namespace

void rtl_apu_quiet_reads_begin() {
  s_quiet_armed = rtl_apu_master_clock() && !s_cpu_access_clock && s_read_observers.count == 0 && !port_log_on() &&
                  !sync_watch_on();
}

bool rtl_apu_quiet_reads_armed() { return s_quiet_armed; }

uint64_t rtl_apu_armed_read_clock() { return s_armed_read_at; }

namespace {
// The first master access clock whose cycle is at least `cycle`: the cycle is
// ((half - kw) / 2 - offset), half the clock in half SPC cycles rounded down,
// so it is reached once half reaches 2 * (cycle + offset) + kw.
bool first_clock_of_cycle(int64_t cycle, uint64_t *clock) {
  const int64_t half = 2 * (cycle + s_apu_spc_offset) + s_apu_kw;
  if (half < 0 || half < s_apu_kw) return false;
  const unsigned __int128 m = (unsigned __int128)uint64_t(half) * kMasterClockHz;
  *clock = uint64_t((m + kHalfSpcHz - 1) / kHalfSpcHz);
  return true;
}
}  // namespace

bool rtl_apu_quiet_reads_clock_range(uint64_t *from, uint64_t *to) {
  const Apu *apu = machine_apu();
  if (!apu || !s_quiet_armed || !s_quiet_before || apu->deferring) return false;
  if (apu_notedCounter(apu) - apu->spcCycle >= kApuMaxNotedLead) return false;
  // The cycles quiet_at takes: above 0 and within reach of the counter,
  // below the bound.
  const int64_t counter = int64_t(apu_notedCounter(apu));
  const int64_t low = std::max<int64_t>(1, counter - kResyncBehind);
  int64_t high = counter + kResyncAhead + 1;
  if (s_quiet_before < uint64_t(high)) high = int64_t(s_quiet_before);
  if (high <= low) return false;
  return first_clock_of_cycle(low, from) && first_clock_of_cycle(high, to) && *from < *to;
}

void rtl_apu_quiet_read_repeat(uint64_t at) {
  Apu *apu = machine_apu();
  uint64_t target;
  if (!apu) return;
  RtlApuLock();
  if (quiet_at(apu, at, &target)) {
    note_quiet_read(apu, at, target);
    apu_notePortObserved(apu);
  }
  RtlApuUnlock();
}

uint64_t rtl_apu_armed_reads() { return s_armed_reads; }

void rtl_apu_quiet_reads_end() { s_quiet_armed = false; }
void rtl_apu_quiet_reads_forget() { s_quiet_before = 0; }

void rtl_sync_apu_to_cpu_locked() {
  Apu *apu = machine_apu();
  if (!apu) return;
  // Armed, the access clock is taken once: running the unit moves neither
  // the CPU clock nor the beam, and no host clock hook is in place.
  uint64_t armed_at = 0;
  if (s_quiet_armed && !apu->deferring) {
    armed_at = access_clock(s_apu_access_write);
    uint64_t target;
    if (quiet_at(apu, armed_at, &target)) {
      note_quiet_read(apu, armed_at, target);
      return;
    }
  }
  // Noted catch-ups first, so the clock mappings below see the unit's own
  // counter where they left it (unless this is a catch-up being noted).
  if (!apu->deferring) apu_realize(apu);
  if (rtl_apu_master_clock()) {
    sync_watch(apu);
    // Running the sound unit moves neither the CPU clock nor the beam, so the
    // access clock (a beam walk for the refresh rule) holds for the target
    // after the run too; a host clock hook is asked again.
    const uint64_t at = armed_at ? armed_at : access_clock(s_apu_access_write);
    if (s_quiet_armed) {
      s_armed_read_at = at;
      s_armed_reads++;
    }
    s_apu_sync_target = read_last_at(at);
    if (!apu_runThroughCycle(apu, s_apu_sync_target, kMasterSyncBudget))
      std::fprintf(stderr, "[apu] CPU-port master-clock sync timed out\n");
    s_apu_sync_target = s_cpu_access_clock ? rtl_apu_read_last() : read_last_at(at);
    if (s_quiet_armed && !apu->deferring) s_quiet_before = apu_outPortsQuietBefore(apu);
    return;
  }
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(g_snes);
    return;
  }
  const uint64_t target = guest_clock_target();
  s_apu_sync_target = target;
  const uint64_t before = apu->spcCycle;
  bool reached = apu_runToGuestCycle(apu, target, kGuestSliceBudget);
  uint64_t extra = 0;
  while (!reached && extra < kGuestExtraBudget) {
    RtlApuUnlock();
    RtlApuLock();
    const uint64_t c0 = apu->spcCycle;
    const uint32_t slice = uint32_t(std::min<uint64_t>(kGuestSliceBudget, kGuestExtraBudget - extra));
    reached = apu_runToGuestCycle(apu, target, slice);
    const uint64_t ran = apu->spcCycle - c0;
    extra += ran ? ran : slice;
  }
  audio_trace_on_guest_sync(0, apu->spcCycle - before);
  if (!reached) std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

void rtl_sync_apu_for_access_locked(uint16_t reg) {
  rtl_apu_note_access(reg, false);
  rtl_sync_apu_to_cpu_locked();
  rtl_apu_note_access(0, false);
}

void RtlApuWrite(uint16_t reg, uint8_t value) {
  if (RtlGuestScopeActive()) return;
  if (rtl_apu_port_observers_filter(reg, value)) return;
  Apu *apu = machine_apu();
  if (!apu) return;
  RtlApuLock();
  s_quiet_before = 0;
  // The clock mappings below compare with the unit's own counter.
  apu_realize(apu);
  const uint8_t port = reg & 3;
  if (rtl_apu_master_clock()) {
    audio_trace_on_cpu_port_write(port, value);
    rtl_apu_note_access(reg, true);
    const int64_t half = int64_t(rtl_master_to_half_spc(access_clock(true)));
    int64_t cycle = resync((half + s_apu_kr + 3) / 2 - s_apu_spc_offset);
    rtl_apu_note_access(0, false);
    if (cycle < 0) cycle = 0;
    while (!apu_enqueuePortWriteAt(apu, port, value, uint64_t(cycle))) apu_cycle(apu);
  } else if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(g_snes);
    audio_trace_on_cpu_port_write(port, value);
    apu_writePortNow(apu, port, value);
  } else {
    audio_trace_on_cpu_port_write(port, value);
    const uint64_t target = guest_clock_target();
    while (!apu_schedulePortWrite(apu, port, value, target)) apu_cycle(apu);
  }
  rtl_port_log_cpu(reg, 'W', value);
  RtlApuUnlock();
}

void rtl_apu_read_port_pair(uint16_t reg, uint8_t *lo, uint8_t *hi) {
  Apu *apu = machine_apu();
  RtlApuLock();
  rtl_apu_note_access(reg, false);
  rtl_sync_apu_to_cpu_locked();
  rtl_apu_note_access(0, false);
  apu_notePortObserved(apu);
  *lo = apu->outPorts[reg & 3];
  if (rtl_apu_master_clock()) {
    rtl_apu_note_access(uint16_t(reg + 1), false);
    rtl_sync_apu_to_cpu_locked();
    rtl_apu_note_access(0, false);
  }
  *hi = apu->outPorts[(reg + 1) & 3];
  RtlApuUnlock();
  if (RtlGuestScopeActive()) return;
  *lo = rtl_apu_port_observers_read(reg, *lo);
  *hi = rtl_apu_port_observers_read(uint16_t(reg + 1), *hi);
  rtl_port_log_cpu(reg, 'R', *lo);
  rtl_port_log_cpu(uint16_t(reg + 1), 'R', *hi);
}

void rtl_accumulate_apu_catchup() {
  if (g_interp_apu_driving) return;
  const uint64_t est = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  const uint64_t scaled = uint64_t(double(est) * touch_scale());
  double credit = double(scaled * 2 / 7);
  g_apu_last_sync_master = g_cpu.master;

  const uint64_t now = audio_trace_wall_ms();
  bool alive = true;
  int64_t extra = 0;
  if (!snes_runahead_active()) {
    const uint64_t counter = rtl_dsp_ring_read_counter();
    if (!s_ring_seen || counter != s_ring_counter) {
      s_ring_seen = true;
      s_ring_counter = counter;
      s_ring_change_ms = now;
    }
    alive = now - s_ring_change_ms <= 250;
    if (!alive && s_have_wall) extra = int64_t(std::min<uint64_t>(now - s_last_wall_ms, 32)) * 1024;
  }
  credit += double(extra);
  if (g_snes) g_snes->apu_owed += credit;
  s_last_wall_ms = now;
  s_have_wall = true;
  audio_trace_on_pace(alive ? 1 : 0, extra);
}

void rtl_port_log_cpu(uint16_t reg, char letter, uint8_t value) {
  if (reg < 0x2140 || reg > 0x2143 || !port_log_on()) return;
  const Apu *apu = machine_apu();
  uint64_t spc = 0;
  if (apu) {
    if (rtl_apu_master_clock() || g_apu_frame_time_valid)
      spc = letter == 'W' ? apu->lastStamp : s_apu_sync_target;
    else
      spc = apu->spcCycle;
  }
  std::fprintf(stderr, "[pl] C%c %02X %llu %llu %u\n", letter, value, (unsigned long long)g_cpu.master,
               (unsigned long long)spc, unsigned(reg & 3));
}

int RtlAddApuPortObserver(RtlApuPortObserver fn) { return s_write_observers.add(fn); }
int RtlRemoveApuPortObserver(RtlApuPortObserver fn) { return s_write_observers.remove(fn); }
int RtlAddApuPortReadObserver(RtlApuPortReadObserver fn) { return s_read_observers.add(fn); }
int RtlRemoveApuPortReadObserver(RtlApuPortReadObserver fn) { return s_read_observers.remove(fn); }

int rtl_apu_port_observers_filter(uint16_t reg, uint8_t value) {
  if (RtlGuestScopeActive()) return 1;
  int swallowed = 0;
  for (int i = 0; i < s_write_observers.count; i++)
    if (s_write_observers.fns[i](reg, value)) swallowed = 1;
  return swallowed;
}

uint8_t rtl_apu_port_observers_read(uint16_t reg, uint8_t value) {
  if (RtlGuestScopeActive()) return value;
  for (int i = 0; i < s_read_observers.count; i++)
    if (s_read_observers.fns[i](reg, &value)) break;
  return value;
}

void rtl_apu_perf_snapshot(uint64_t *out_ns, uint64_t *out_calls) {
  if (out_ns) *out_ns = s_apu_boundary_ns;
  if (out_calls) *out_calls = s_apu_boundary_calls;
}
