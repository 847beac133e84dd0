// The audio device's host side: the fill of each device buffer from the
// S-DSP ring through the runtime's resampler, the emulation thread's
// back-pressure, timeline resets, pause and the volume steps. The SDL calls
// (opening the device, pausing it, mixing at a gain) live in sdl_audio.cpp.
#pragma once
#include "host/services/state/host_state.h"
#include <atomic>
#include <cstdint>

// Ring fill above which a silent device starts streaming, at or below which
// a streaming device stops, and at or above which the producer waits.
constexpr uint32_t kAudioPrimeAbove = 2135;
constexpr uint32_t kAudioPrimedFloor = 3;
constexpr uint32_t kAudioProducerCeiling = 4097;
constexpr uint64_t kAudioStallMs = 250;

// Host block: frames rendered at once, stereo 16-bit.
extern int16_t *g_audiobuffer;
extern int g_frames_per_block;
extern int g_audio_channels;
extern int g_audiobuffer_cur, g_audiobuffer_end;  // byte offsets into the block
extern bool g_audio_primed;
// g_sdl_audio_mixer_volume (0..128) lives with the host state.

// Mixes `len` bytes of signed 16-bit samples from `src` into `dst` at gain
// volume / 128 (SDL's mixer in the program; tests may give their own).
using AudioMixFn = void (*)(uint8_t *dst, const uint8_t *src, uint32_t len, int volume);

// Allocates the block for the device rate (frames = rate / 60, rounded) and
// clears the streaming state; false when the block cannot be had.
bool AudioBlockSetup(int rate);
void AudioBlockRelease();
// Fills `n` bytes of the device's buffer (the device callback's body).
void AudioStreamFill(uint8_t *stream, int n, AudioMixFn mix);

// The producer's wait, installed as the runtime's consumer wait.
void HostWaitForAudioProducer();
// Drops the rest of the current block and waits for the ring to refill
// before streaming again; after a jump of emulated time.
void ResetAudioTimeline();
// Volume (0..100) to the mixer's 0..128.
int AudioMixerVolumeFor(int volume);
// Volume += 5 x steps within 0..100, kept for the configuration rewrite.
void HandleVolumeAdjustment(int steps);
