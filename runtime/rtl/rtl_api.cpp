// Game registration, the machine's life, pads and the APU pacing switches.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/services/hash/hash.h"
#include "host/services/state/host_state.h"
#include "host/services/trace/audio_trace.h"
#include "runtime/audio/audio_output.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/bridge/modules.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/coverage/coverage.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/joypad/joypad.h"
#include "snes/machine/snes.h"
#include "snes/modaudio/mod_audio.h"
#include "snes/msu1/msu1.h"
#include "snes/ppu/ppu.h"

// Borrowed pointers into the current machine, along with the three that follow it except this one,
// which the game registration owns; SnesInit must repoint them before snes_free takes the old
// machine.
const GameInfo *g_rtl_game_info;
Cpu *g_snes_cpu;
Ppu *g_ppu;
Dma *g_dma;
// SnesInit hands this one array to both snes_init and cpu_state_init.
alignas(64) uint8_t g_ram[0x20000];
// g_rom and g_sram point into the current cartridge, so a copy kept across SnesInit dangles.
uint8_t *g_rom;
uint8_t *g_sram;
uint32_t g_sram_size;
uint32_t snes_frame_counter;

int32_t s_apu_master = -1;
int32_t s_apu_lead, s_apu_kr, s_apu_kw;
bool g_apu_frame_time_valid;
uint64_t g_apu_frame_start_master;
uint64_t g_apu_frame_clock[4];
bool g_extended_frame_timing;
uint64_t g_main_cpu_cycles_estimate, g_apu_pace_cycles_estimate;
uint64_t g_apu_last_sync_cycles, g_apu_last_sync_master;
RtlCpuAccessClockFn s_cpu_access_clock;
RtlStateExtraBoundFn s_state_extra_bound;

namespace {
uint64_t s_state_generation;
// Empty until SnesInit hashes a ROM; 32 digest bytes make 64 hex digits plus the terminator.
char s_rom_sha256_hex[65];
bool s_coverage_exit_registered;

// Coverage capture for a newly loaded ROM: the previous capture's manifest
// is written (by the reset) before the identity moves on to this ROM.
void coverage_begin_rom() {
  tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
  tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
  // atexit runs a handler once per registration, so loading a second ROM must not register it
  // again.
  if (!s_coverage_exit_registered) {
    s_coverage_exit_registered = true;
    std::atexit(rtl_write_tier2_coverage_manifest);
  }
  Tier2CoverageReset();
}

void coverage_identify_rom() {
  const ProgramModule *module = snes_program_module_active();
  // With no active module the one found as "main" stands in; if that is missing too, the identity
  // carries the id "main" and empty digests.
  if (!module) module = snes_program_module_find("main");
  tier2_capture_set_identity(s_rom_sha256_hex, module ? module->id : "main", module ? module->program_digest : "",
                             cart_type_name(g_snes->cart->type));
  tier2_capture_set_build_digest(module ? module->build_digest : "");
}
}  // namespace

bool RtlRegisterGame(const GameInfo *info) {
  g_rtl_game_info = info;
  // Cleared on each registration, so a bound hook has to be installed after this call, not before
  // it.
  s_state_extra_bound = nullptr;
  tier2_capture_set_default_enabled(info ? info->coverage_default : 0);
  // The result is msu1_init's alone: on false the game stays registered.
  return msu1_init();
}

const char *rtl_game_title() {
  return (g_rtl_game_info && g_rtl_game_info->title) ? g_rtl_game_info->title : "unknown";
}

const char *rtl_rom_sha256_hex() { return s_rom_sha256_hex; }

void rtl_write_tier2_coverage_manifest() { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }

void snes_beam_probe_for_audio_trace(uint32_t *out_frame, uint16_t *out_line, uint16_t *out_h) {
  *out_frame = g_snes ? snes_frame_counter : 0;
  *out_line = g_snes ? g_snes->v : 0;
  *out_h = g_snes ? g_snes->h : 0;
}

// -1 means there is no sound unit, because 0 is a valid cycle count.
int64_t snes_spc_clock_probe_for_audio_trace() { return (g_snes && g_snes->apu) ? int64_t(g_snes->apu->spcCycle) : -1; }

