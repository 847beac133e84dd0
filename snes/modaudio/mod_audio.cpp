// Mod audio mixer: clip registry, voice allocation and the mix.
#include "snes/modaudio/mod_audio.h"

#include <cstdlib>
#include <cstring>

#include "runtime/regio/regio.h"

namespace {

// Holds copies of registered PCM clips and adds the voices playing them to an output buffer. A
// clip id is its table index plus one, and a voice names its clip by that id, with 0 marking it
// idle. Starting a sound picks a voice, stamps it with a new generation and returns a handle that
// later gain, pitch and stop calls must match. Those calls take the APU lock themselves, while the
// mix relies on its caller holding it, so clips and voices do not change during a mix.
struct ModClip {
  int16_t *data;  // owned; interleaved when stereo; null = free slot
  uint32_t frames;
  uint32_t rate;
  uint32_t channels;
};

struct ModVoice {
  uint32_t clip;      // 0 = idle
  // The high 32 bits are the frame index and the low 32 the fraction towards the next frame.
  uint64_t position;  // 32.32 clip frames
  int32_t gain;
  int32_t pitch;
  uint32_t loop;
  uint32_t loopStart, loopEnd;
  uint32_t generation;
};

ModClip s_clips[kModAudioClips];
// Sum of the sample bytes of all held clips: registering adds to it and unregistering takes the
// same amount off, which keeps the byte limit exact.
uint64_t s_clip_bytes;
ModVoice s_voices[kModAudioVoices];
uint32_t s_voice_generation;
uint32_t s_replace_cursor;
uint32_t s_reset_generation;

// Keeps bits 4 to 30: the low four carry the slot number, and a clear bit 31 keeps the handle a
// positive int.
constexpr uint32_t kHandleGenerationMask = 0x7FFFFFF0u;

struct ApuLockScope {
  ApuLockScope() { RtlApuLock(); }
  ~ApuLockScope() { RtlApuUnlock(); }
};

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

const ModClip *clip_of(uint32_t id) {
  if (id < 1 || id > uint32_t(kModAudioClips) || !s_clips[id - 1].data) return nullptr;
  return &s_clips[id - 1];
}

// Slot 2 with generation 5 gives 5 << 4 | 3 = 83. The slot is stored plus one, so a handle is
// never 0, the value for failure.
int handle_of(int slot) { return int(((s_voices[slot].generation << 4) & kHandleGenerationMask) | uint32_t(slot + 1)); }

ModVoice *voice_of(int handle) {
  const uint32_t h = uint32_t(handle);
  const uint32_t slot = h & 15;
  if (slot < 1 || slot > uint32_t(kModAudioVoices)) return nullptr;
  ModVoice *v = &s_voices[slot - 1];
  // An old handle fails here once its voice is idle or its slot has been given to a newer sound
  // with another generation.
  if (v->clip == 0 || ((v->generation << 4) & kHandleGenerationMask) != (h & kHandleGenerationMask)) return nullptr;
  return v;
}

// Prefers an idle voice, then takes over the first one-shot found from the replace cursor on, and
// a looping voice only when all of them loop. The cursor moves past the chosen voice, so repeated
// takeovers go round the slots instead of hitting the same one.
int choose_voice() {
  for (int i = 0; i < kModAudioVoices; i++)
    if (s_voices[i].clip == 0) return i;
  for (int k = 0; k < kModAudioVoices; k++) {
    const int i = int((s_replace_cursor + k) % kModAudioVoices);
    if (!s_voices[i].loop) {
      s_replace_cursor = uint32_t((i + 1) % kModAudioVoices);
      return i;
    }
  }
  const int i = int(s_replace_cursor);
  s_replace_cursor = (s_replace_cursor + 1) % kModAudioVoices;
  return i;
}

int start_voice(int clip, int gain, bool loop, uint32_t loop_start, uint32_t loop_end) {
  ApuLockScope lock;
  const ModClip *c = clip_of(uint32_t(clip));
  if (!c) return 0;
  uint32_t start = 0, end = 0;
  if (loop) {
    // An end of 0 or past the clip means the clip's end, and a start at or past the end becomes 0.
    // With 1,000 frames, a loop of 1200 to 5000 becomes 0 to 1000.
    end = (loop_end != 0 && loop_end < c->frames) ? loop_end : c->frames;
    start = loop_start < end ? loop_start : 0;
    // Refused before a voice is chosen, so a bad loop does not cut off a playing sound.
    if (end - start < 2) return 0;
  }
  const int slot = choose_voice();
  ModVoice *v = &s_voices[slot];
  v->clip = uint32_t(clip);
  v->position = 0;
  v->gain = clamp_int(gain, 0, 200);
  v->pitch = 1024;
  v->loop = loop ? 1 : 0;
  v->loopStart = start;
  v->loopEnd = end;
  v->generation = ++s_voice_generation;
  return handle_of(slot);
}

// Interpolated sample of one channel at a 32.32 position.
int sample_at(const ModClip *c, uint64_t position, uint32_t channel) {
  const uint32_t k = uint32_t(position >> 32);
  const int64_t f = int64_t(position & 0xFFFFFFFFu);
  const int s0 = c->data[uint64_t(k) * c->channels + channel];
  // The last frame has no successor, so it is held instead of reading past the data.
  const int s1 = k + 1 < c->frames ? c->data[uint64_t(k + 1) * c->channels + channel] : s0;
  // The product needs 64 bits. Between 100 and 200 at fraction 0x80000000 the result is 150.
  return s0 + int(f * (s1 - s0) / 4294967296LL);
}

}  // namespace

int snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, int rate, int channels) {
  if ((channels != 1 && channels != 2) || rate < 8000 || rate > 192000 || frames == 0 || !samples) return 0;
  const uint64_t count = uint64_t(frames) * uint64_t(channels);
  if (count > kModAudioMaxSamples) return 0;
  const uint64_t bytes = count * sizeof(int16_t);
  ApuLockScope lock;
  // Checked under the lock, since the total is shared with other register and unregister calls.
  if (s_clip_bytes + bytes > kModAudioMaxBytes) return 0;
  int slot = -1;
  for (int i = 0; i < kModAudioClips && slot < 0; i++)
    if (!s_clips[i].data) slot = i;
  if (slot < 0) return 0;
  int16_t *copy = static_cast<int16_t *>(std::malloc(size_t(bytes)));
  if (!copy) return 0;
  std::memcpy(copy, samples, size_t(bytes));
  s_clips[slot] = ModClip{copy, frames, uint32_t(rate), uint32_t(channels)};
  s_clip_bytes += bytes;
  return slot + 1;
}

void snes_mod_audio_unregister(int clip) {
  ApuLockScope lock;
  if (!clip_of(uint32_t(clip))) return;
  // Voices on this clip go idle before its data is freed. Otherwise they would go on to play
  // whatever clip next gets the same id.
  for (ModVoice &v : s_voices)
    if (v.clip == uint32_t(clip)) v = ModVoice{};
  ModClip &c = s_clips[clip - 1];
  s_clip_bytes -= uint64_t(c.frames) * c.channels * sizeof(int16_t);
  std::free(c.data);
  c = ModClip{};
}

int snes_mod_audio_play(int clip, int gain) { return start_voice(clip, gain, false, 0, 0) ? 1 : 0; }

int snes_mod_audio_play_voice(int clip, int gain) { return start_voice(clip, gain, false, 0, 0); }

int snes_mod_audio_play_loop(int clip, int gain, uint32_t loop_start, uint32_t loop_end) {
  return start_voice(clip, gain, true, loop_start, loop_end);
}

