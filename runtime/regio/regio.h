// Register I/O of generated code and the bridge: CPU-side registers, APU
// ports with their synchronisation, the APU lock, SPC upload and host
// pointers into the ROM image.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpuState;

// Bit 0 of the last MEMSEL ($420D) write.
extern uint8_t g_memsel;
// Last value written to HDMAEN ($420C).
extern uint8_t g_kestrune_last_hdmaen;

// ---- register paths ----
void WriteReg(uint16_t reg, uint8_t value);
void WriteRegWord(uint16_t reg, uint16_t value);
uint8_t ReadReg(uint16_t reg);
uint8_t ReadRegOpenBus(uint16_t reg, uint8_t open_bus);
uint16_t ReadRegWord(uint16_t reg);
void zazuro_write_internal_reg(uint16_t reg, uint8_t value);
uint8_t zazuro_read_internal_reg(uint16_t reg);

// ---- APU ports and synchronisation ----
void RtlApuWrite(uint16_t reg, uint8_t value);
void rtl_sync_apu_to_cpu_locked();
void rtl_sync_apu_for_access_locked(uint16_t reg);
uint64_t rtl_apu_read_last();
// Quiet reads: while armed, under master-clock pacing, a CPU-port read whose
// cycle lies before the sound unit's next possible port write notes its
// catch-up instead of running it. The value read is the same either way, and
// a noted catch-up leaves the unit as the run would once something looks at
// it. That cycle (apu_outPortsQuietBefore) is taken after each armed read
// that runs the unit and holds until forgotten: the unit's program moves only
// by running, and a CPU port write forgets it anyway. Whoever changes the unit
// any other way (an upload, a load, a hook between runs) forgets it first;
// the run core forgets it at the start and end of every run and before a
// hook. Arming takes nothing with a read observer, a host clock hook, the port
// log or the sync watch in place.
void rtl_apu_quiet_reads_begin();
void rtl_apu_quiet_reads_end();
void rtl_apu_quiet_reads_forget();
bool rtl_apu_quiet_reads_armed();
// How many reads were made while armed (quiet or not), and the master access
// clock of the last.
uint64_t rtl_apu_armed_reads();
uint64_t rtl_apu_armed_read_clock();
// The master access clocks [from, to) at which a read would be quiet now
// (false: none), while nothing else touches the sound unit; and what such a
// read leaves in the unit (its noted catch-up, the observed cycle), for a
// caller that stands in for the read's other effects.
bool rtl_apu_quiet_reads_clock_range(uint64_t *from, uint64_t *to);
void rtl_apu_quiet_read_repeat(uint64_t at);
void rtl_accumulate_apu_catchup();
void rtl_port_log_cpu(uint16_t reg, char letter, uint8_t value);

// Write observers return non-zero to swallow the write; read observers may
// change the byte and stop the list by returning non-zero.
using RtlApuPortObserver = int (*)(uint16_t reg, uint8_t value);
using RtlApuPortReadObserver = int (*)(uint16_t reg, uint8_t *value);
constexpr int kRtlApuObserverMax = 8;
int RtlAddApuPortObserver(RtlApuPortObserver fn);
int RtlRemoveApuPortObserver(RtlApuPortObserver fn);
int RtlAddApuPortReadObserver(RtlApuPortReadObserver fn);
int RtlRemoveApuPortReadObserver(RtlApuPortReadObserver fn);
int rtl_apu_port_observers_filter(uint16_t reg, uint8_t value);
uint8_t rtl_apu_port_observers_read(uint16_t reg, uint8_t value);

// ---- the APU lock (recursive, shared with the audio thread) ----
extern thread_local int g_apu_lock_depth;
extern thread_local bool g_audio_producer_active;
extern thread_local bool g_audio_producer_wait_active;
void RtlApuLock();
void RtlApuUnlock();

// ---- SPC program upload from a pointer in the guest's direct page ----
int RtlUploadSpcImageFromDp(CpuState *cpu);
int RtlUploadSpcImageFromDpLive(CpuState *cpu);
int RtlHandleSpcUpload(CpuState *cpu);
int QelSpcUpload(CpuState *cpu);

// Frame-boundary APU timing counters.
extern uint64_t s_apu_boundary_ns;
extern uint64_t s_apu_boundary_calls;
void rtl_apu_perf_snapshot(uint64_t *out_ns, uint64_t *out_calls);

// ---- host pointers for guest addresses ----
struct LongPtr {
  uint16_t addr;
  uint8_t bank;
};
// Never null: an address outside the image answers the image's start; the
// first such miss of a run raises g_fail.
extern bool g_fail;
uint8_t *RomPtr(uint32_t address24);
uint8_t *SnesRomPtr(uint32_t address24);
uint8_t *IndirPtr_Slow(LongPtr ptr, uint16_t index);
uint8_t *IndirPtrDB(uint8_t dp_offset, uint16_t index);
void MemCpy(void *dst, const void *src, size_t length);
int Unreachable();
