// The SDL audio device: opened with a callback that fills each buffer from
// the host block, at the device's own rate, which becomes the runtime's
// output rate so the resampler and the device agree on one rate.
#pragma once
#include <cstdint>

struct AudioDeviceInfo {
  uint32_t device;  // 0 when none opened
  int rate;         // the rate the device took
  int channels;
};

// Opens the default playback device (signed 16-bit, stereo, `want_rate`),
// paused, sets up the block, the runtime's rate and producer wait and the
// start-up volume. False (with SDL's reason in PlatformSdlError) on failure.
bool AudioDeviceOpen(int want_rate, AudioDeviceInfo *info);
void AudioDeviceClose();
// The open device's id, 0 when none.
uint32_t AudioDeviceId();
// Frames of one device buffer (0 without a device).
int AudioDeviceBufferFrames();
// Pauses or resumes the open device; nothing without one.
void SetAudioPaused(bool paused);
// SDL's signed 16-bit mixer at a gain of volume / 128.
void AudioMixS16(uint8_t *dst, const uint8_t *src, uint32_t len, int volume);