int snes_mod_audio_set_voice_gain(int handle, int gain) {
  ApuLockScope lock;
  ModVoice *v = voice_of(handle);
  if (!v) return 0;
  v->gain = clamp_int(gain, 0, 200);
  return 1;
}

int snes_mod_audio_set_voice_pitch(int handle, int pitch) {
  ApuLockScope lock;
  ModVoice *v = voice_of(handle);
  if (!v) return 0;
  v->pitch = clamp_int(pitch, 256, 4096);
  return 1;
}

void snes_mod_audio_stop_voice(int handle) {
  ApuLockScope lock;
  if (ModVoice *v = voice_of(handle)) *v = ModVoice{};
}

int snes_mod_audio_voice_active(int handle) {
  ApuLockScope lock;
  return voice_of(handle) ? 1 : 0;
}

void snes_mod_audio_stop_all() {
  ApuLockScope lock;
  for (ModVoice &v : s_voices) v = ModVoice{};
  s_replace_cursor = 0;
  s_reset_generation++;
}

uint32_t snes_mod_audio_reset_generation() { return s_reset_generation; }

void snes_mod_audio_mix(int16_t *out, int frames, int output_rate, int output_channels) {
  if (!out || frames <= 0 || output_rate < 8000 || output_rate > 192000) return;
  if (output_channels != 1 && output_channels != 2) return;
  bool any = false;
  for (const ModVoice &v : s_voices) any = any || v.clip != 0;
  if (!any) return;
  const bool stereoOut = output_channels == 2;
  for (int i = 0; i < frames; i++) {
    int16_t *frame = out + size_t(i) * size_t(output_channels);
    // Starts from what the buffer already holds, so the voices add to the host's sound.
    int accL = frame[0];
    int accR = stereoOut ? frame[1] : 0;
    for (ModVoice &v : s_voices) {
      if (v.clip == 0) continue;
      const ModClip *c = clip_of(v.clip);
      if (!c || (v.position >> 32) >= c->frames) {
        v = ModVoice{};
        continue;
      }
      int sl, sr;
      if (c->channels == 2) {
        sl = sample_at(c, v.position, 0);
        sr = sample_at(c, v.position, 1);
        // Mono output takes the average of a stereo clip's two sides.
        if (!stereoOut) sl = (sl + sr) / 2;
      } else {
        sl = sr = sample_at(c, v.position, 0);
      }
      accL += v.gain * sl / 100;
      if (stereoOut) accR += v.gain * sr / 100;
      const uint64_t pitch = uint64_t(v.pitch > 0 ? v.pitch : 1024);
      // Clip frames per output frame in 32.32. A 22,050 Hz clip at 44,100 Hz output steps by
      // 0x80000000, half a frame, and pitch 2048 doubles that to one whole frame.
      const uint64_t step = ((uint64_t(c->rate) << 32) / uint64_t(output_rate)) * pitch / 1024;
      const uint64_t next = v.position + step;
      if (next < v.position) {
        v = ModVoice{};
        continue;
      }
      v.position = next;
      if (v.loop) {
        if ((v.position >> 32) >= v.loopEnd) {
          // Taking off the loop length keeps the overshoot and the fraction: in a loop of 100 to
          // 200, position 200.5 becomes 100.5. A step longer than the loop can still land outside,
          // and then playback restarts at the loop start.
          v.position -= uint64_t(v.loopEnd - v.loopStart) << 32;
          const uint64_t k = v.position >> 32;
          if (k < v.loopStart || k >= v.loopEnd) v.position = uint64_t(v.loopStart) << 32;
        }
      } else if ((v.position >> 32) >= c->frames) {
        v = ModVoice{};
      }
    }
    // Clamped once after all voices are summed, so loud voices of opposite sign can still cancel
    // out.
    frame[0] = int16_t(clamp_int(accL, -32768, 32767));
    if (stereoOut) frame[1] = int16_t(clamp_int(accR, -32768, 32767));
  }
}
