// The stand-in field scene through the game's own frame and draw hooks,
// admitted by the stock gate through the test program's digest: its work
// RAM, sprite list and NMI upload are laid out as the game's, so every
// frame is paired, classified as a supported field and captured in one
// picture epoch.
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

uint16_t word_at(const uint8_t *wram, uint32_t a) { return uint16_t(wram[a] | wram[a + 1] << 8); }

class WorldFieldRom : public ::testing::Test {
 protected:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    rom_ = testsupport::read_file(testsupport::rom_path("world_field"));
    ASSERT_EQ(rom_.size(), 2u << 20) << "a 2 MiB image";
    QelWorldState *w = QelWorldStateRecord();
    w->decided = 1;
    w->enabled = 1;
    w->audit_file = nullptr;
    digest_ = sha256_hex(rom_);
    worldtest::set_stock_sha256(digest_.c_str());
    drivertest::free_machine();
    RtlRegisterGame(&kGameInfo);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    g_resume_pc = 0;
    PpuBeginDrawing(g_ppu, picture_.data(), 256 * sizeof(uint32_t), kPpuRenderPerLayer);
  }
  void TearDown() override {
    worldtest::set_stock_sha256(nullptr);
    drivertest::free_machine();
    *QelWorldStateRecord() = *saved_;
  }
  void frame() {
    RtlRunFrame(0);
    g_rtl_game_info->draw_ppu_frame();
  }

  std::string digest_;
  std::vector<uint8_t> rom_;
  std::vector<uint32_t> picture_ = std::vector<uint32_t>(256 * 240);
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

TEST_F(WorldFieldRom, EveryFrameIsAPairedFieldInOneEpoch) {
  const QelWorldState *w = QelWorldStateRecord();
  ASSERT_EQ(w->stock_verified, 1);
  for (int f = 0; f < 3; f++) frame();
  uint16_t last_camera = word_at(w->published_wram, 0x068A);
  int pans = 0;
  for (int f = 0; f < 40; f++) {
    SCOPED_TRACE(testing::Message() << "frame " << f);
    frame();
    const std::string reason = w->reason ? w->reason : "";
    EXPECT_TRUE(reason == "awaiting_picture" || reason.rfind("ready", 0) == 0) << reason;
    EXPECT_EQ(w->paired, 1);
    EXPECT_EQ(w->published_valid, 1);
    EXPECT_EQ(w->epoch_count, 1);
    EXPECT_EQ(w->plate, 0);
    EXPECT_EQ(w->mode7_plane, 0);
    // The published pair is the compose point's: its sprite list is what
    // the NMI put in OAM, and its camera is what the scroll registers show.
    for (int i = 0; i < 256; i++) ASSERT_EQ(g_ppu->oam[i], word_at(w->published_oam, 2 * i)) << i;
    const uint16_t camera = word_at(w->published_wram, 0x068A);
    EXPECT_EQ(camera & 0x3FF, g_ppu->r.bg1h & 0x3FF);
    EXPECT_EQ(word_at(w->published_wram, 0x068E), g_ppu->r.bg1v & 0x3FF);
    EXPECT_EQ(camera / 2, g_ppu->r.bg2h & 0x3FF);
    pans += camera != last_camera;
    last_camera = camera;
  }
  EXPECT_EQ(pans, 40) << "the camera pans every frame";
  EXPECT_EQ(word_at(w->published_wram, 0x0644), 100);
  // The actors' sprites: the first actor's piece at its place on screen.
  const uint16_t camera = word_at(w->published_wram, 0x068A);
  EXPECT_EQ(w->published_oam[0], uint8_t(100 - camera - 8));
  EXPECT_EQ(w->published_oam[1], 168 - 32 - 8);
  // The HUD band reached the HUD capture: the side groups on row 20 and
  // the gaps between the groups clear.
  auto covered = [&](int x, int y) { return (w->hud_capture[y * 256 + x] >> 24) != 0; };
  EXPECT_TRUE(covered(10, 20));
  EXPECT_TRUE(covered(244, 20));
  EXPECT_TRUE(covered(128, 20));
  EXPECT_FALSE(covered(80, 10));
  EXPECT_FALSE(covered(175, 35));
  EXPECT_FALSE(covered(128, 100));
}

}  // namespace
