// Mod audio mixer: a small sampler on top of the console's output. Plug-ins
// register signed 16-bit PCM clips (mono or stereo, 8,000-192,000 Hz) and play
// them on up to eight voices with a gain, a pitch and an optional loop; the
// audio output adds the voices into the host's buffer.
#pragma once
#include <cstdint>

constexpr int kModAudioClips = 64;
constexpr int kModAudioVoices = 8;
constexpr uint64_t kModAudioMaxBytes = 16u * 1024 * 1024;
constexpr uint64_t kModAudioMaxSamples = 8388608;

// Clip id 1..64, or 0 when refused.
int snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, int rate, int channels);
void snes_mod_audio_unregister(int clip);

// gain in percent (0..200, 100 unity). play: 1 when a voice started;
// play_voice and play_loop: a voice handle, or 0.
int snes_mod_audio_play(int clip, int gain);
int snes_mod_audio_play_voice(int clip, int gain);
int snes_mod_audio_play_loop(int clip, int gain, uint32_t loop_start, uint32_t loop_end);

// Handles stay valid only while their voice plays the sound they started.
int snes_mod_audio_set_voice_gain(int handle, int gain);
int snes_mod_audio_set_voice_pitch(int handle, int pitch);  // 1,024 = the clip's own speed
void snes_mod_audio_stop_voice(int handle);
int snes_mod_audio_voice_active(int handle);

// Stops every voice and bumps the reset generation (reset, state load).
void snes_mod_audio_stop_all();
uint32_t snes_mod_audio_reset_generation();

// Adds the voices into interleaved output (1 or 2 channels); the caller holds
// the APU lock.
void snes_mod_audio_mix(int16_t *out, int frames, int output_rate, int output_channels);
