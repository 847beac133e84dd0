// The sound path end to end through snes-headless --wav: the apu_tone ROM
// uploads an SPC700 program and a one-period sine sample through the boot
// ROM and keys it on at pitch $1000, then keeps the CPU busy; frame_wai
// does the same and then sleeps in WAI between NMIs. The WAV must hold
// 32,040 frames per emulated second and a 1,001.25 Hz tone, under either
// frame driver, whether the CPU works or sleeps.
//
// How many frames: the S-DSP makes one output frame every 32 SPC cycles.
// With master-clock pacing the SPC follows the CPU's master clock at
// 1,025,280 / 21,477,270, so M emulated master clocks give
// M x 32,040 / 21,477,270 output frames (533.12 per field). M after N frames,
// under either driver: the first frame runs from power-on to the start of
// vblank (line 225, 306,900 clocks), every later one from vblank to vblank.
// With master-clock pacing the short-line rule is on: line 240 of an odd
// field is 4 clocks short when the picture is not interlaced, and frame k
// (k >= 1) holds line 240 of field k - 1, odd when k is even. The frame ends
// are the beam's, so only the last frame's end can overshoot, by the rest
// of the instruction that crosses it: apu_tone's loop is INC A and BRA; a
// BRA from slow ROM takes 8 + 8 + 6 master clocks, and a DRAM refresh stall
// of 40 may fall inside it, so at most 61 clocks (the beam-exact driver's
// exact strategy runs up to 12 clocks further). A frame that sleeps ends on
// its deadline exactly.
// Two more roundings: at the end, the SPC stops on a whole cycle and the
// S-DSP emits on one step of its 32-cycle schedule, and the start has the
// same offset: less than one output frame each, so +-2 in all.
// Guest-clock pacing (the game's; asked for here with
// KESTRUNE_APU_MASTER_CLOCK=0) instead makes every frame exactly 17,088
// SPC cycles = 534 output frames, i.e. 32,040 per 60 frames, which is 0.165%
// more than 32,040 per emulated second (60.0988 frames): that mode cannot
// meet the rate, and the test shows the difference.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/common/le.h"
#include "support/test_support.h"

namespace {

constexpr double kMasterHz = 21477270.0;
constexpr double kFrameMaster = 357368.0;
constexpr double kDspHz = 32040.0;
constexpr double kMaxFrameOvershoot = 61.0;  // master clocks, see above
constexpr int kFrames = 601;                  // 10.0002 emulated seconds
// The ROM's tone: pitch $1000 is one sample per output frame, 32 samples a period.
constexpr double kToneHz = kDspHz * (0x1000 / 4096.0) / 32.0;

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> left;
};

Wav read_wav(const std::string &path) {
  Wav w;
  const std::vector<uint8_t> b = testsupport::read_file(path);
  if (b.size() < 44 || std::memcmp(b.data() + 36, "data", 4) != 0) return w;
  w.channels = le_load16(b.data() + 22);
  w.rate = le_load32(b.data() + 24);
  const size_t frames = le_load32(b.data() + 40) / 4;
  for (size_t i = 0; i < frames && 44 + 4 * i + 1 < b.size(); i++)
    w.left.push_back(int16_t(uint16_t(b[44 + 4 * i] | b[45 + 4 * i] << 8)));
  return w;
}

int run_headless(const std::string &env, const std::string &args, std::string *output) {
  return testsupport::run_command(env + " " + std::string(KESTRUNE_HEADLESS) + " " + args + " 2>&1", output);
}

// Hann-windowed Goertzel power of `x` at `hz`.
double power_at(const std::vector<double> &x, double hz, double rate) {
  const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Emulated master clocks after `frames` frames with master-clock pacing, and
// how far past that the frames' last instructions may take it (see above).
// Under both drivers the first frame ends at the first start of vblank and
// every later one a field on.
double emulated_master(bool, int frames) {
  double m = 225.0 * 1364.0;
  for (int k = 1; k < frames; k++) m += (k % 2 == 0) ? kFrameMaster - 4 : kFrameMaster;
  return m;
}
// The beam-exact driver's exact strategy (on with master-clock pacing) runs
// up to 12 clocks past the frame end before the last instruction.
double max_overshoot(bool beam, int) { return beam ? 12 + kMaxFrameOvershoot : kMaxFrameOvershoot; }

struct ToneCase {
  const char *rom;
  const char *driver;  // snes-headless --driver
};
void PrintTo(const ToneCase &c, std::ostream *os) { *os << c.rom << " --driver " << c.driver; }

class ToneHeadless : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

  Wav render(const char *pacing_env, const char *rom = "apu_tone", const char *driver = "beam") {
    const std::string wav = dir_ + "/tone.wav";
    std::string out;
    const int status = run_headless(pacing_env, "--rom " + testsupport::rom_path(rom) + " --driver " + driver +
                                                    " --frames " + std::to_string(kFrames) + " --wav " + wav,
                                    &out);
    EXPECT_EQ(status, 0) << out;
    return read_wav(wav);
  }
  std::string dir_;
};

