// The sprite-cull patch over a synthetic 2 MiB image that holds the stock
// operands (no digest needed: the patch checks the operands, not the image),
// and over the stand-in field ROM under run-ahead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/world/world_cull_patch.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/runahead/runahead.h"
#include "runtime/driver/driver_test_machine.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_widescreen.h"
#include "support/test_support.h"
#include "world_runahead_fixture.h"
#include "world_machine_fixture.h"

namespace {

// Where the game's cull code keeps its ten operands, in patch order, and
// what the stock image holds there.
constexpr uint32_t kOffsets[kQelCullPatchOperands] = {0x3C617, 0x3C61A, 0x3C62A, 0x3C62D, 0x3C729,
                                                      0x3C8E5, 0x3C8EA, 0x3C9C2, 0x3C9C7, 0x3C7BE};
constexpr uint16_t kStock[kQelCullPatchOperands] = {0x068A, 0x0100, 0x068A, 0x0100, 0x0010,
                                                    0x0110, 0x000F, 0x0110, 0x000F, 0x0110};
constexpr uint32_t kImageBytes = 2u << 20;
constexpr uint32_t kShortest = 0x3C9C9;  // one byte past the last operand

using Operands = std::vector<uint16_t>;

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// A HiROM image of `size` bytes: a byte pattern that tells any stray write,
// with the stock operands laid over it.
std::vector<uint8_t> StockImage(uint32_t size = kImageBytes) {
  std::vector<uint8_t> image(size);
  for (uint32_t i = 0; i < size; i++) image[i] = uint8_t(i * 7 + (i >> 11));
  for (int i = 0; i < kQelCullPatchOperands; i++)
    if (kOffsets[i] + 2 <= size) put16(&image[kOffsets[i]], kStock[i]);
  return image;
}

class WorldCullPatch : public worldtest::WorldMachine {
 protected:
  void SetUp() override {
    WorldMachine::SetUp();
    fresh();
  }
  void TearDown() override {
    unsetenv("QEL_WS_NO_CULL_PATCH");
    switches_reload();
    WorldMachine::TearDown();
  }
  // A case's start: a run that has patched nothing, the world renderer off
  // (the margins' mode), the switch unset, no side space.
  void fresh() {
    clear_machine();
    w()->enabled = 0;
    w()->cull_patch_width = 0;
    w()->cull_patch_given_up = 0;
    unsetenv("QEL_WS_NO_CULL_PATCH");
    switches_reload();
    side(0);
  }
  void load(const std::vector<uint8_t> &image) {
    ASSERT_TRUE(cart_load(machine_->cart, kCartHiRom, image.data(), uint32_t(image.size()), 0));
  }
  void side(int n) { PpuSetExtraSpace(machine_->ppu, uint16_t(n)); }
  void camera(uint16_t x) { put16(&ram_[0x068A], x); }
  uint16_t shifted() const { return get16(&ram_[0x1E00]); }
  Operands image_operands() const {
    Operands out;
    for (uint32_t at : kOffsets) out.push_back(get16(machine_->cart->rom + at));
    return out;
  }
  // The image outside the twenty operand bytes is the loaded one.
  void expect_rest_untouched(const std::vector<uint8_t> &loaded) const {
    std::vector<uint8_t> now(machine_->cart->rom, machine_->cart->rom + machine_->cart->rom_size);
    ASSERT_EQ(now.size(), loaded.size());
    for (uint32_t at : kOffsets) now[at] = loaded[at], now[at + 1] = loaded[at + 1];
    EXPECT_TRUE(now == loaded) << "bytes outside the operands changed";
  }
  static Operands stock() { return Operands(std::begin(kStock), std::end(kStock)); }
};

TEST_F(WorldCullPatch, ASideWidthWritesTheTenOperandsAndTheShiftedCameraEveryFrame) {
  struct Case {
    int side;
    Operands operands;
  } cases[] = {
      {64, {0x1E00, 384, 0x1E00, 384, 80, 400, 79, 400, 79, 336}},
      {43, {0x1E00, 342, 0x1E00, 342, 59, 358, 58, 358, 58, 315}},
      {272, {0x1E00, 800, 0x1E00, 800, 288, 816, 287, 816, 287, 544}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.side);
    fresh();
    const std::vector<uint8_t> image = StockImage();
    load(image);
    side(c.side);
    // The camera moves between frames; a camera left of the side width
    // wraps the shifted word as the game's 16-bit arithmetic does.
    for (uint16_t cam : {uint16_t(300), uint16_t(301), uint16_t(10), uint16_t(0)}) {
      camera(cam);
      QelWidescreenBeforeFrame();
      EXPECT_EQ(image_operands(), c.operands);
      EXPECT_EQ(shifted(), uint16_t(cam - c.side)) << "camera " << cam;
    }
    uint16_t reported[kQelCullPatchOperands];
    QelCullPatchOperands(reported);
    EXPECT_EQ(Operands(reported, reported + kQelCullPatchOperands), c.operands);
    expect_rest_untouched(image);
  }
}

TEST_F(WorldCullPatch, BackToNoSideSpaceRestoresTheStockValuesAndStopsTheShiftedCamera) {
  const std::vector<uint8_t> image = StockImage();
  load(image);
  side(64);
  camera(200);
  QelWidescreenBeforeFrame();
  ASSERT_EQ(shifted(), 136);
  // Straight to another width: no stock check stands in the way.
  side(43);
  QelWidescreenBeforeFrame();
  EXPECT_EQ(image_operands()[1], 342);
  EXPECT_EQ(shifted(), 157);
  side(0);
  put16(&ram_[0x1E00], 0xBEEF);
  for (int frame = 0; frame < 3; frame++) {
    camera(uint16_t(210 + frame));
    QelWidescreenBeforeFrame();
    EXPECT_EQ(image_operands(), stock());
    EXPECT_EQ(shifted(), 0xBEEF) << "nothing writes $1E00 at width 0";
  }
  EXPECT_TRUE(std::vector<uint8_t>(machine_->cart->rom, machine_->cart->rom + kImageBytes) == image);
  // And it patches again afterwards.
  side(64);
  QelWidescreenBeforeFrame();
  EXPECT_EQ(image_operands()[1], 384);
}

TEST_F(WorldCullPatch, AForeignOrShortImageGivesThePatchUpForTheRun) {
  struct Case {
    const char *what;
    uint32_t size;
    int foreign;  // operand given a non-stock value, or -1
  } cases[] = {
      {"an operand differs (last of the ten)", kImageBytes, 9},
      {"an operand differs (first of the ten)", kImageBytes, 0},
      {"the image ends one byte short", kShortest - 1, -1},
      {"the image ends well short", 0x20000, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    std::vector<uint8_t> image = StockImage(c.size);
    if (c.foreign >= 0) put16(&image[kOffsets[c.foreign]], uint16_t(kStock[c.foreign] + 1));
    load(image);
    side(64);
    camera(300);
    put16(&ram_[0x1E00], 0xBEEF);
    QelWidescreenBeforeFrame();
    EXPECT_TRUE(std::vector<uint8_t>(machine_->cart->rom, machine_->cart->rom + c.size) == image);
    EXPECT_EQ(shifted(), 0xBEEF);
    EXPECT_EQ(w()->cull_patch_given_up, 1);
    // Fixed afterwards: a stock image in the cartridge, another width.
    const std::vector<uint8_t> good = StockImage();
    load(good);
    for (int n : {43, 0, 64}) {
      side(n);
      QelWidescreenBeforeFrame();
      EXPECT_EQ(image_operands(), stock()) << "side " << n;
      EXPECT_EQ(shifted(), 0xBEEF);
    }
  }
}

TEST_F(WorldCullPatch, TheImageOfExactlyTheNeededLengthIsPatched) {
  const std::vector<uint8_t> image = StockImage(kShortest);
  load(image);
  side(64);
  QelWidescreenBeforeFrame();
  EXPECT_EQ(image_operands()[9], 336);
  EXPECT_EQ(image_operands()[7], 400);
}

TEST_F(WorldCullPatch, ItStandsDownWithTheWorldRendererOrTheSwitch) {
  struct Case {
    const char *what;
    bool renderer;
    const char *no_cull_patch;  // QEL_WS_NO_CULL_PATCH, or null
    bool stands_down;
  } cases[] = {
      {"the world renderer on", true, nullptr, true},
      {"QEL_WS_NO_CULL_PATCH=1", false, "1", true},
      {"QEL_WS_NO_CULL_PATCH=0 counts as unset", false, "0", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Both from a patched image (it goes back to stock) and from a fresh one
    // (it never writes).
    for (bool patched_first : {true, false}) {
      fresh();
      const std::vector<uint8_t> image = StockImage();
      load(image);
      side(64);
      camera(300);
      if (patched_first) {
        QelWidescreenBeforeFrame();
        ASSERT_EQ(image_operands()[1], 384);
      }
      w()->enabled = c.renderer;
      if (c.no_cull_patch) setenv("QEL_WS_NO_CULL_PATCH", c.no_cull_patch, 1);
      switches_reload();
      put16(&ram_[0x1E00], 0xBEEF);
      camera(301);
      QelWidescreenBeforeFrame();
      if (c.stands_down) {
        EXPECT_EQ(image_operands(), stock()) << "patched first: " << patched_first;
        EXPECT_EQ(shifted(), 0xBEEF);
        EXPECT_EQ(w()->cull_patch_given_up, 0) << "standing down is not giving up";
      } else {
        EXPECT_EQ(image_operands()[1], 384);
        EXPECT_EQ(shifted(), 301 - 64);
      }
    }
  }
}

TEST_F(WorldCullPatch, NothingWithoutACartridgeImageAndNoOperandsToReport) {
  side(64);
  put16(&ram_[0x1E00], 0xBEEF);
  QelWidescreenBeforeFrame();  // the fixture's cartridge holds no image
  EXPECT_EQ(shifted(), 0xBEEF);
  EXPECT_EQ(w()->cull_patch_given_up, 0);
  uint16_t reported[kQelCullPatchOperands];
  std::memset(reported, 0xAB, sizeof reported);
  QelCullPatchOperands(reported);
  EXPECT_EQ(Operands(reported, reported + kQelCullPatchOperands), Operands(kQelCullPatchOperands, 0));
  // An image too short to hold them reports none either.
  load(StockImage(kShortest - 1));
  QelCullPatchOperands(reported);
  EXPECT_EQ(Operands(reported, reported + kQelCullPatchOperands), Operands(kQelCullPatchOperands, 0));
}

// The patch writes the ROM image and $1E00 from the side width, which is
// presentation: run-ahead must still leave the machine of a plain run when
// the width stays fixed. The stand-in field ROM gets the stock operands laid
// into its copy: all of them fall on $FF fill, except $3C729, which lies in
// the no-op run of its compose routine, where the stock $10 $00 and the
// patched $50 $00 (side 64) are both branches to the next instruction.
class WorldCullPatchRunahead : public ::testing::Test {
 protected:
  static constexpr int kSide = 64;
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    rom_ = testsupport::read_file(testsupport::rom_path("world_field"));
    ASSERT_EQ(rom_.size(), kImageBytes);
    for (int i = 0; i < kQelCullPatchOperands; i++) {
      const uint8_t *at = &rom_[kOffsets[i]];
      const bool fill = at[0] == 0xFF && at[1] == 0xFF, no_op = at[0] == 0xEA && at[1] == 0xEA;
      ASSERT_TRUE(fill || (no_op && kOffsets[i] == 0x3C729)) << "operand " << i << " would overwrite the ROM's own";
      put16(&rom_[kOffsets[i]], kStock[i]);
    }
  }
  void TearDown() override {
    worldtest::end_runahead_machine();
    *QelWorldStateRecord() = *saved_;
  }
  void boot() {
    drivertest::free_machine();
    *QelWorldStateRecord() = *saved_;
    QelWorldState *w = QelWorldStateRecord();
    w->decided = 1;
    w->enabled = 0;
    w->audit_file = nullptr;
    w->cull_patch_width = 0;
    w->cull_patch_given_up = 0;
    RtlRegisterGame(&kGameInfo);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    PpuSetExtraSpace(g_ppu, kSide);
    g_resume_pc = 0;
  }
  void draw() {
    PpuBeginDrawing(g_ppu, picture_.data(), kPitch * sizeof(uint32_t), kPpuRenderPerLayer);
    g_rtl_game_info->draw_ppu_frame();
  }
  static void capture(void *self, int) { static_cast<WorldCullPatchRunahead *>(self)->draw(); }

  struct Machine {
    std::vector<uint8_t> wram, rom;
  };
  static Machine machine() {
    return Machine{std::vector<uint8_t>(g_ram, g_ram + sizeof g_ram),
                   std::vector<uint8_t>(g_snes->cart->rom, g_snes->cart->rom + g_snes->cart->rom_size)};
  }

  static constexpr int kPitch = 256 + 2 * kSide;
  std::vector<uint8_t> rom_;
  std::vector<uint32_t> picture_ = std::vector<uint32_t>(size_t(kPitch) * 240);
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

TEST_F(WorldCullPatchRunahead, TwoFramesAheadAtAFixedSideWidthKeepsThePlainRunsMachine) {
  constexpr int kFrames = 60;
  boot();
  // The host's order: the pre-frame hook, then the frame.
  for (int f = 0; f < kFrames; f++) {
    QelWidescreenBeforeFrame();
    RtlRunFrame(0);
    draw();
  }
  const Machine plain = machine();
  ASSERT_EQ(get16(&plain.rom[kOffsets[1]]), 256 + 2 * kSide) << "the field ROM's copy should be patched";
  // The camera pans; the last pre-frame hook saw it one step back.
  const uint16_t cam = get16(&plain.wram[0x068A]);
  const uint16_t at_1e00 = get16(&plain.wram[0x1E00]);
  EXPECT_TRUE(at_1e00 == uint16_t(cam - 1 - kSide) || at_1e00 == uint16_t(cam + 1 - kSide))
      << "$1E00 " << at_1e00 << " camera " << cam;

  boot();
  snes_runahead_set_capture(capture, this);
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(2);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(snes_runahead_frames(), 2);
  for (int f = 0; f < kFrames; f++) {
    QelWidescreenBeforeFrame();
    ASSERT_EQ(snes_runahead_run_frame(0), 1);
  }
  const Machine ahead = machine();
  size_t first = plain.wram.size();
  for (size_t i = 0; i < plain.wram.size(); i++)
    if (plain.wram[i] != ahead.wram[i]) {
      first = i;
      break;
    }
  EXPECT_EQ(first, plain.wram.size()) << "work RAM differs first at $" << std::hex << first;
  EXPECT_TRUE(plain.rom == ahead.rom) << "the ROM image differs";
}

}  // namespace
