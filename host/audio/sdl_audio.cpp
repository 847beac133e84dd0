#include "host/audio/sdl_audio.h"

#include <SDL.h>

#include <algorithm>

#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "runtime/audio/audio_output.h"

namespace {

SDL_AudioDeviceID g_audio_device;
int s_device_buffer_frames;

void AudioStreamCallback(void *, Uint8 *stream, int len) { AudioStreamFill(stream, len, AudioMixS16); }

// A device buffer of about 10 ms: small enough that the device adds little
// to the sound's delay, a power of two as every back end takes.
Uint16 BufferFramesFor(int rate) {
  Uint16 frames = 256;
  while (frames < 4096 && frames * 100 < rate) frames = Uint16(frames * 2);
  return frames;
}

}  // namespace

void AudioMixS16(uint8_t *dst, const uint8_t *src, uint32_t len, int volume) {
  SDL_MixAudioFormat(dst, src, AUDIO_S16LSB, len, volume);
}

bool AudioDeviceOpen(int want_rate, AudioDeviceInfo *info) {
  *info = {};
  SDL_AudioSpec want = {}, have = {};
  want.freq = want_rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = BufferFramesFor(want_rate);
  want.callback = AudioStreamCallback;
  // The resampler follows whatever rate the device runs at; the sample
  // format and the channel count stay as asked.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id == 0) return false;
  if (!AudioBlockSetup(have.freq)) {
    SDL_CloseAudioDevice(id);
    SDL_SetError("no memory for the audio block");
    return false;
  }
  g_audio_device = id;
  s_device_buffer_frames = have.samples;
  g_sdl_audio_mixer_volume.store(AudioMixerVolumeFor(std::clamp(g_config.volume, 0, 100)));
  RtlAudioSetProducerWait(HostWaitForAudioProducer);
  RtlSetAudioOutputRate(have.freq);
  *info = {id, have.freq, have.channels};
  return true;
}

void AudioDeviceClose() {
  if (!g_audio_device) return;
  SDL_PauseAudioDevice(g_audio_device, 1);
  SDL_CloseAudioDevice(g_audio_device);
  g_audio_device = 0;
  RtlAudioSetProducerWait(nullptr);
  AudioBlockRelease();
}

uint32_t AudioDeviceId() { return g_audio_device; }

int AudioDeviceBufferFrames() { return g_audio_device ? s_device_buffer_frames : 0; }

void SetAudioPaused(bool paused) {
  if (g_audio_device) SDL_PauseAudioDevice(g_audio_device, paused ? 1 : 0);
}