// Allocates the new machine before touching the old one, so a failed allocation leaves the old one
// in place. A ROM that fails to load also returns null, but by then the new machine has taken over
// and g_rom and g_sram are null. Size 0 builds a machine without a cartridge.
Snes *SnesInit(const uint8_t *rom, size_t size) {
  Snes *fresh = snes_init(g_ram);
  if (!fresh) {
    std::fprintf(stderr, "[snes] cannot allocate the machine\n");
    return nullptr;
  }
  // The audio thread follows g_snes into the S-DSP under the APU lock, so the
  // machine changes hands under it, and the one it replaces dies there too.
  RtlApuLock();
  Snes *old = g_snes;
  g_snes = fresh;
  g_snes_cpu = fresh->cpu;
  g_dma = fresh->dma;
  g_ppu = fresh->ppu;
  // Nothing may keep pointing into the old cartridge.
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
  // Freed only after each global above has moved on, so none of them points at freed memory when
  // the lock opens.
  if (old) snes_free(old);
  RtlApuUnlock();
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_addr_note_direct);
  cpu_state_init(&g_cpu, g_ram);
  // Passes the field's address rather than its value, so the cartridge can read the count as it
  // advances.
  cart_set_master_clock_source(g_snes->cart, &g_cpu.master_insn_start);
  audio_trace_set_beam_probe(snes_beam_probe_for_audio_trace);
  audio_trace_set_spc_clock_probe(snes_spc_clock_probe_for_audio_trace);

  if (size > 0) {
    if (!snes_loadRom(g_snes, rom, size)) return nullptr;
    g_rom = g_snes->cart->rom;
    coverage_begin_rom();
    uint8_t digest[32];
    // The digest covers the cartridge's rom and rom_length, not the caller's arguments.
    sha256_compute(g_rom, g_snes->cart->rom_length, digest);
    // Each pass writes two digits and a terminator that the next pass overwrites; the last starts
    // at index 62 and ends at 64, the array's final byte.
    for (int i = 0; i < 32; i++) std::snprintf(s_rom_sha256_hex + 2 * i, 3, "%02x", digest[i]);
    coverage_identify_rom();
    // The game's hook runs before the machine reset, and g_sram is still null here because it is
    // set at the end of this function.
    if (g_rtl_game_info && g_rtl_game_info->initialize) g_rtl_game_info->initialize();
    snes_reset(g_snes, true);
    rtl_reset_host_pacing();
    g_snes->master_clock = g_cpu.master;
    // Has to follow snes_reset, so that these register values are the ones left standing.
    SnesEnterNativeMode();
  } else {
    cart_load(g_snes->cart, kCartNone, nullptr, 0, 2048);
    if (g_rtl_game_info && g_rtl_game_info->initialize) g_rtl_game_info->initialize();
    ppu_reset(g_ppu);
    dma_reset(g_dma);
  }
  g_sram = g_snes->cart->sram;
  g_sram_size = g_snes->cart->sram_size;
  return g_snes;
}

// Sets native mode with 16-bit accumulator and index registers, the stack at 0x01FF, IRQs masked
// and decimal mode off. Only g_snes_cpu changes; g_cpu is left as it is.
void SnesEnterNativeMode() {
  if (!g_snes_cpu) return;
  g_snes_cpu->e = 0;
  g_snes_cpu->sp = 0x01FF;
  g_snes_cpu->dp = 0;
  g_snes_cpu->i = 1;
  g_snes_cpu->d = 0;
  g_snes_cpu->mf = 0;
  g_snes_cpu->xf = 0;
}

void RtlReset(int flags) {
  // A new generation tells holders of older state that the timeline broke; the DSP capture primes
  // itself again when it sees the number change.
  s_state_generation++;
  g_cpu.stopped = 0;  // the reset line is the one way out of STP
  rtl_reset_host_pacing();
  if (g_snes) {
    // The audio thread reads the sound unit's output ring under the APU
    // lock, and the reset clears it.
    RtlApuLock();
    snes_reset(g_snes, true);
    RtlApuUnlock();
    g_snes->master_clock = g_cpu.master;
  }
  SnesEnterNativeMode();
  if (g_ppu) ppu_reset(g_ppu);
  // Bit 0 of flags keeps the battery RAM: flags 0 zeroes it, flags 1 leaves it.
  if (!(flags & 1) && g_sram && g_sram_size) std::memset(g_sram, 0, g_sram_size);
  RtlApuLock();
  rtl_audio_output_reset();
  if (g_spc_player && g_spc_player->reset) g_spc_player->reset(g_spc_player);
  RtlApuUnlock();
  // A generic frame driver must boot again through the reset vector.
  if (g_rtl_game_info && g_rtl_game_info->driver_reset) g_rtl_game_info->driver_reset();
  if (g_rtl_game_info && g_rtl_game_info->hardware_reset) g_rtl_game_info->hardware_reset();
}

// The clock marks restart at g_cpu.master rather than zero, because that counter is not reset
// here. A zero frame counter also keeps WatchdogCheck from timing anything until the first frame
// has finished.
void rtl_reset_host_pacing() {
  snes_frame_counter = 0;
  g_apu_frame_time_valid = false;
  for (auto &v : g_apu_frame_clock) v = 0;
  g_apu_frame_start_master = g_cpu.master;
  g_apu_last_sync_master = g_cpu.master;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  snes_mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master);
}

