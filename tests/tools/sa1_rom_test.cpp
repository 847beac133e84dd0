// The SA-1 test ROMs on the whole machine. sa1_irq: the S-CPU starts the
// SA-1, the SA-1 computes into I-RAM and interrupts the S-CPU, which checks
// the results and shows a green backdrop. sa1_units: the SA-1 drives its DMA,
// bit reader, character conversion 2 and bitmap views, and the S-CPU checks
// what they left. The values are worked out by hand (see the sources); the
// reference machine left the same bytes in work RAM and the same all-green
// picture after 30 frames. sa1_msg: interrupts and messages both ways, the
// SA-1's own NMI and IRQ vectors and the S-CPU's switched IRQ vector.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/driver/beam_test_machine.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/sa1/sa1.h"
#include "tools/snes_headless/headless_picture.h"

namespace {

constexpr uint8_t kResults[] = {
    0xF0, 0x0D, 0x01, 0x00, 0x00,  // -1234 x -56 = 69104
    0x8E, 0x00, 0x06, 0x00, 0x00,  // 1000 / 7: quotient 142, remainder 6
    0xC0, 0xD9, 0x8F, 0x33, 0x02,  // sum of (1000 k)^2, k = 1..30: 9,455,000,000
    0x00,                          // no overflow
    0x20, 0xB5,                    // F(24) = 46368
    0x5A,                          // the SA-1's BW-RAM byte as the S-CPU reads it
    0x81,                          // $2300 in the handler: IRQ flag, message 1
};

class Sa1Rom : public beamtest::BeamMachine {
 protected:
  void run(int frames, bool keep_last) {
    for (int f = 0; f < frames; f++) {
      const bool keep = keep_last && f + 1 == frames;
      if (keep) picture_.field_begins(g_ppu);
      RtlRunFrame(0);
      if (keep) picture_.bind(g_ppu);
      g_rtl_game_info->draw_ppu_frame();
      if (keep) picture_.take(g_ppu);
    }
  }
  int off_green() const {
    int off = 0;
    for (int i = 0; i < picture_.width() * picture_.height(); i++) off += (picture_.pixels()[i] & 0xFFFFFF) != 0x00FF00;
    return off;
  }
  HeadlessPicture picture_;
};

TEST_F(Sa1Rom, SecondProcessorComputesAndInterruptsTheFirst) {
  boot_beam("sa1_irq");
  ASSERT_EQ(g_snes->cart->type, kCartSa1);
  ASSERT_NE(g_snes->cart->sa1, nullptr);
  run(30, true);
  EXPECT_EQ(beamtest::wram_word(0x10), 0x600D) << "the ROM's own check";
  for (size_t i = 0; i < sizeof kResults; i++) EXPECT_EQ(g_ram[0x100 + i], kResults[i]) << "byte " << i;
  EXPECT_EQ(g_ram[0x114], 1) << "one IRQ";
  EXPECT_EQ(g_ram[0x116], 1);
  EXPECT_EQ(sa1_cpu_irq_pending(g_snes->cart->sa1), 0) << "acknowledged";
  EXPECT_GT(sa1_instructions_executed(g_snes->cart->sa1), 1000u) << "it idles in its own loop";

  ASSERT_EQ(picture_.width(), 256);
  ASSERT_EQ(picture_.height(), 224);
  EXPECT_EQ(off_green(), 0) << "pixels not green";
}

// The generic frame driver takes the SA-1's IRQ as well.
TEST_F(Sa1Rom, GenericDriverTakesTheChipsIrq) {
  info_ = *snes_generic_frame_driver_game_info("sa1");
  snes_generic_frame_driver_reset();
  boot("sa1_irq", &info_);
  run(30, false);
  snes_generic_frame_driver_reset();
  EXPECT_EQ(beamtest::wram_word(0x10), 0x600D);
  for (size_t i = 0; i < sizeof kResults; i++) EXPECT_EQ(g_ram[0x100 + i], kResults[i]) << "byte " << i;
  EXPECT_EQ(g_ram[0x114], 1) << "one IRQ";
}

TEST_F(Sa1Rom, MessagesAndVectorsBothWays) {
  boot_beam("sa1_msg");
  run(30, true);
  EXPECT_EQ(beamtest::wram_word(0x10), 0x600D) << "the ROM's own check";
  EXPECT_EQ(g_ram[0x202], 0x15) << "the SA-1's answer to message 7";
  EXPECT_EQ(g_ram[0x205], 0x1A) << "$2301 in the SA-1's NMI handler";
  EXPECT_EQ(g_ram[0x210], 0xC9) << "$2300 in the S-CPU's switched handler";
  EXPECT_EQ(g_ram[0x211], 1);
  EXPECT_EQ(g_ram[0x212], 0) << "the cartridge's own IRQ vector unused";
  EXPECT_EQ(off_green(), 0) << "pixels not green";
}

TEST_F(Sa1Rom, UnitsDrivenByTheSecondProcessor) {
  boot_beam("sa1_units");
  run(30, true);
  EXPECT_EQ(beamtest::wram_word(0x10), 0x600D) << "the ROM's own check";
  EXPECT_EQ(g_ram[0x116], 1);
  // A few of the bytes it checked: the DMA flag, the bit reader's last
  // read, the first planar row and the bitmap byte.
  EXPECT_EQ(g_ram[0x210], 0x20);
  EXPECT_EQ(g_ram[0x229], 0xB0);
  EXPECT_EQ(g_ram[0x240], 0xAA);
  EXPECT_EQ(g_ram[0x260], 0xBC);
  EXPECT_EQ(off_green(), 0) << "pixels not green";
}

TEST_F(Sa1Rom, SnapshotRoundTripsByteForByteAndResumes) {
  boot_beam("sa1_irq");
  run(1, false);
  std::vector<uint8_t> a(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(RtlSaveSnapshotToMemory(a.data(), a.size()), a.size());
  run(5, false);
  const uint64_t sa1_clock = sa1_master_clock(g_snes->cart->sa1);
  const uint64_t sa1_steps = sa1_instructions_executed(g_snes->cart->sa1);

  ASSERT_EQ(RtlLoadSnapshotFromMemory(a.data(), a.size()), 1) << RtlSnapshotLastError();
  std::vector<uint8_t> b(a.size());
  ASSERT_EQ(RtlSaveSnapshotToMemory(b.data(), b.size()), b.size());
  EXPECT_TRUE(a == b) << "save, load, save gives the same bytes";
  run(5, false);
  EXPECT_EQ(sa1_master_clock(g_snes->cart->sa1), sa1_clock);
  EXPECT_EQ(sa1_instructions_executed(g_snes->cart->sa1), sa1_steps);
  EXPECT_EQ(beamtest::wram_word(0x10), 0x600D);
}

}  // namespace
