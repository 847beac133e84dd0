// Mod audio mixer: clip registry limits, voice allocation and stale handles,
// loops, resampling and channel mapping in the mix.
#include <gtest/gtest.h>

#include <vector>

#include "snes/modaudio/mod_audio.h"

namespace {

// Clips and voices live in the mixer's global state, so each test has to leave it empty for the
// next. Clips made through add are remembered and released in TearDown; a test that unregisters
// one itself also clears the list.
class ModAudio : public ::testing::Test {
 protected:
  void TearDown() override {
    snes_mod_audio_stop_all();
    for (int id : clips_) snes_mod_audio_unregister(id);
  }
  // Takes interleaved samples and passes on the frame count, samples divided by channels. A
  // refused clip returns 0 and is not remembered.
  int add(const std::vector<int16_t> &samples, int rate, int channels) {
    const int id = snes_mod_audio_register_pcm_s16(samples.data(), uint32_t(samples.size() / channels), rate,
                                                    channels);
    if (id) clips_.push_back(id);
    return id;
  }
  // Mixes `frames` stereo frames into silence.
  static std::vector<int16_t> mix(int frames, int rate, int channels = 2) {
    std::vector<int16_t> out(size_t(frames * channels), 0);
    snes_mod_audio_mix(out.data(), frames, rate, channels);
    return out;
  }
  std::vector<int> clips_;
};

// Sample i holds i * step, so a mixed value tells which frame of the clip it came from.
std::vector<int16_t> ramp(int n, int step) {
  std::vector<int16_t> v(n);
  for (int i = 0; i < n; i++) v[i] = int16_t(i * step);
  return v;
}

TEST_F(ModAudio, RegistrationIsRefusedOutsideItsLimits) {
  const std::vector<int16_t> s(8, 1);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s.data(), 4, 22050, 3), 0);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s.data(), 4, 7999, 1), 0);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s.data(), 4, 192001, 1), 0);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s.data(), 0, 22050, 1), 0);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(nullptr, 4, 22050, 1), 0);
  // Two samples over the limit of 8,388,608. The array holds just eight, so the refusal has to
  // come before any sample is copied.
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s.data(), 4194305, 22050, 2), 0);  // 8,388,610 samples
  // 8000 is the lowest rate accepted. Id 1 also depends on earlier tests having released their
  // clips.
  const int id = add(s, 8000, 2);
  EXPECT_EQ(id, 1);  // the lowest free slot
}

TEST_F(ModAudio, TotalBytesAreCappedAt16MiB) {
  // 8,388,608 samples of two bytes fill the cap exactly, so even a single further sample is
  // refused until this clip is released.
  const std::vector<int16_t> big(8388608, 0);  // exactly 16 MiB
  const int bigId = add(big, 44100, 1);
  ASSERT_NE(bigId, 0);
  const std::vector<int16_t> one(1, 0);
  EXPECT_EQ(add(one, 44100, 1), 0);
  snes_mod_audio_unregister(bigId);
  clips_.clear();
  EXPECT_NE(add(one, 44100, 1), 0);
}

TEST_F(ModAudio, NinthSoundReplacesTheFirstNonLoopingVoice) {
  const int clip = add(ramp(1000, 1), 22050, 1);
  int handles[8];
  // The loop takes voice 0 and the one-shots take voices 1 to 7. Nothing is mixed in this test, so
  // no voice ends by itself.
  handles[0] = snes_mod_audio_play_loop(clip, 100, 0, 0);
  for (int i = 1; i < 8; i++) handles[i] = snes_mod_audio_play_voice(clip, 100);
  for (int h : handles) EXPECT_EQ(snes_mod_audio_voice_active(h), 1);
  const int ninth = snes_mod_audio_play_voice(clip, 50);
  ASSERT_NE(ninth, 0);
  // Voice 0 loops, so the search from the cursor (0) takes voice 1.
  EXPECT_EQ(snes_mod_audio_voice_active(handles[1]), 0);
  // The old handle stays dead although its voice is playing again, so a caller holding it cannot
  // change the sound that took over.
  EXPECT_EQ(snes_mod_audio_set_voice_gain(handles[1], 10), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(handles[0]), 1);
  // The low four bits of a handle are the voice index plus one, so voice 1 gives 2.
  EXPECT_EQ(ninth & 15, 2);
  // The cursor moved past it: the tenth takes voice 2.
  snes_mod_audio_play_voice(clip, 50);
  EXPECT_EQ(snes_mod_audio_voice_active(handles[2]), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(handles[3]), 1);
}

TEST_F(ModAudio, StopAllMakesEveryHandleStale) {
  const int clip = add(ramp(100, 1), 22050, 1);
  const int h = snes_mod_audio_play_voice(clip, 100);
  const uint32_t gen = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), gen + 1);
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(h, 2048), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(0), 0);
  // Low bits of 9 would mean voice 8, one past the last of the eight; 0 names no voice at all.
  EXPECT_EQ(snes_mod_audio_voice_active(9), 0);
}

