// The raster capture through the game's own frame and draw hooks, on a
// 2 MiB HiROM test scene that is not the game: admitted by the stock gate
// (through the test program's digest), it still never publishes a sprite
// list, so every drawn frame stops at the pairing; with the shipped
// program's digest the gate fails and the capture stops before anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/hash/hash.h"
#include "runtime/driver/driver_test_machine.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "support/test_support.h"
#include "world_stock_seam.h"

namespace {

using worldtest::sha256_hex;

class WorldFrameHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    rom_ = testsupport::read_file(testsupport::rom_path("world_stock_scene"));
    ASSERT_EQ(rom_.size(), 2u << 20) << "a 2 MiB image";
    QelWorldState *w = QelWorldStateRecord();
    w->decided = 1;
    w->enabled = 1;
    w->audit_file = nullptr;
  }
  void TearDown() override {
    worldtest::set_stock_sha256(nullptr);
    drivertest::free_machine();
    *QelWorldStateRecord() = *saved_;
  }

  // Builds the machine under the game's descriptor; its initialise hook
  // runs the stock gate.
  void boot() {
    drivertest::free_machine();
    RtlRegisterGame(&kGameInfo);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    g_resume_pc = 0;
    // The host's frame buffer, drawn by the per-layer renderer: the one
    // that diverts a layer to its overlay surface.
    PpuBeginDrawing(g_ppu, picture_.data(), 256 * sizeof(uint32_t), kPpuRenderPerLayer);
  }
  void frame() {
    RtlRunFrame(0);
    g_rtl_game_info->draw_ppu_frame();
  }

  std::vector<uint8_t> rom_;
  std::vector<uint32_t> picture_ = std::vector<uint32_t>(256 * 240);
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

uint16_t ram_word(uint32_t a) { return uint16_t(g_ram[a] | g_ram[a + 1] << 8); }

TEST_F(WorldFrameHooks, AdmittedSceneStopsAtThePairingEveryFrame) {
  const std::string digest = sha256_hex(rom_);
  worldtest::set_stock_sha256(digest.c_str());
  boot();
  const QelWorldState *w = QelWorldStateRecord();
  ASSERT_EQ(w->stock_verified, 1);
  EXPECT_STREQ(w->reason, "reset_or_unpaired_upload");
  EXPECT_EQ(w->fresh_reset, 1);
  for (int f = 0; f < 8; f++) {
    SCOPED_TRACE(f);
    frame();
    // No compose point of the game runs, so nothing was captured, paired
    // or published, and the scene id is no plate's and not the world map.
    ASSERT_EQ(w->publish_stamp, 0u);
    ASSERT_EQ(w->paired, 0);
    ASSERT_EQ(w->objects_captured, 0);
    ASSERT_EQ(ram_word(0x0644), 0);
    EXPECT_STREQ(w->reason, "unpaired_object_publication");
    EXPECT_EQ(w->capture_armed, 0);
    EXPECT_EQ(w->plate, 0);
    EXPECT_EQ(w->mode7_plane, 0);
    EXPECT_EQ(w->fresh_reset, 0);
    EXPECT_EQ(w->epoch_count, 0);
  }
  // The native frame's BG3 reached the HUD capture: the scene's band of BG3
  // tiles in tile rows 20..23, nothing elsewhere. Unscrolled, picture row y
  // shows the layer's row y + 1, so the band covers rows 159..190.
  EXPECT_EQ(g_ppu->overlay_pixels[2], w->hud_capture);
  int opaque_in_band = 0, opaque_outside = 0;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) {
      const bool opaque = (w->hud_capture[y * 256 + x] >> 24) == 0xFF;
      (y >= 159 && y < 191 ? opaque_in_band : opaque_outside) += opaque ? 1 : 0;
    }
  EXPECT_EQ(opaque_in_band, 32 * 256);
  EXPECT_EQ(opaque_outside, 0);
}

TEST_F(WorldFrameHooks, ShippedDigestStopsAtTheGate) {
  boot();
  const QelWorldState *w = QelWorldStateRecord();
  ASSERT_EQ(w->stock_verified, 0);
  for (int f = 0; f < 4; f++) {
    SCOPED_TRACE(f);
    frame();
    EXPECT_STREQ(w->reason, "unsupported_scene_or_layout");
    EXPECT_EQ(w->capture_armed, 0);
    EXPECT_EQ(w->plate, 0);
    EXPECT_EQ(w->epoch_count, 0);
    // Nothing diverts a layer of the native picture either.
    EXPECT_EQ(g_ppu->overlay_pixels[2], nullptr);
  }
}

}  // namespace
