// Audio output: the host's audio thread pulls the S-DSP's 32,040 Hz output
// ring through RtlRenderAudio, resampled to the device rate with a small rate
// trim that keeps the ring near its target fill, short fades over underflows,
// then the MSU-1 and mod-audio mixes. The producer side is here too: the wait
// that keeps the emulation thread from running far ahead of the consumer, and
// the ring cursor that run-ahead rewinds.
#pragma once
#include <cstdint>

// Ring frames per second, and the fill the rate trim steers toward; streaming
// starts once that many frames wait.
constexpr double kAudioSourceRate = 32040.0;
constexpr uint32_t kAudioTargetFill = 2136;
constexpr uint32_t kAudioFadeFrames = 64;
constexpr uint32_t kAudioRecoveryFrames = 128;

// Fills `frames` interleaved stereo frames (left at 2i, right at 2i + 1);
// `channels` goes on to the mod-audio mix. Takes the APU lock for the call.
void RtlRenderAudio(int16_t *buffer, int frames, int channels);

// Device rate: accepted from 8,000 to 192,000 Hz, otherwise ignored.
void RtlSetAudioOutputRate(int rate);
double RtlAudioOutputRate();

// The host's wait for the consumer, run at the producer's outermost unlock
// and from the host's modal loops.
using RtlAudioProducerWaitFn = void (*)();
void RtlAudioSetProducerWait(RtlAudioProducerWaitFn hook);
void RtlAudioWaitForConsumer();

// Fast-forward transitions; leaving it trims the ring for a while with a
// cross-fade over each cut.
void RtlAudioSetFastForward(bool on);

// Run-ahead: the ring's write counter before speculative frames, and the
// rewind to it after the rollback (0 / nothing without a machine).
uint32_t RtlAudioProducerCursor();
void RtlAudioRewindProducer(uint32_t cursor);

// Back to the initial output state (stopped, silent held sample, full
// fade-out count); the runtime's console reset calls it.
void rtl_audio_output_reset();

// Read counter of the machine's output ring (0 without one); the caller holds
// the APU lock.
uint64_t rtl_dsp_ring_read_counter();

// Output state, guarded by the APU lock.
extern int16_t g_audio_last_output_l, g_audio_last_output_r;
extern bool g_audio_fast_forward;
extern uint32_t g_audio_recovery_frames;
extern uint32_t g_audio_recovery_remaining;
extern int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;

// Inspection of the resampler's private state, for diagnostics and tests.
struct RtlAudioRenderState {
  double outputRate;
  double phase;
  double occupancyEma;
  bool priming;
  bool starved;
  uint32_t fadePos;
  uint32_t fadeOut;
  int16_t holdL, holdR;
};
RtlAudioRenderState rtl_audio_render_state();
