// The S-DSP end to end on the sound test ROMs (tests/roms/src/dsp_*.s and
// apu_noise_unsync.s): each
// ROM uploads an SPC700 script player and a register script, synchronises
// with the envelope counter, then exercises one part of the chip (noise
// rates, pitch modulation, Gaussian interpolation, ADSR, GAIN, echo, final
// mix, all of them at once, BRR corner cases, a pitch modulator that is
// keyed on late, off and on again, key-off and key-on written within a
// sample of each other; dsp_boot skips the synchronisation, and so does
// apu_noise_unsync, dsp_noise's script without it, and dsp_keys, which
// writes the chip from its own program rather than through the player).
// snes-headless renders it to a WAV; the test hashes the PCM over a fixed
// window that starts at the first audible frame.
//
// Every expected value below was checked sample-identical, over the same
// window and from the same first audible frame, against the reference
// machine's output for the same ROM, under both frame drivers. The first
// audible frame's place in the 30,720-frame counter cycle is checked too: it
// shows that the script's key-on landed at the counter phase the reference
// had, which is what makes the envelope and noise steps comparable at all.
//
// dsp_boot's timing against the counter is the one the machine has from
// power-on through the upload. snes-headless paces the sound unit of a ROM
// other than the game's by the master clock, under which it matches the
// reference with either driver; the row runs with the tool's defaults so
// that they stay so. Under guest-clock pacing with the beam-exact driver its
// first audible frame came 75 frames late (872 against 797): that driver's
// first frame runs from power-on to vblank (306,900 master clocks, about
// 14,650 SPC cycles) while guest-clock pacing gives every frame 17,088 SPC
// cycles, some 76 output frames more.
//
// apu_noise_unsync differed from the reference (onset 705 against 704, 58%
// of samples equal) while the sound unit's boot ROM started on the 4th cycle
// after power-on and its timers had a head start of one cycle: its key-on
// then fell on another step of the S-DSP's schedule.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct SoundRom {
  const char *name;
  const char *env;      // environment for the run ("" for none)
  int frames;           // video frames to run
  uint32_t window;      // output frames hashed from the first audible one
  uint32_t onsetPhase;  // first audible frame mod 30,720
  uint64_t fnv;         // FNV-1a 64 of the window's PCM (L, R little-endian)
};
void PrintTo(const SoundRom &r, std::ostream *os) { *os << r.name; }

const SoundRom kRoms[] = {
    {"dsp_noise", "", 215, 80000, 136, 0x15b4b87ee1451388ull},
    {"dsp_pmod", "", 110, 24000, 152, 0x3cc8937959fa7666ull},
    {"dsp_gauss", "", 120, 30000, 132, 0x1f0bc225fb3a35e8ull},
    {"dsp_adsr", "", 115, 28000, 146, 0xfd12c3c5b736f775ull},
    {"dsp_gain", "", 100, 20000, 142, 0xad024947e931d3dcull},
    {"dsp_echo", "", 150, 22000, 24757, 0xc40bcec1fa101a9bull},
    {"dsp_mix", "", 130, 10000, 24788, 0x48c76ada83c7614full},
    {"dsp_combo", "", 150, 18000, 24808, 0xbfb5128cf9380e75ull},
    {"dsp_brr", "", 80, 6000, 380, 0x74f7a6cdca5a6203ull},
    {"dsp_boot", "", 40, 12000, 797, 0x3d29fc46ad03ed38ull},
    {"apu_noise_unsync", "", 160, 80000, 704, 0x0dfaf1afeb327fe5ull},
    {"dsp_pmod_late", "", 135, 14000, 24736, 0xeabdb1a9bb56fd85ull},
    {"dsp_keys", "", 85, 20000, 18691, 0x8200720c90b441e9ull},
};

constexpr int kAudible = 64;  // a frame is audible when |L| or |R| exceeds this
constexpr uint32_t kCounterCycle = 30720;

// Interleaved L, R samples of a 16-bit stereo WAV written by snes-headless.
std::vector<int16_t> read_pcm(const std::string &path) {
  std::vector<int16_t> pcm;
  const std::vector<uint8_t> b = testsupport::read_file(path);
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const uint32_t n = uint32_t(b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | uint32_t(b[pos + 7]) << 24);
    if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      for (size_t i = pos + 8; i + 1 < b.size() && i + 1 < pos + 8 + n; i += 2)
        pcm.push_back(int16_t(uint16_t(b[i] | b[i + 1] << 8)));
      break;
    }
    pos += 8 + n + (n & 1);
  }
  return pcm;
}

uint64_t fnv1a(const int16_t *s, size_t count) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < count; i++) {
    const uint16_t v = uint16_t(s[i]);
    for (uint8_t byte : {uint8_t(v), uint8_t(v >> 8)}) {
      h ^= byte;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

class DspSoundRom : public ::testing::TestWithParam<std::tuple<SoundRom, const char *>> {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_P(DspSoundRom, MatchesTheReferenceOverItsWindow) {
  const SoundRom &rom = std::get<0>(GetParam());
  const char *driver = std::get<1>(GetParam());
  const std::string wav = dir_ + "/out.wav";
  const std::string cmd = std::string(rom.env) + " " + KESTRUNE_HEADLESS + " --rom " + testsupport::rom_path(rom.name) +
                          " --driver " + driver + " --frames " + std::to_string(rom.frames) + " --wav " + wav +
                          " > /dev/null 2>&1";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
  const std::vector<int16_t> pcm = read_pcm(wav);
  const size_t frames = pcm.size() / 2;
  size_t onset = 0;
  while (onset < frames && std::abs(pcm[2 * onset]) <= kAudible && std::abs(pcm[2 * onset + 1]) <= kAudible) onset++;
  ASSERT_LT(onset, frames) << "silent";
  EXPECT_EQ(onset % kCounterCycle, rom.onsetPhase) << "first audible frame " << onset;
  ASSERT_GE(frames, onset + rom.window) << "too short";
  EXPECT_EQ(fnv1a(&pcm[2 * onset], 2 * size_t(rom.window)), rom.fnv) << std::hex << "got "
                                                                     << fnv1a(&pcm[2 * onset], 2 * size_t(rom.window));
}

INSTANTIATE_TEST_SUITE_P(Roms, DspSoundRom, ::testing::Combine(::testing::ValuesIn(kRoms), ::testing::Values("beam", "generic")),
                         [](const ::testing::TestParamInfo<std::tuple<SoundRom, const char *>> &i) {
                           return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param);
                         });

}  // namespace