TEST_F(ModAudio, DoubledPitchAtHalfRateStepsOneFramePerOutputFrame) {
  const int clip = add(ramp(10, 100), 22050, 1);
  const int h = snes_mod_audio_play_voice(clip, 100);
  // Pitch 1024 is normal speed. The rates give half a clip frame per output frame, and 2048
  // doubles that to exactly one, so no interpolation enters the result.
  ASSERT_EQ(snes_mod_audio_set_voice_pitch(h, 2048), 1);
  const std::vector<int16_t> out = mix(12, 44100);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(out[2 * i], 100 * i) << i;
    EXPECT_EQ(out[2 * i + 1], 100 * i) << i;
  }
  EXPECT_EQ(out[20], 0);  // the clip has ended
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
}

TEST_F(ModAudio, HalfSpeedInterpolatesAndGainScales) {
  const int clip = add({0, 1000, 3000}, 16020, 1);
  snes_mod_audio_play(clip, 50);
  const std::vector<int16_t> out = mix(6, 32040);
  // At half a frame per step the clip reads 0, 500, 1000, 2000, 3000, 3000, and a gain of 50
  // percent halves each value.
  const int want[6] = {0, 250, 500, 1000, 1500, 1500};  // the last frame holds its value
  for (int i = 0; i < 6; i++) EXPECT_EQ(out[2 * i], want[i]) << i;
}

TEST_F(ModAudio, ChannelMapping) {
  const int stereo = add({1000, 3000, 1000, 3000}, 8000, 2);
  snes_mod_audio_play(stereo, 100);
  const std::vector<int16_t> mono = mix(1, 8000, 1);
  // A stereo clip in a mono mix is averaged: (1000 + 3000) / 2.
  EXPECT_EQ(mono[0], 2000);
  snes_mod_audio_stop_all();
  snes_mod_audio_play(stereo, 100);
  const std::vector<int16_t> both = mix(1, 8000, 2);
  EXPECT_EQ(both[0], 1000);
  EXPECT_EQ(both[1], 3000);
}

TEST_F(ModAudio, MixSaturatesAndRefusesOddFormats) {
  const int clip = add({30000, 30000, 30000, 30000}, 8000, 1);
  snes_mod_audio_play(clip, 200);
  std::vector<int16_t> out = {20000, -20000};
  snes_mod_audio_mix(out.data(), 1, 8000, 2);
  // A gain of 200 makes the sample 60000. Added to 20000 and -20000 it gives 80000 and 40000, both
  // clamped to the 16-bit maximum. The sum is clamped, not the voice by itself, or the second
  // would be 12767.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], 32767);
  std::vector<int16_t> untouched = {1, 2};
  // The voice still has frames left, so the unchanged buffer shows that the format was refused and
  // not that there was nothing to play.
  snes_mod_audio_mix(untouched.data(), 1, 7999, 2);
  snes_mod_audio_mix(untouched.data(), 1, 8000, 3);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[1], 2);
}

TEST_F(ModAudio, LoopsWrapIntoTheirRange) {
  const int clip = add(ramp(6, 10), 8000, 1);
  // Start 0 and end 0: the whole clip.
  snes_mod_audio_play_loop(clip, 100, 0, 0);
  std::vector<int16_t> out = mix(8, 8000);
  const int whole[8] = {0, 10, 20, 30, 40, 50, 0, 10};
  for (int i = 0; i < 8; i++) EXPECT_EQ(out[2 * i], whole[i]) << i;
  snes_mod_audio_stop_all();
  // A start beyond the end counts as 0; frames 0..3 loop.
  snes_mod_audio_play_loop(clip, 100, 9, 4);
  out = mix(6, 8000);
  // The end frame is exclusive: with end 4, frame 3 is the last one heard before the wrap.
  const int part[6] = {0, 10, 20, 30, 0, 10};
  for (int i = 0; i < 6; i++) EXPECT_EQ(out[2 * i], part[i]) << i;
  snes_mod_audio_stop_all();
  // Frames 2..4; loops shorter than 2 frames are refused.
  snes_mod_audio_play_loop(clip, 100, 2, 5);
  out = mix(7, 8000);
  // Playback begins at frame 0, not at the loop start: 0 and 10 are heard once, then frames 2 to 4
  // repeat.
  const int tail[7] = {0, 10, 20, 30, 40, 20, 30};
  for (int i = 0; i < 7; i++) EXPECT_EQ(out[2 * i], tail[i]) << i;
  EXPECT_EQ(snes_mod_audio_play_loop(clip, 100, 4, 5), 0);
}

TEST_F(ModAudio, UnregisterSilencesItsVoices) {
  const int clip = add(ramp(100, 1), 8000, 1);
  const int h = snes_mod_audio_play_voice(clip, 100);
  // The voice is stopped along with the clip, so it cannot go on reading samples that have been
  // released.
  snes_mod_audio_unregister(clip);
  clips_.clear();
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
  EXPECT_EQ(snes_mod_audio_play(clip, 100), 0);
}

}  // namespace
