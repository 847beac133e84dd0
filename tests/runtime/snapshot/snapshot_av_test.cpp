// Snapshot replays heard and seen: a ROM that plays a tone whose pitch follows
// the frame count, moves sprites and runs an HDMA gradient is saved, run,
// loaded and run again under the beam-exact frame driver (both strategies);
// both runs must give the same S-DSP output, work RAM and pictures frame by
// frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime/driver/beam_test_machine.h"
#include "runtime/regio/regio.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"

namespace {

// What one frame left behind.
struct Frame {
  std::vector<int16_t> audio;  // interleaved L, R at 32,040 Hz
  std::vector<uint8_t> wram;
  std::vector<uint32_t> picture;
  bool operator==(const Frame &) const = default;
};

class SnapshotAv : public beamtest::BeamMachine, public ::testing::WithParamInterface<bool> {
 protected:
  // Runs one frame, draws it and drains the output ring.
  Frame frame() {
    Frame f;
    RtlRunFrame(0);
    const int width = 256 + 2 * g_ppu->side_max;
    f.picture.assign(size_t(width) * 224, 0);
    PpuBeginDrawing(g_ppu, f.picture.data(), uint32_t(width) * 4, 0);
    g_rtl_game_info->draw_ppu_frame();
    PpuBeginDrawing(g_ppu, nullptr, 0, 0);
    RtlApuLock();
    Dsp *dsp = g_snes->apu->dsp;
    f.audio.resize(size_t(dsp_available(dsp)) * 2);
    f.audio.resize(size_t(dsp_getSamples(dsp, f.audio.data(), int(f.audio.size() / 2))) * 2);
    RtlApuUnlock();
    f.wram.assign(g_ram, g_ram + sizeof g_ram);
    return f;
  }
  std::vector<Frame> run(int n) {
    std::vector<Frame> out;
    for (int i = 0; i < n; i++) out.push_back(frame());
    return out;
  }
  static std::vector<uint8_t> save() {
    std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
    image.resize(RtlSaveSnapshotToMemory(image.data(), image.size()));
    return image;
  }
};

constexpr uint32_t kSpriteColour = 0xFFFF7B;  // (31, 31, 15)

TEST_P(SnapshotAv, SaveRunLoadRunGivesTheSameSoundRamAndPictures) {
  use_exact(GetParam());
  boot_beam("snapshot_av");
  run(20);  // the sound program is running and the NMI has taken over
  ASSERT_EQ(beamtest::wram_word(0x10), 0x600D) << "the set-up finished";
  const std::vector<uint8_t> image = save();
  ASSERT_FALSE(image.empty()) << RtlSnapshotLastError();
  const std::vector<Frame> first = run(12);

  // The run must show what the replay is about: a sounding tone that
  // changes, moving sprites and the HDMA bands, or equal runs prove little.
  int peak = 0;
  std::set<std::vector<int16_t>> periods;
  std::set<std::vector<uint32_t>> pictures;
  for (const Frame &f : first) {
    ASSERT_GE(f.audio.size(), 2u * 500) << "about 534 output frames per video frame";
    for (int16_t s : f.audio) peak = std::max(peak, std::abs(int(s)));
    periods.insert(std::vector<int16_t>(f.audio.begin(), f.audio.begin() + 200));
    pictures.insert(f.picture);
    EXPECT_GE(std::count(f.picture.begin(), f.picture.end(), kSpriteColour), 64) << "sprites on the picture";
    std::set<uint32_t> colours(f.picture.begin(), f.picture.end());
    EXPECT_GE(colours.size(), 9u) << "the HDMA bands";
  }
  EXPECT_GE(peak, 4000) << "the tone is loud";
  EXPECT_GE(periods.size(), 6u) << "the sound differs from frame to frame";
  EXPECT_EQ(pictures.size(), first.size()) << "every frame's picture differs";

  ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
  const std::vector<Frame> second = run(12);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); i++) {
    SCOPED_TRACE("frame " + std::to_string(i) + " after the load");
    EXPECT_EQ(second[i].audio.size(), first[i].audio.size());
    EXPECT_TRUE(second[i].audio == first[i].audio) << "sound";
    EXPECT_TRUE(second[i].wram == first[i].wram) << "work RAM";
    EXPECT_TRUE(second[i].picture == first[i].picture) << "picture";
  }
}

TEST_P(SnapshotAv, RollbackImageFitsItsBoundAndReplaysTheSame) {
  use_exact(GetParam());
  boot_beam("snapshot_av");
  run(20);
  std::vector<uint8_t> image(static_cast<size_t>(RtlRollbackSnapshotBound()));
  const size_t n = RtlRollbackSaveToMemory(image.data(), image.size());
  ASSERT_NE(n, 0u) << "a rollback image of the beam driver fits the bound it declares: bound " << image.size() << ", plain image " << RtlSaveSnapshotToMemory(nullptr, 0) << ": " << RtlSnapshotLastError();
  image.resize(n);
  const std::vector<Frame> first = run(6);
  ASSERT_EQ(RtlRollbackLoadFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
  const std::vector<Frame> second = run(6);
  for (size_t i = 0; i < first.size(); i++) {
    SCOPED_TRACE("frame " + std::to_string(i) + " after the rollback");
    EXPECT_TRUE(second[i].audio == first[i].audio) << "sound";
    EXPECT_TRUE(second[i].wram == first[i].wram) << "work RAM";
    EXPECT_TRUE(second[i].picture == first[i].picture) << "picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Strategies, SnapshotAv, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "Exact" : "Plain"); });

}  // namespace
