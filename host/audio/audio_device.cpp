/*
 * Feeds the host's audio callback from the DSP's sample ring and holds the emulation thread back
 * when that ring gets too full. AudioStreamFill serves requests of any length from one fixed-size
 * block, which refill_block renews from the ring or with silence. HostWaitForAudioProducer watches
 * the same ring's fill and read counter, and both sides do so under the APU lock. AudioBlockSetup
 * must have made the block first; until then the callback gives silence.
 */
#include "host/audio/audio_device.h"
#include "host/services/ovl/osd.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/config/config.h"
#include "host/crash/host_report.h"
#include "host/services/trace/audio_trace.h"
#include "platform/posix/platform.h"
#include "runtime/audio/audio_output.h"
#include "runtime/regio/regio.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/snes.h"

int16_t *g_audiobuffer;
int g_frames_per_block;
int g_audio_channels = 1;
// Byte offsets into the block, not sample counts; when they are equal the block is used up.
int g_audiobuffer_cur, g_audiobuffer_end;
bool g_audio_primed;

namespace {

std::atomic<int> s_first_callback;
// The producer's memory of a consumer that stopped draining: the ring's read
// counter when the stall was noted. Only the emulation thread uses them.
thread_local bool g_audio_consumer_stalled;
thread_local uint64_t g_audio_stalled_read;

Dsp *machine_dsp() { return (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr; }

uint32_t ring_fill() {
  const Dsp *dsp = machine_dsp();
  return dsp ? dsp_available(dsp) : 0;
}

// One block from the ring, or silence while the ring is still priming.
void refill_block() {
  const uint32_t a = ring_fill();
  // Priming has two thresholds: playback starts only above the upper one, then goes on until a
  // block leaves the ring at or below the floor. This keeps a nearly empty ring from switching
  // between sound and silence on each block.
  if (g_audio_primed || a > kAudioPrimeAbove) {
    g_audio_primed = true;
    RtlRenderAudio(g_audiobuffer, g_frames_per_block, 2 * g_audio_channels);
    if (ring_fill() <= kAudioPrimedFloor) g_audio_primed = false;
  } else {
    std::memset(g_audiobuffer, 0, size_t(g_frames_per_block) * 4);
    audio_trace_on_output_underflow(a, uint32_t(g_frames_per_block));
  }
  g_audiobuffer_cur = 0;
  g_audiobuffer_end = g_frames_per_block * 4;
}

}  // namespace

bool AudioBlockSetup(int rate) {
  AudioBlockRelease();
  // Scales 534 frames at 32040 Hz to the device rate, rounded to nearest: 48000 gives 800 and
  // 44100 gives 735. The product must fit an int, so rates have to stay below about 4 million.
  g_frames_per_block = (rate * 534 + 16020) / 32040;
  if (g_frames_per_block <= 0) return false;
  g_audiobuffer = static_cast<int16_t *>(std::calloc(size_t(g_frames_per_block) * 2, sizeof(int16_t)));
  g_audio_channels = 1;
  g_audiobuffer_cur = g_audiobuffer_end = 0;
  g_audio_primed = false;
  return g_audiobuffer != nullptr;
}

void AudioBlockRelease() {
  std::free(g_audiobuffer);
  g_audiobuffer = nullptr;
  g_audiobuffer_cur = g_audiobuffer_end = 0;
  g_audio_primed = false;
}

void AudioStreamFill(uint8_t *stream, int n, AudioMixFn mix) {
  if (n <= 0 || !stream) return;
  int expected = 0;
  // The exchange succeeds once, so only the first callback leaves a breadcrumb.
  if (s_first_callback.compare_exchange_strong(expected, 1)) host_report_breadcrumb("first audio callback (len=%d)", n);
  if (!g_audiobuffer) {
    std::memset(stream, 0, size_t(n));
    return;
  }
  RtlApuLock();
  int written = 0;
  while (written < n) {
    if (g_audiobuffer_cur >= g_audiobuffer_end) refill_block();
    // A request may span blocks: with 800 frames (3200 bytes) and an empty block, 4096 bytes take
    // 3200, refill, then take 896.
    const int len = std::min(n - written, g_audiobuffer_end - g_audiobuffer_cur);
    const uint8_t *src = reinterpret_cast<const uint8_t *>(g_audiobuffer) + g_audiobuffer_cur;
    const int volume = g_sdl_audio_mixer_volume.load(std::memory_order_relaxed);
    if (volume >= 128 || !mix) {
      std::memcpy(stream + written, src, size_t(len));
    } else {
      // Cleared first so that the mix starts from silence, not from what the stream held.
      std::memset(stream + written, 0, size_t(len));
      mix(stream + written, src, uint32_t(len), volume);
    }
    written += len;
    g_audiobuffer_cur += len;
  }
  RtlApuUnlock();
}

void HostWaitForAudioProducer() {
  if (!g_audio_producer_active || !machine_dsp()) return;
  const uint64_t start = platform_monotonic_ms();
  for (;;) {
    RtlApuLock();
    const uint32_t fill = ring_fill();
    const uint64_t read = rtl_dsp_ring_read_counter();
    RtlApuUnlock();
    if (fill < kAudioProducerCeiling) {
      g_audio_consumer_stalled = false;
      return;
    }
    // A stall already noted with no read since returns at once, so a stopped device does not cost
    // the full timeout on every call.
    if (g_audio_consumer_stalled && read == g_audio_stalled_read) return;
    g_audio_consumer_stalled = false;
    if (platform_monotonic_ms() - start >= kAudioStallMs) {
      g_audio_consumer_stalled = true;
      g_audio_stalled_read = read;
      return;
    }
    // The lock is released before sleeping, which lets the callback drain the ring.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ResetAudioTimeline() {
  RtlApuLock();
  // Drops the rest of the block, so the next callback refills and has to prime again.
  g_audiobuffer_end = g_audiobuffer_cur;
  g_audio_primed = false;
  RtlApuUnlock();
  // Waiting while this lock is held would block the callback that has to drain the ring.
  if (g_apu_lock_depth == 0 && g_audio_producer_active) RtlAudioWaitForConsumer();
  // The callback device keeps no queue of its own beyond the buffer it is
  // playing: nothing else to drop.
}

// Multiplying by 5243 and shifting by 19 divides by about 100, and the 48 rounds: 100 gives 128,
// 50 gives 64, 0 gives 0.
int AudioMixerVolumeFor(int volume) { return ((volume * 128 + 48) * 5243) >> 19; }

void HandleVolumeAdjustment(int steps) {
  const int v = std::clamp(g_config.volume + 5 * steps, 0, 100);
  g_config.volume = v;
  g_config_dirty = true;
  g_sdl_audio_mixer_volume.store(AudioMixerVolumeFor(v));
  snes_osd_note_volume(v);
}
