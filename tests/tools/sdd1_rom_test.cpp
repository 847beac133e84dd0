// sdd1_dma on the whole machine: three blocks compressed by the tests'
// encoder go through the S-CPU's DMA and the S-DD1 into work RAM, where the
// ROM compares them with their plain bytes. The reference machine
// decompressed the same blocks to the same bytes and showed the same
// all-green picture after 30 frames.
#include <gtest/gtest.h>

#include "runtime/driver/beam_test_machine.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "tools/snes_headless/headless_picture.h"

namespace {

class Sdd1Rom : public beamtest::BeamMachine {};

TEST_F(Sdd1Rom, DmaDeliversDecompressedBlocks) {
  boot_beam("sdd1_dma");
  ASSERT_EQ(g_snes->cart->type, kCartSdd1);
  HeadlessPicture picture;
  for (int f = 0; f < 30; f++) {
    if (f == 29) picture.field_begins(g_ppu);
    RtlRunFrame(0);
    if (f == 29) picture.bind(g_ppu);
    g_rtl_game_info->draw_ppu_frame();
    if (f == 29) picture.take(g_ppu);
  }
  EXPECT_EQ(beamtest::wram_word(0x10), 0x600D) << "the ROM's own check";
  EXPECT_EQ(g_ram[0x14], 0) << "$4801 after the last block";
  // The start of the first block: $F0 and $00 pairs.
  EXPECT_EQ(g_ram[0x2000], 0xF0);
  EXPECT_EQ(g_ram[0x2001], 0x00);
  int off = 0;
  for (int i = 0; i < picture.width() * picture.height(); i++) off += (picture.pixels()[i] & 0xFFFFFF) != 0x00FF00;
  EXPECT_EQ(off, 0) << "pixels not green";
}

}  // namespace
