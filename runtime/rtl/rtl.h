// The runtime's front door: game registration, the machine's life, pads,
// frame execution and the APU pacing switches.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/game_info.h"

struct Snes;
struct Cpu;
struct Ppu;
struct Dma;

// Runtime singletons.
extern const GameInfo *g_rtl_game_info;
extern Cpu *g_snes_cpu;
extern Ppu *g_ppu;
extern Dma *g_dma;
extern uint8_t g_ram[0x20000];
extern uint8_t *g_rom;
extern uint8_t *g_sram;
extern uint32_t g_sram_size;
extern uint32_t snes_frame_counter;

// Registration and machine life.
bool RtlRegisterGame(const GameInfo *info);
const char *rtl_game_title();
// Coverage capture's checkpoint: the default manifest under the game title.
void rtl_write_tier2_coverage_manifest();
Snes *SnesInit(const uint8_t *rom, size_t size);
void SnesEnterNativeMode();
void RtlReset(int flags);
void rtl_reset_host_pacing();
void rtl_snes_charge_master_cycles(Snes *snes, uint64_t clocks);
uint64_t RtlStateGeneration();
void RtlBumpStateGeneration();  // an applied snapshot load starts a new timeline

// Pads (seat index 0-based). Up+Down and Left+Right held together clear both.
uint32_t RtlCleanPadBits(uint32_t bits12);
void RtlSetPadState(int seat, uint32_t bits);
uint32_t RtlGetPadState(int seat);
void RtlSetPadConnected(int seat, bool flag);
bool RtlGetPadConnected(int seat);
void RtlSetMultitap(int port, bool flag);
bool RtlGetMultitap(int port);
int RtlPlayerCount();

// APU pacing.
extern int32_t s_apu_master;  // -1 unread, 0 guest clock, 1 master clock
extern int32_t s_apu_lead, s_apu_kr, s_apu_kw;
extern bool g_apu_frame_time_valid;
extern uint64_t g_apu_frame_start_master;
// start master, start SPC target, end SPC target, last frame's SPC length
extern uint64_t g_apu_frame_clock[4];
extern bool g_extended_frame_timing;
extern uint64_t g_main_cpu_cycles_estimate, g_apu_pace_cycles_estimate;
extern uint64_t g_apu_last_sync_cycles, g_apu_last_sync_master;
using RtlCpuAccessClockFn = uint64_t (*)(uint64_t master, uint64_t lead);
extern RtlCpuAccessClockFn s_cpu_access_clock;
using RtlStateExtraBoundFn = uint64_t (*)();
extern RtlStateExtraBoundFn s_state_extra_bound;

bool rtl_apu_master_clock();
void RtlApuUseMasterClock(bool enabled, int32_t lead);
uint64_t rtl_cpu_master_now();
void RtlSetCpuAccessClockHook(RtlCpuAccessClockFn hook);
void RtlEnableExtendedFrameTiming();
bool rtl_apu_extended_frame_timing();
bool rtl_apu_frame_timeline_active();
double RtlLastFramePeriods();
void rtl_apu_snapshot_pacing(uint64_t *out_start, bool *out_valid);
void rtl_apu_restore_pacing(uint64_t start, bool valid);
void RtlNetplayAudioReset();

// The APU's two clock mappings. Master-clock pacing maps the master clock
// (21,477,270 Hz) onto the SPC's (1,025,280 Hz). Guest-clock pacing, and the
// bridge's catch-up that serves it, gives every frame of kSnesFrameClocks a
// sixtieth of the SPC's second instead: 17,088 SPC cycles, so that there
// 21,442,080 master clocks (60 frames) make 1,025,280 SPC cycles.
constexpr uint64_t kMasterClockHz = 21477270;
constexpr uint64_t kSpcClockHz = 1025280;
constexpr uint64_t kSpcCyclesPerFrame = kSpcClockHz / 60;

// Frame execution.
int RtlRunFrame(uint32_t input);
void RtlSetSpeculativeFrame(bool flag);
bool RtlSpeculativeFrame();
bool RtlIsGuestMainThread();
void cpu_push_interrupt_frame_at(uint32_t pc24);
