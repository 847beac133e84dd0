// Programs that wait for vblank by polling RDNMI with NMI off, run through
// snes-headless: every field raises the flag once, a read takes it except
// in the moment right after it rose, and the frames' ends neither drop nor
// repeat it; and which field the picture after N frames shows for a
// program that writes its picture from a polling main loop. The expected
// values were checked against the reference (noted at each table); its
// frames end some 15 lines into vblank, ours at the start of vblank, so a
// program's state after N frames here is the reference's after N - 1 once
// the program has seen a vblank at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "png_decode.h"
#include "runtime/common/le.h"
#include "support/test_support.h"

namespace {

class RdnmiHeadless : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Work RAM after `frames` frames of `rom` under `driver`.
  std::vector<uint8_t> wram_after(const char *rom, const char *driver, int frames) {
    const std::string wram = dir_ + "/w.bin";
    std::string out;
    const int status = testsupport::run_command(std::string(KESTRUNE_HEADLESS) + " --rom " +
                                                    testsupport::rom_path(rom) + " --driver " + driver +
                                                    " --frames " + std::to_string(frames) + " --dump-wram " + wram +
                                                    " 2>&1",
                                                &out);
    EXPECT_EQ(status, 0) << out;
    std::vector<uint8_t> w = testsupport::read_file(wram);
    if (w.size() != 0x20000) ADD_FAILURE() << rom << ": no work RAM dump\n" << out;
    w.resize(0x20000);
    return w;
  }
  std::string dir_;
};

// rdnmi_fields polls RDNMI once each vblank is over, so it sees every field
// once and checks each sighting itself (line 225, field bit flipped). The
// reference after N frames: pass and N fields (N = 1, 2, 10, 64, 100, 200).
TEST_F(RdnmiHeadless, EveryFieldIsSeenOnceUnderBothDrivers) {
  for (const char *driver : {"beam", "generic"}) {
    for (int frames : {2, 65, 130}) {
      const std::vector<uint8_t> w = wram_after("rdnmi_fields", driver, frames);
      EXPECT_EQ(le_load16(w.data() + 0x10), 0x600D)
          << driver << ", " << frames << " frames: result $" << std::hex << le_load16(w.data() + 0x10);
      EXPECT_EQ(le_load16(w.data() + 0x20), frames - 1) << driver << ", " << frames << " frames";
      EXPECT_EQ(le_load16(w.data() + 0x22), 0) << driver << ", " << frames << " frames: failed sightings";
    }
  }
}

// rdnmi_edge reads RDNMI at positions stepping 2 clocks at a time across the
// start of vblank and sorts them by the counters latched right after the
// read; every case must have occurred. The reference passes it after 140
// frames with 39, 3 and 98 fields in the three cases (its IRQ wakes the CPU
// a little later, so its reads spread otherwise).
TEST_F(RdnmiHeadless, TheFlagShowsTwoClocksIntoVblankAndStaysForFourMore) {
  const std::vector<uint8_t> w = wram_after("rdnmi_edge", "beam", 140);
  EXPECT_EQ(le_load16(w.data() + 0x10), 0x600D) << "result $" << std::hex << le_load16(w.data() + 0x10);
  const int before = le_load16(w.data() + 0x28), window = le_load16(w.data() + 0x2A), after = le_load16(w.data() + 0x2C);
  EXPECT_EQ(le_load16(w.data() + 0x20), 139);
  EXPECT_EQ(before + window + after, 139);
  EXPECT_GE(before, 1);
  EXPECT_GE(window, 1);
  EXPECT_GE(after, 1);
}

// rdnmi_tight polls in a tight loop and counts every sighting, the repeated
// ones included: its count depends on where every field's reads fell, and
// the beam-exact driver's after N + 1 frames equals the reference's after N
// (N = 10, 30, 60, 200: 11, 32, 64, 214).
TEST_F(RdnmiHeadless, ATightPollSeesTheVblanksTheConsoleSees) {
  const struct {
    int frames, count;
  } cases[] = {{11, 11}, {31, 32}, {61, 64}, {201, 214}};
  for (const auto &c : cases) {
    const std::vector<uint8_t> w = wram_after("rdnmi_tight", "beam", c.frames);
    EXPECT_EQ(w[0x20], c.count) << c.frames << " frames";
  }
}

// anim_frames (NMI handler) and anim_poll (main loop after polling vblank)
// show the count N - 1 after N frames: backdrop count XOR $7FFF and band b of
// 14 lines lit where bit ((count + b) mod 16) of $0F35 is set. The
// reference's picture after N frames is the same (N = 2..9, both ROMs).
TEST_F(RdnmiHeadless, PictureAfterNFramesIsTheConsolesNth) {
  const std::string png = dir_ + "/p.png";
  auto expand5 = [](uint32_t c) { return (c << 3) | (c >> 2); };
  for (const char *rom : {"anim_frames", "anim_poll"}) {
    for (const char *driver : {"beam", "generic"}) {
      for (int n : {2, 3, 6, 9}) {
        std::string out;
        const int status = testsupport::run_command(std::string(KESTRUNE_HEADLESS) + " --rom " +
                                                        testsupport::rom_path(rom) + " --driver " + driver +
                                                        " --frames " + std::to_string(n) + " --png " + png + " 2>&1",
                                                    &out);
        ASSERT_EQ(status, 0) << out;
        const pngdecode::DecodedPng p = pngdecode::decode_png(testsupport::read_file(png));
        ASSERT_TRUE(p.error.empty()) << p.error;
        ASSERT_EQ(p.width, 256u);
        ASSERT_EQ(p.height, 224u);
        const uint32_t count = uint32_t(n - 1);
        const uint32_t c = count ^ 0x7FFF;
        const uint32_t lit = expand5(c & 31) << 16 | expand5((c >> 5) & 31) << 8 | expand5((c >> 10) & 31);
        for (uint32_t row = 0; row < 224; row++) {
          const bool on = (0x0F35 >> ((count + row / 14) & 15)) & 1;
          ASSERT_EQ(p.pixels[row * 256 + 128] & 0xFFFFFF, on ? lit : 0u)
              << rom << ", " << driver << ", " << n << " frames, row " << row;
        }
      }
    }
  }
}

}  // namespace