class ToneMasterClock : public ToneHeadless, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ToneMasterClock, Gives32040FramesPerEmulatedSecond) {
  const ToneCase &c = GetParam();
  const bool beam = std::strcmp(c.driver, "beam") == 0;
  const Wav w = render("KESTRUNE_APU_MASTER_CLOCK=1", c.rom, c.driver);
  ASSERT_EQ(w.rate, 32040u);
  ASSERT_EQ(w.channels, 2);
  const double seconds = emulated_master(beam, kFrames) / kMasterHz;
  const double ideal = seconds * kDspHz;
  const double overshoot = max_overshoot(beam, kFrames) * kDspHz / kMasterHz;
  const double got = double(w.left.size());
  EXPECT_GE(got, ideal - 2) << "ideal " << ideal;
  EXPECT_LE(got, ideal + overshoot + 2) << "ideal " << ideal;
  std::printf("[tone] %zu frames in %.6f emulated s = %.2f per second (ideal %.2f)\n", w.left.size(), seconds,
              got / seconds, kDspHz);

  // The tone: a coarse scan for the strongest frequency over the last two
  // seconds, then a fine one around it.
  ASSERT_GT(w.left.size(), size_t(2 * 32040));
  std::vector<double> x(w.left.end() - 2 * 32040, w.left.end());
  for (size_t i = 0; i < x.size(); i++) x[i] *= 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(x.size() - 1));
  double peak_hz = 0, peak = -1;
  std::vector<std::pair<double, double>> coarse;
  for (double f = 50; f <= 8000; f += 5) {
    const double p = power_at(x, f, kDspHz);
    coarse.push_back({f, p});
    if (p > peak) {
      peak = p;
      peak_hz = f;
    }
  }
  double fine_hz = peak_hz;
  for (double f = peak_hz - 5; f <= peak_hz + 5; f += 0.01) {
    const double p = power_at(x, f, kDspHz);
    if (p > peak) {
      peak = p;
      fine_hz = f;
    }
  }
  EXPECT_NEAR(fine_hz, kToneHz, 0.05);
  for (const auto &[f, p] : coarse) {
    if (std::fabs(f - fine_hz) > 10) {
      ASSERT_LT(p, peak / 100) << "a second strong component at " << f << " Hz";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RomsAndDrivers, ToneMasterClock,
                         ::testing::Values(ToneCase{"apu_tone", "generic"}, ToneCase{"apu_tone", "beam"},
                                           ToneCase{"frame_wai", "generic"}, ToneCase{"frame_wai", "beam"}),
                         [](const ::testing::TestParamInfo<ToneCase> &i) {
                           return std::string(i.param.rom) + "_" + i.param.driver;
                         });

TEST_F(ToneHeadless, GuestClockPacingMakes534FramesPerFrame) {
  const Wav w = render("KESTRUNE_APU_MASTER_CLOCK=0", "apu_tone", "generic");
  const double per_frame = 17088.0 / 32.0;  // 534
  // The first frame runs before the frame timeline exists and may run one
  // frame's worth ahead; the overshoot rounding applies as above.
  const double lo = kFrames * per_frame - 2;
  const double hi = kFrames * per_frame + per_frame + kFrames * kMaxFrameOvershoot * per_frame / kFrameMaster + 2;
  const double got = double(w.left.size());
  EXPECT_GE(got, lo);
  EXPECT_LE(got, hi);
  const double master_rate_ideal = kFrames * kFrameMaster / kMasterHz * kDspHz;
  EXPECT_GT(got - master_rate_ideal, 0.0015 * master_rate_ideal) << "32,040 per 60 frames, not per emulated second";
}

}  // namespace
