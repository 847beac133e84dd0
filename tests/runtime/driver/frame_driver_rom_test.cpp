// Both frame drivers on the DMA test ROMs: VBlank DMA reaching VRAM and
// CGRAM, the NMI once per frame, the HDMA replay of the draw hook checked
// through the PPU write log, the line IRQ of the draw, the console reset,
// and the two drivers reaching the same work RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "runtime/driver/driver_test_machine.h"
#include "support/test_support.h"

namespace {

enum class Driver { kGame, kGeneric };

std::string driver_name(const ::testing::TestParamInfo<Driver> &info) {
  return info.param == Driver::kGame ? "Game" : "Generic";
}

uint16_t wram_word(uint32_t a) { return uint16_t(g_ram[a] | (g_ram[a + 1] << 8)); }

// Builds the machine for a test ROM under one driver, from power-on.
void boot(const char *rom_name, Driver driver, std::vector<uint8_t> *rom) {
  *rom = testsupport::read_file(testsupport::rom_path(rom_name));
  ASSERT_FALSE(rom->empty()) << rom_name;
  const GameInfo *info = driver == Driver::kGame ? &kGameInfo : snes_generic_frame_driver_game_info("test");
  drivertest::free_machine();
  RtlRegisterGame(info);
  ASSERT_NE(SnesInit(rom->data(), rom->size()), nullptr);
  g_resume_pc = 0;
  snes_generic_frame_driver_set_boot_policy(nullptr);
  snes_generic_frame_driver_reset();
  PpuBeginDrawing(g_ppu, nullptr, 0, 0);
}

// One frame as the host runs it: the CPU part, then the draw.
void frame() {
  RtlRunFrame(0);
  g_rtl_game_info->draw_ppu_frame();
}

class FrameDriverRom : public ::testing::TestWithParam<Driver> {
 protected:
  void TearDown() override { drivertest::free_machine(); }
  std::vector<uint8_t> rom_;
};

TEST_P(FrameDriverRom, VblankDmaFillsVramAndCgramAndNmiCountsFrames) {
  boot("dma_vblank", GetParam(), &rom_);
  constexpr int kFrames = 10;
  for (int f = 0; f < kFrames; f++) {
    frame();
    // The first frame boots through the reset vector and takes no NMI.
    ASSERT_EQ(wram_word(0x20), f) << "after frame " << f;
  }
  const uint16_t tile[8] = {0x00FF, 0x7E81, 0x4281, 0x2499, 0x2499, 0x4281, 0x7E81, 0x00FF};
  for (int w = 0; w < 8; w++) EXPECT_EQ(g_ppu->vram[w], tile[w]) << "word " << w;
  const uint16_t palette[4] = {0x0000, 0x001F, 0x03E0, 0x7C00};
  for (int c = 0; c < 4; c++) EXPECT_EQ(g_ppu->cgram[c], palette[c]) << "colour " << c;
  EXPECT_EQ(g_ppu->r.inidisp, 0x0F);
  EXPECT_EQ(wram_word(0x22), kFrames - 1) << "the main loop wakes once per NMI";
}

// HDMA writes of one drawn frame, in the order the PPU saw them.
struct HdmaWrite {
  int line;
  uint16_t reg;
  uint8_t value;
  bool operator==(const HdmaWrite &o) const { return line == o.line && reg == o.reg && value == o.value; }
};

std::ostream &operator<<(std::ostream &os, const HdmaWrite &w) {
  return os << "{line " << w.line << ", $" << std::hex << w.reg << "=$" << int(w.value) << std::dec << "}";
}

std::vector<PpuWlogEntry> log_of_frame(uint32_t frame_counter) {
  std::vector<PpuWlogEntry> log(65536);
  int truncated = 0;
  const int n = ppu_wlog_collect(frame_counter, log.data(), int(log.size()), &truncated);
  EXPECT_EQ(truncated, 0);
  log.resize(size_t(n > 0 ? n : 0));
  return log;
}

// The HDMA writes the draw of the next frame adds to the PPU write log (the
// log is process-wide, so entries of earlier machines are left out).
std::vector<HdmaWrite> hdma_writes_of_next_draw(void (*after_cpu_part)() = nullptr) {
  RtlRunFrame(0);
  if (after_cpu_part) after_cpu_part();
  const size_t before = log_of_frame(snes_frame_counter).size();
  g_rtl_game_info->draw_ppu_frame();
  const std::vector<PpuWlogEntry> after = log_of_frame(snes_frame_counter);
  std::vector<HdmaWrite> out;
  for (size_t i = before; i < after.size(); i++)
    if (after[i].src == 2) out.push_back({after[i].line, after[i].reg, after[i].value});
  return out;
}

TEST_P(FrameDriverRom, DrawReplaysDirectAndIndirectTablesPerLine) {
  boot("dma_hdma", GetParam(), &rom_);
  for (int f = 0; f < 2; f++) frame();
  // The replay of line L runs in its horizontal blank, after line L was
  // drawn (the frame start for line 0), which stamps the log with line L + 1:
  // the first table entry reaches the first visible line.
  // Channel 2 runs because the main program enabled it after the NMI.
  const std::vector<HdmaWrite> expect = {
      {1, 0x2126, 0x10}, {1, 0x2128, 0x40}, {1, 0x2129, 0x41}, {1, 0x210D, 0x34}, {1, 0x210D, 0x12},
      {2, 0x2126, 0x11},
      {3, 0x2126, 0x12}, {3, 0x2128, 0x50}, {3, 0x2129, 0x51},
      {4, 0x2126, 0x20}, {4, 0x2128, 0x52}, {4, 0x2129, 0x53},
      {6, 0x2126, 0x30},
  };
  EXPECT_EQ(hdma_writes_of_next_draw(), expect);
}

// The game's draw uses channel 0 as it stood after the NMI; the generic
// driver draws with the registers as the frame left them.
TEST_P(FrameDriverRom, ChannelChangedAfterTheNmi) {
  boot("dma_hdma", GetParam(), &rom_);
  for (int f = 0; f < 2; f++) frame();
  const std::vector<HdmaWrite> got = hdma_writes_of_next_draw([] { g_dma->channel[0].bAdr = 0x27; });
  ASSERT_FALSE(got.empty());
  const uint16_t expect_reg = GetParam() == Driver::kGame ? 0x2126 : 0x2127;
  EXPECT_EQ(got.front(), (HdmaWrite{1, expect_reg, 0x10}));
}

TEST_P(FrameDriverRom, DrawRunsTheLineIrqAndFollowsItsNewLine) {
  boot("dma_hdma", GetParam(), &rom_);
  constexpr int kFrames = 4;
  for (int f = 0; f < kFrames; f++) frame();
  // I stays set, so only the draw takes the IRQ: at line 100, then at the
  // line 150 the handler moved it to.
  EXPECT_EQ(wram_word(0x28), 2 * kFrames);
  EXPECT_EQ(g_ram[0x2A], 100);
  EXPECT_EQ(g_snes->irq_pending, 0);
}

TEST_P(FrameDriverRom, ConsoleResetBootsAgainThroughTheResetVector) {
  boot("dma_vblank", GetParam(), &rom_);
  for (int f = 0; f < 5; f++) frame();
  ASSERT_EQ(wram_word(0x20), 4);
  RtlReset(1);
  EXPECT_EQ(wram_word(0x20), 0);
  for (int f = 0; f < 3; f++) frame();
  EXPECT_EQ(wram_word(0x20), 2) << "a reboot takes no NMI in its first frame";
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, FrameDriverRom, ::testing::Values(Driver::kGame, Driver::kGeneric), driver_name);

// The two drivers bring every DMA ROM whose work is done by its NMI handler
// to the same work RAM. (dma_spin's main loop counts its passes, and the
// generic driver's frames end at the start of vblank rather than at line 0,
// so after 20 frames it has counted as many as the reference, 206, where
// the game's driver counts one more.)
class DriversAgree : public ::testing::TestWithParam<const char *> {
 protected:
  void TearDown() override { drivertest::free_machine(); }
};

TEST_P(DriversAgree, SameWorkRamAfterTwentyFrames) {
  std::vector<uint8_t> rom, game_ram;
  boot(GetParam(), Driver::kGame, &rom);
  for (int f = 0; f < 20; f++) frame();
  game_ram.assign(g_ram, g_ram + sizeof g_ram);
  boot(GetParam(), Driver::kGeneric, &rom);
  for (int f = 0; f < 20; f++) frame();
  EXPECT_GT(wram_word(0x20), 0) << "the ROM ran";
  for (size_t i = 0; i < game_ram.size(); i++) ASSERT_EQ(g_ram[i], game_ram[i]) << "work RAM offset " << i;
}

INSTANTIATE_TEST_SUITE_P(DmaRoms, DriversAgree, ::testing::Values("dma_vblank", "dma_hdma"));

// ---- the generic driver's boot policy and game info ----

class GenericDriver : public ::testing::Test {
 protected:
  void TearDown() override {
    snes_generic_frame_driver_set_boot_policy(nullptr);
    drivertest::free_machine();
  }
};

TEST_F(GenericDriver, BootPolicyWritesAtMostEightPokesAndSaysSo) {
  std::vector<uint8_t> rom;
  boot("dma_vblank", Driver::kGeneric, &rom);
  SnesBootPolicy policy{};
  policy.count = 12;  // more than the record holds
  for (uint32_t i = 0; i < 8; i++) policy.pokes[i] = {0xFF7E0100 + i, uint8_t(0xA0 + i)};
  snes_generic_frame_driver_set_boot_policy(&policy);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->count, 8u);
  const uint32_t reset = uint32_t(rom[0x7FFC] | (rom[0x7FFD] << 8));
  ::testing::internal::CaptureStderr();
  frame();
  const std::string err = ::testing::internal::GetCapturedStderr();
  char line[80];
  std::snprintf(line, sizeof line, "[frame-driver] boot policy: 8 poke(s), entry $%06X\n", reset);
  EXPECT_NE(err.find(line), std::string::npos) << err;
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(g_ram[0x100 + i], 0xA0 + i) << "poke " << i;
}

