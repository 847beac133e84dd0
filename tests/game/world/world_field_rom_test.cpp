// The stand-in field scene through the game's own frame and draw hooks,
// admitted by the stock gate through the test program's digest: its work
// RAM, sprite list and NMI upload are laid out as the game's, so every
// frame is paired, classified as a supported field and captured in one
// picture epoch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/world/world_hud.h"
#include "game/world/world_rooms.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/hash/hash.h"
#include "runtime/driver/driver_test_machine.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_compose.h"
#include "snes/ppu/ppu_extra.h"
#include "snes/ppu/ppu_widescreen.h"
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

// The standing property at one output size: every frame is shown wide,
// its native area is the machine's own frame (BG3 apart, which the HUD
// composite puts back on its own scale), the margins continue the map, and
// the redraw leaves the machine's picture memories alone.
struct OutputSize {
  int width, height;
};

class WorldFieldRomWide : public WorldFieldRom, public ::testing::WithParamInterface<OutputSize> {
 protected:
  // The frame the machine drew, again from the captured lines but without
  // BG3 (and without sprites when `objects` is false), into `out`.
  void draw_native(uint32_t *out, bool objects) {
    const QelWorldState *w = QelWorldStateRecord();
    Ppu *p = native_.get();
    std::memcpy(p, &w->snapshot, sizeof(Ppu));
    QelWorldUnbindPpu(p);
    PpuBeginDrawing(p, out, 256 * sizeof(uint32_t), kPpuRenderPerLayer);
    const uint8_t hidden = objects ? 0x04 : 0x14;
    for (int line = 0; line < 225; line++) {
      const QelWorldLineBlock &b = w->lines[line];
      const QelWorldEpoch &e = w->epochs[b.epoch];
      std::memcpy(&p->r, &b.regs, sizeof p->r);
      p->r.tm &= uint8_t(~hidden);
      p->r.ts &= uint8_t(~hidden);
      std::memcpy(p->vram, e.vram, sizeof p->vram);
      std::memcpy(p->cgram, e.cgram, sizeof p->cgram);
      PpuDrawDetachedLine(p, line);
    }
  }

  std::unique_ptr<Ppu> native_ = std::make_unique<Ppu>();
};

TEST_P(WorldFieldRomWide, NativeAreaIsTheMachinesFrameAndTheMapGoesOn) {
  const OutputSize size = GetParam();
  QelWorldState *w = QelWorldStateRecord();
  ASSERT_EQ(w->stock_verified, 1);
  w->width = size.width;
  w->height = size.height;
  const int mx = (size.width - 256) / 2, my = (size.height - 224) / 2;
  std::vector<uint32_t> without_bg3(256 * 240), without_bg3_obj(256 * 240);
  std::vector<uint32_t> hud(size_t(size.width) * size.height);
  std::vector<uint16_t> vram_before(0x8000);
  for (int f = 0; f < 3; f++) frame();
  int left_rows = 0;
  for (int f = 0; f < 120; f++) {
    SCOPED_TRACE(testing::Message() << "frame " << f);
    RtlRunFrame(0);
    std::memcpy(vram_before.data(), g_ppu->vram, sizeof g_ppu->vram);
    g_rtl_game_info->draw_ppu_frame();
    ASSERT_EQ(std::memcmp(vram_before.data(), g_ppu->vram, sizeof g_ppu->vram), 0) << "the redraw wrote VRAM";
    const std::string reason = w->reason ? w->reason : "";
    ASSERT_EQ(reason.rfind("ready", 0), 0u) << reason;
    ASSERT_EQ(w->ready, 1);
    ASSERT_EQ(w->hud_frame_layer, 0) << "the HUD is in the picture";

    draw_native(without_bg3.data(), true);
    draw_native(without_bg3_obj.data(), false);
    // Where the composited HUD lands: CompositeHud itself over an empty
    // picture (every pixel it writes has a non-zero alpha byte).
    std::fill(hud.begin(), hud.end(), 0u);
    CompositeHud(hud.data(), size.width * 4);
    const uint32_t *wide = w->picture;
    const auto at = [&](int x, int y) { return wide[size_t(y) * size.width + x]; };
    const auto hud_at = [&](int x, int y) { return hud[size_t(y) * size.width + x] != 0; };

    int differ = 0, redrawn_differ = 0;
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < 256; x++) {
        const uint32_t machine = picture_[y * 256 + x];
        const bool bg3_blank = w->hud_capture[y * 256 + x] == 0;
        // The redrawn reference must agree with what the machine drew
        // wherever BG3 showed nothing, or it proves nothing elsewhere.
        if (bg3_blank && without_bg3[y * 256 + x] != machine && redrawn_differ++ < 4)
          ADD_FAILURE() << "reference (" << x << ", " << y << ")";
        if (hud_at(mx + x, my + y)) continue;
        const uint32_t expected = bg3_blank ? machine : without_bg3[y * 256 + x];
        if (at(mx + x, my + y) != expected && differ++ < 8)
          ADD_FAILURE() << "native (" << x << ", " << y << "): wide " << std::hex << at(mx + x, my + y) << " machine "
                        << expected;
      }
    ASSERT_EQ(differ, 0);
    ASSERT_EQ(redrawn_differ, 0);

    if (mx == 0 && my == 0) continue;
    bool any = false;
    for (int y = 0; y < size.height && !any; y++)
      for (int x = 0; x < size.width && !any; x++)
        if ((y < my || y >= my + 224 || x < mx || x >= mx + 256) && at(x, y) != 0) any = true;
    EXPECT_TRUE(any) << "the margins show the map";
    // Both layers' maps repeat every 256 pixels and both scroll linearly
    // across a row, so the column left of the native area shows what the
    // native frame's last column shows without sprites and HUD, as long as
    // it is inside the map and no actor's sprite reaches it.
    const int camera = word_at(w->published_wram, 0x068A);
    if (mx == 0 || camera < 2) continue;  // BG2 at half the camera: inside its map too
    for (int y = 0; y < 224; y++) {
      if (hud_at(mx - 1, my + y)) continue;
      bool sprite = false;
      for (int i = 0; i < w->visual.object_count; i++) {
        const QelVisualObject &o = w->visual.objects[i];
        sprite |= my + y >= o.first_row && my + y < o.first_row + o.height && mx - 1 >= o.x && mx - 1 < o.x + o.width;
      }
      if (sprite) continue;
      left_rows++;
      ASSERT_EQ(at(mx - 1, my + y), without_bg3_obj[y * 256 + 255]) << "left of row " << y;
    }
  }
  if (mx > 0) {
    EXPECT_GT(left_rows, 120 * 100) << "the left column was checked on most rows";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorldFieldRomWide,
                         ::testing::Values(OutputSize{256, 224}, OutputSize{598, 336}, OutputSize{2048, 512}),
                         [](const ::testing::TestParamInfo<OutputSize> &i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