// g_cpu.master is the leading count: it advances first, then the machine is brought to the new
// total.
void rtl_snes_charge_master_cycles(Snes *snes, uint64_t clocks) {
  g_cpu.master += clocks;
  snes_sync_master_clock(snes, g_cpu.master);
}

uint64_t RtlStateGeneration() { return s_state_generation; }
void RtlBumpStateGeneration() { s_state_generation++; }

uint32_t RtlCleanPadBits(uint32_t bits) {
  // Pad bit order from bit 0: B Y Select Start Up Down Left Right A X L R.
  constexpr uint32_t kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7;
  // Up+Down+Left is 0x70: the vertical pair clears and 0x40, Left alone, remains. Bits outside the
  // two pairs pass through, so callers mask to 12 bits themselves.
  if ((bits & (kUp | kDown)) == (kUp | kDown)) bits &= ~(kUp | kDown);
  if ((bits & (kLeft | kRight)) == (kLeft | kRight)) bits &= ~(kLeft | kRight);
  return bits;
}

void RtlSetPadState(int seat, uint32_t bits) {
  bits = RtlCleanPadBits(bits) & 0xFFF;
  joypad_set_pad(seat, bits);
  // Only the first two seats have an input word in the machine. RtlRunFrame writes both again from
  // its own input, so a value set here for them lasts until the next frame's pads are applied.
  if (g_snes) {
    if (seat == 0) g_snes->pad1_input = uint16_t(bits);
    else if (seat == 1) g_snes->pad2_input = uint16_t(bits);
  }
}

uint32_t RtlGetPadState(int seat) { return joypad_get_pad(seat); }
void RtlSetPadConnected(int seat, bool flag) { joypad_set_connected(seat, flag); }
bool RtlGetPadConnected(int seat) { return joypad_get_connected(seat); }
void RtlSetMultitap(int port, bool flag) { joypad_set_multitap(port, flag); }
bool RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount() { return joypad_player_count(); }

static void read_apu_switches() {
  s_apu_master = switch_on(SwitchId::ApuMasterClock) ? 1 : 0;
  // The lead is replaced only when its switch is set, so an earlier value survives; the other two
  // are always taken from the switches.
  if (switch_set(SwitchId::ApuLead)) s_apu_lead = int32_t(switch_int(SwitchId::ApuLead));
  s_apu_kr = int32_t(switch_int(SwitchId::ApuKr));
  s_apu_kw = int32_t(switch_int(SwitchId::ApuKw));
}

bool rtl_apu_master_clock() {
  if (s_apu_master < 0) read_apu_switches();
  return s_apu_master == 1;
}

void RtlApuUseMasterClock(bool enabled, int32_t lead) {
  // The switches must be read before s_apu_master is set: once it is no longer negative the lazy
  // read never happens, and s_apu_kr and s_apu_kw would miss their values.
  if (s_apu_master < 0) read_apu_switches();
  s_apu_master = enabled ? 1 : 0;
  // A lead given by switch beats the caller's, whereas the clock choice above overrides its
  // switch.
  if (!switch_set(SwitchId::ApuLead)) s_apu_lead = lead;
}

uint64_t rtl_cpu_master_now() { return g_cpu.master; }
void RtlSetCpuAccessClockHook(RtlCpuAccessClockFn hook) { s_cpu_access_clock = hook; }
void RtlEnableExtendedFrameTiming() { g_extended_frame_timing = true; }
bool rtl_apu_extended_frame_timing() { return g_extended_frame_timing; }
bool rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid; }

// Length of the last frame in units of 17,088 SPC cycles: 34,176 cycles give 2.0. The boundary
// sync never records less than one unit, and the zero left by a pacing reset gives 1.0.
double RtlLastFramePeriods() {
  if (g_extended_frame_timing && g_apu_frame_clock[3] != 0)
    return double(g_apu_frame_clock[3]) / double(kSpcCyclesPerFrame);
  return 1.0;
}

// Either pointer may be null when the caller wants only the other value.
void rtl_apu_snapshot_pacing(uint64_t *out_start, bool *out_valid) {
  if (out_start) *out_start = g_apu_frame_start_master;
  if (out_valid) *out_valid = g_apu_frame_time_valid;
}

// Restores just the start mark and its valid flag; g_apu_frame_clock keeps its current values.
void rtl_apu_restore_pacing(uint64_t start, bool valid) {
  g_apu_frame_start_master = start;
  g_apu_frame_time_valid = valid;
}

void RtlNetplayAudioReset() {}
