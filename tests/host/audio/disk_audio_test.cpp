// The audio device end to end: the host's bring-up opens SDL's disk audio
// driver, a test ROM plays, and the file SDL wrote is measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// Under ThreadSanitizer (KESTRUNE_TSAN) the machine runs slower than real
// time and starves the device, so wall-clock latencies say nothing about the
// host there.

namespace {

constexpr int kRate = 16000;  // 256-frame device buffers: the disk driver's 16 ms step is exact
constexpr double kTone = 32040.0 / 32;  // the tone ROMs' sine: one period per 32 DSP samples

struct DriverRun {
  int status;
  std::string out;
  std::vector<int16_t> samples;  // interleaved stereo from the disk driver
};

DriverRun run_driver(const std::string &mode, const std::string &rom, int frames) {
  const std::string dir = testsupport::make_temp_dir();
  {
    std::ofstream ini(dir + "/driver.ini");
    ini << "[Sound]\nEnableAudio = 1\nAudioFreq = " << kRate << "\nVolume = 100\n";
  }
  DriverRun r;
  const std::string cmd = "cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk " +
                          "SDL_DISKAUDIOFILE='" + dir + "/out.raw' " + KESTRUNE_HOST_AUDIO_DRIVER + " " + mode +
                          " '" + testsupport::rom_path(rom) + "' " + std::to_string(frames) + " 2>/dev/null";
  r.status = testsupport::run_command(cmd, &r.out);
  const std::vector<uint8_t> bytes = testsupport::read_file(dir + "/out.raw");
  r.samples.resize(bytes.size() / 2);
  for (size_t i = 0; i < r.samples.size(); i++) r.samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  std::filesystem::remove_all(dir);
  return r;
}

// Frequency of the left channel over [from, to) from the median spacing of
// its rising zero crossings (interpolated between samples), so that a gap
// where a loaded machine starved the device does not bend the figure.
double measured_pitch(const std::vector<int16_t> &s, size_t from, size_t to) {
  std::vector<double> spacing;
  double last = -1;
  for (size_t i = from; i + 1 < to; i++) {
    const double a = s[2 * i], b = s[2 * (i + 1)];
    if (a < 0 && b >= 0) {
      const double at = double(i) + (-a) / (b - a);
      if (last >= 0) spacing.push_back(at - last);
      last = at;
    }
  }
  if (spacing.size() < 100) return 0;
  std::sort(spacing.begin(), spacing.end());
  return kRate / spacing[spacing.size() / 2];
}

TEST(DiskAudio, SilenceThenTheToneAtItsPitch) {
  const DriverRun r = run_driver("tone", "apu_tone", 150);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(r.out.find("tone: rate=16000"), std::string::npos) << r.out;
  const size_t frames = r.samples.size() / 2;
  ASSERT_GT(frames, size_t(kRate));  // well over a second of output
  size_t onset = 0;
  while (onset < frames && r.samples[2 * onset] == 0 && r.samples[2 * onset + 1] == 0) onset++;
  ASSERT_LT(onset, frames);
  // Silence first: the device streams only once the ring is primed, and the
  // ROM needs a few frames to start its tone.
  EXPECT_GE(onset, size_t(256));
  size_t end = frames;
  while (end > onset && std::abs(r.samples[2 * (end - 1)]) < 200) end--;
  // Every tone sample the machine made reaches the device: the 150 frames
  // hold about 2.5 s of sound, the ROM's start-up a few frames of it. A
  // machine slower than real time (a sanitizer build on a loaded host)
  // starves the device and spreads the tone out with silence, so the count
  // is held against the console's time, not the device's.
  size_t audible = 0;
  for (size_t i = onset; i < end; i++) audible += std::abs(r.samples[2 * i]) >= 200;
  EXPECT_GT(audible, size_t(kRate * 2)) << "of " << end - onset << " frames from the onset";
  // The device's rate is the resampler's: the pitch is the ROM's, within
  // the resampler's 0.5 percent rate trim.
  const double pitch = measured_pitch(r.samples, onset + 200, end);
  EXPECT_NEAR(pitch, kTone, kTone * 0.006) << pitch;
  std::printf("tone: onset after %zu frames (%.0f ms), %zu audible of %zu, pitch %.2f Hz\n", onset, 1000.0 * onset / kRate,
              audible, end - onset, pitch);
}

TEST(DiskAudio, StalledConsumerIsAbandonedOnceAfterAQuarterSecond) {
  const DriverRun r = run_driver("stall", "apu_tone", 60);
  ASSERT_EQ(r.status, 0) << r.out;
  int frames = 0, long_frames = 0, longest = 0, total = 0;
  const size_t at = r.out.find("stall: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "stall: frames=%d long_frames=%d longest_ms=%d total_ms=%d", &frames,
                        &long_frames, &longest, &total),
            4)
      << r.out;
  EXPECT_EQ(frames, 60);
  EXPECT_EQ(long_frames, 1) << r.out;
  EXPECT_GE(longest, 249) << r.out;
  EXPECT_LT(longest, 1000) << r.out;
  // Sixty waits would take 15 s: one wait and sixty frames stay far below.
  EXPECT_LT(total, 10000) << r.out;
}

TEST(DiskAudio, ButtonToSoundLatencyOfAVirtualPad) {
  const DriverRun r = run_driver("latency", "apu_button_tone", 90);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Found controller 'Kestrune latency pad' assigning to player 1\n"), std::string::npos)
      << r.out;
  const size_t at = r.out.find("latency: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  int rate = 0;
  unsigned ring = 0;
  double buffer_ms = 0, produced_ms = 0, consumed_ms = 0, total_ms = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at,
                        "latency: rate=%d device_buffer_ms=%lf ring_at_press=%u produced_ms=%lf consumed_ms=%lf "
                        "total_ms=%lf",
                        &rate, &buffer_ms, &ring, &produced_ms, &consumed_ms, &total_ms),
            6)
      << r.out;
  // The press reaches the sound unit within two frames; what follows is the
  // ring's fill at the time and the device's buffer.
  EXPECT_GT(produced_ms, 0);
  EXPECT_LT(produced_ms, 100) << r.out;
  EXPECT_GE(consumed_ms, produced_ms);
#if KESTRUNE_TSAN
  std::printf("%s", r.out.substr(at).c_str());
  GTEST_SKIP() << "wall-clock latency bounds need a machine that keeps up with real time";
#endif
  EXPECT_NEAR(consumed_ms - produced_ms, 1000.0 * ring / 32040, 60) << r.out;
  EXPECT_LT(total_ms, 400) << r.out;
  std::printf("%s", r.out.substr(at).c_str());
}

}  // namespace
