// One emulated frame: input, the game's frame hook under the watchdog, the
// frame-boundary APU sync and the per-frame upkeep, in that order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/services/state/host_state.h"
#include "host/services/trace/audio_trace.h"
#include "modruntime/mod_plugins_c.h"
#include "platform/posix/platform.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/mem_trace.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/joypad/joypad.h"
#include "snes/machine/snes.h"

namespace {
thread_local bool s_guest_main_thread;
bool g_rtl_speculative_frame;
bool s_multitap_read;

struct FpsHeartbeat {
  time_t second = 0;
  int frames = 0;
} s_fps;

// SNES_MULTITAP values and the ports they switch on; -1 leaves a port alone.
void apply_multitap_switch() {
  const char *v = switch_text(SwitchId::SnesMultitap);
  if (!v) return;
  struct Choice {
    const char *names[2];
    int port1, port2;
  };
  static const Choice kChoices[] = {
      {{"off", "none"}, 0, 0}, {{"0", nullptr}, 0, 0},     {{"port1", "1"}, 1, 0},
      {{"port2", "2"}, 0, 1},  {{"both", "8"}, 1, 1},
  };
  for (const Choice &c : kChoices) {
    for (const char *name : c.names) {
      if (name && std::strcmp(v, name) == 0) {
        joypad_set_multitap(0, c.port1 != 0);
        joypad_set_multitap(1, c.port2 != 0);
        std::fprintf(stderr, "kestrune: multitap port1=%d port2=%d (%d seats)\n", c.port1, c.port2,
                     joypad_player_count());
        return;
      }
    }
  }
  std::fprintf(stderr,
               "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n", v);
}

bool phase_timing_enabled() {
  return switch_on(SwitchId::PhaseMs);
}

// Brings the APU to the frame boundary. Guest-clock mode runs in slices and
// lets go of the lock between them so the audio thread is not starved.
void frame_boundary_apu_sync() {
  if (!g_snes || !g_snes->apu) return;
  uint64_t t0 = phase_timing_enabled() ? platform_monotonic_ns() : 0;
  RtlApuLock();
  if (g_extended_frame_timing) {
    uint64_t now = g_cpu.master;
    uint64_t elapsed = now >= g_apu_frame_clock[0] ? now - g_apu_frame_clock[0] : 0;
    uint64_t length = elapsed * kSpcCyclesPerFrame / kSnesFrameClocks;
    if (length < kSpcCyclesPerFrame) length = kSpcCyclesPerFrame;
    g_apu_frame_clock[2] = g_apu_frame_clock[1] + length;
    g_apu_frame_clock[3] = length;
  }
  Apu *apu = g_snes->apu;
  if (rtl_apu_master_clock()) {
    if (!apu_runThroughCycle(apu, rtl_apu_read_last(), 16777216))
      std::fprintf(stderr, "[apu] frame-boundary master-clock sync timed out\n");
  } else {
    uint64_t target = g_extended_frame_timing ? g_apu_frame_clock[2] : uint64_t(snes_frame_counter) * kSpcCyclesPerFrame;
    audio_trace_set_producer(1);
    uint64_t before = apu->spcCycle;
    bool reached = apu_runToGuestCycle(apu, target, kSpcCyclesPerFrame);
    uint64_t extra = 0;
    while (!reached && extra < 1031488) {
      RtlApuUnlock();
      RtlApuLock();
      uint64_t c0 = apu->spcCycle;
      reached = apu_runToGuestCycle(apu, target, kSpcCyclesPerFrame);
      uint64_t ran = apu->spcCycle - c0;
      extra += ran ? ran : kSpcCyclesPerFrame;
    }
    audio_trace_on_guest_sync(0, apu->spcCycle - before);
    audio_trace_set_producer(0);
    if (!reached) std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  }
  RtlApuUnlock();
  if (t0) {
    s_apu_boundary_ns += platform_monotonic_ns() - t0;
    s_apu_boundary_calls++;
  }
}

// DSP capture (KESTRUNE_DSPOUT): every frame the S-DSP produced, as raw
// little-endian 16-bit stereo, taken from the audio trace's PCM history at
// each frame's end. A capture that cannot be exact ends the process.
struct DspCapture {
  bool primed = false;
  uint64_t generation = 0;  // state generation when primed
  uint64_t count = 0;       // the trace's produced frames written so far
  FILE *file = nullptr;
} s_dsp_capture;

constexpr uint64_t kDspCaptureMaxFrames = 65536;
constexpr size_t kDspCaptureChunk = 512;

const char *dsp_capture_path() {
  return switch_text(SwitchId::DspOut);
}

bool machine_has_dsp() { return g_snes && g_snes->apu && g_snes->apu->dsp; }

uint64_t trace_frames_produced() {
  AudioTraceStats stats;
  audio_trace_get_stats(&stats);
  return stats.frames_produced;
}

[[noreturn]] void dsp_capture_fail(const char *line) {
  std::fputs(line, stderr);
  std::exit(1);
}

void dsp_capture_prime() {
  DspCapture &c = s_dsp_capture;
  if (c.primed && c.generation == RtlStateGeneration()) return;
  c.count = trace_frames_produced();
  c.generation = RtlStateGeneration();
  c.primed = true;
}

void dsp_capture_write(const char *path) {
  DspCapture &c = s_dsp_capture;
  if (!c.file) {
    c.file = std::fopen(path, "wb");
    if (!c.file) dsp_capture_fail("[dsp_capture] cannot open requested output\n");
  }
  const uint64_t end = trace_frames_produced();
  if (!c.primed || c.generation != RtlStateGeneration() || end < c.count || end - c.count > kDspCaptureMaxFrames)
    dsp_capture_fail("[dsp_capture] invalid epoch or overwritten sample span\n");
  int16_t frames[kDspCaptureChunk * 2];
  uint8_t bytes[kDspCaptureChunk * 4];
  while (c.count < end) {
    const size_t n = size_t(std::min<uint64_t>(kDspCaptureChunk, end - c.count));
    if (audio_trace_copy_pcm(c.count, n, frames, nullptr, nullptr) != n)
      dsp_capture_fail("[dsp_capture] unavailable or overwritten sample span\n");
    for (size_t i = 0; i < 2 * n; i++) {
      bytes[2 * i] = uint8_t(uint16_t(frames[i]));
      bytes[2 * i + 1] = uint8_t(uint16_t(frames[i]) >> 8);
    }
    if (std::fwrite(bytes, 4, n, c.file) != n) dsp_capture_fail("[dsp_capture] sample write failed\n");
    c.count += n;
  }
  if (std::fflush(c.file) != 0) dsp_capture_fail("[dsp_capture] sample flush failed\n");
}

void fps_heartbeat() {
  if (!switch_on(SwitchId::Fps)) return;
  time_t now = std::time(nullptr);
  s_fps.frames++;
  if (now != s_fps.second) {
    if (s_fps.second) std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", s_fps.frames, int(snes_frame_counter));
    s_fps.second = now;
    s_fps.frames = 0;
  }
}
}  // namespace