TEST_F(GenericDriver, BootWithoutPolicyIsSilentAndStartsAtTheResetVector) {
  std::vector<uint8_t> rom;
  boot("dma_vblank", Driver::kGeneric, &rom);
  ::testing::internal::CaptureStderr();
  frame();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[frame-driver]"), std::string::npos);
  EXPECT_NE(snes_generic_frame_driver_resume_pc(), 0u);
  EXPECT_EQ(g_ppu->r.bg1sc, 0x04) << "the reset code ran";
}

TEST_F(GenericDriver, GameInfoFillsTheFrameHooksAndKeepsTheLastTitle) {
  const GameInfo *info = snes_generic_frame_driver_game_info("alpha");
  EXPECT_STREQ(info->title, "alpha");
  EXPECT_STREQ(info->save_name, "save");
  EXPECT_EQ(info->run_frame, snes_generic_frame_driver_run_frame);
  EXPECT_EQ(info->draw_ppu_frame, snes_generic_frame_driver_draw_ppu_frame);
  EXPECT_EQ(info->driver_reset, snes_generic_frame_driver_reset);
  EXPECT_EQ(info->hardware_reset, nullptr);
  EXPECT_EQ(info->initialize, nullptr);
  EXPECT_STREQ(snes_generic_frame_driver_game_info(nullptr)->title, "alpha");
  EXPECT_STREQ(snes_generic_frame_driver_game_info("")->title, "alpha");
  const std::string long_title(100, 'x');
  EXPECT_EQ(std::string(snes_generic_frame_driver_game_info(long_title.c_str())->title), std::string(63, 'x'));
}

}  // namespace