bool RtlIsGuestMainThread() { return s_guest_main_thread; }

int RtlRunFrame(uint32_t input) {
  s_guest_main_thread = true;
  const GameInfo *game = g_rtl_game_info;
  if (game && game->pre_frame && !game->pre_frame(&input)) return 0;

  const char *dsp_capture = g_rtl_speculative_frame ? nullptr : dsp_capture_path();
  if (dsp_capture && machine_has_dsp()) dsp_capture_prime();

  uint32_t pad1 = RtlCleanPadBits(input & 0xFFF);
  uint32_t pad2 = RtlCleanPadBits((input >> 12) & 0xFFF);
  input = (input & ~0xFFFFFFu) | pad1 | (pad2 << 12);

  if (!s_multitap_read) {
    s_multitap_read = true;
    apply_multitap_switch();
  }

  input = snes_mod_filter_inputs_c(input);
  pad1 = input & 0xFFF;
  pad2 = (input >> 12) & 0xFFF;
  if (g_snes) {
    g_snes->pad1_input = uint16_t(pad1);
    g_snes->pad2_input = uint16_t(pad2);
  }
  joypad_set_pad(0, pad1);
  joypad_set_pad(1, pad2);

  g_apu_frame_start_master = g_cpu.master;
  g_apu_frame_time_valid = true;
  g_apu_frame_clock[0] = g_cpu.master;
  g_apu_frame_clock[1] = g_apu_frame_clock[2];

  WatchdogFrameStart();
  // A tripped watchdog unwinds the guest back here by flag; the upkeep below
  // runs either way.
  if (game && game->run_frame) game->run_frame();

  if (g_framedump_callback) g_framedump_callback(snes_frame_counter, g_ram);
  ppudma_frame_snapshot(snes_frame_counter);
  rtl_memory_traces_frame();

  snes_frame_counter++;
  Tier2CoverageTick();

  if (!g_rtl_speculative_frame) {
    // The boundary sync runs the catch-ups the frame's flushes only noted
    // first, as every run of the sound unit does.
    frame_boundary_apu_sync();
    if (dsp_capture && machine_has_dsp()) dsp_capture_write(dsp_capture);
    snes_mod_runtime_frame_tick_c();
  } else if (g_snes && g_snes->apu && apu_hasDeferred(g_snes->apu)) {
    // A speculative frame has no boundary sync: its noted catch-ups run
    // here, so between frames the sound unit stands where they put it.
    RtlApuLock();
    apu_realize(g_snes->apu);
    RtlApuUnlock();
  }
  fps_heartbeat();
  if (game && game->post_frame) game->post_frame();
  return 0;
}

void RtlSetSpeculativeFrame(bool flag) {
  // The S-DSP computes speculative frames without putting them in the ring; the
  // flag changes under the APU lock because the audio thread reads it.
  if (g_snes && g_snes->apu) {
    RtlApuLock();
    g_rtl_speculative_frame = flag;
    dsp_set_output_suppressed(g_snes->apu->dsp, flag);
    RtlApuUnlock();
  } else {
    g_rtl_speculative_frame = flag;
  }
}

bool RtlSpeculativeFrame() { return g_rtl_speculative_frame; }

void cpu_push_interrupt_frame_at(uint32_t pc24) {
  cpu_mirrors_to_p(&g_cpu);
  auto push = [](uint8_t byte) {
    cpu_write8(&g_cpu, 0, g_cpu.S, byte);
    // The emulation-mode stack never leaves page 1.
    g_cpu.S = g_cpu.E ? uint16_t(0x0100 | ((g_cpu.S - 1) & 0xFF)) : uint16_t(g_cpu.S - 1);
  };
  // In emulation mode the 65816 pushes no program bank byte.
  if (!g_cpu.E) push(uint8_t(pc24 >> 16));
  push(uint8_t(pc24 >> 8));
  push(uint8_t(pc24));
  // Emulation mode has no X flag to push: bit 4 is B, clear for NMI and IRQ.
  push(g_cpu.E ? uint8_t(g_cpu.P & ~0x10) : g_cpu.P);
  g_cpu.I = 1;
  g_cpu.Dflag = 0;
  g_cpu.P = uint8_t((g_cpu.P | 0x04) & ~0x08);
}
