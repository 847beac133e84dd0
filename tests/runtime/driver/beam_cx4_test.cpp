// A CX4 cartridge in the running machine: the guest starts an HG51B program
// through the register window, waits on the status byte while the chip is
// caught up from the machine's clock, and copies the result to work RAM.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/driver/beam_test_machine.h"
#include "snes/cart/cart_test_images.h"
#include "snes/cx4/cx4.h"

namespace {

// 65816 at $00:8000, entered in emulation mode.
const uint8_t kGuest[] = {
    0x78, 0x18, 0xFB,                    // sei; clc; xce
    0xE2, 0x20,                          // sep #$20
    0xA9, 0x00, 0x8F, 0x49, 0x7F, 0x00,  // program ROM base $01:8000
    0xA9, 0x80, 0x8F, 0x4A, 0x7F, 0x00,  //
    0xA9, 0x01, 0x8F, 0x4B, 0x7F, 0x00,  //
    0xA9, 0x00, 0x8F, 0x4D, 0x7F, 0x00,  // program page 0
    0x8F, 0x4E, 0x7F, 0x00,              //
    0x8F, 0x4F, 0x7F, 0x00,              // start at word 0
    0xAF, 0x5E, 0x7F, 0x00,              // wait: lda $7F5E
    0x29, 0x40,                          //       and #$40 (running)
    0xD0, 0xF8,                          //       bne wait
    0xAF, 0x80, 0x7F, 0x00, 0x8F, 0x00, 0x01, 0x7E,  // general register 0 -> $7E:0100
    0xAF, 0x81, 0x7F, 0x00, 0x8F, 0x01, 0x01, 0x7E,
    0xAF, 0x82, 0x7F, 0x00, 0x8F, 0x02, 0x01, 0x7E,
    0xA9, 0x01, 0x8F, 0x10, 0x00, 0x7E,  // done flag
    0x80, 0xFE,                          // bra *
};

// HG51B at $01:8000: data ROM entry 3, then (entry << 8) + general register 1, into register 0.
const uint16_t kChip[] = {
    0x6403,  // A = 3
    0x7000,  // data ROM[A]
    0x6008,  // A = data ROM result
    0x8261,  // A = (A << 8) + register 1 (0 at power-on)
    0xE060,  // register 0 = A
    0xFC00,  // halt
};

class BeamCx4 : public beamtest::BeamMachine {
 protected:
  void boot_chip_cart() {
    carttest::HeaderSpec h;
    h.name = "KESTRUNE CX4 RUN";
    h.cart_byte = 0xF3;
    h.maker = 0x33;
    h.extra_coprocessor = 0x10;
    std::vector<uint8_t> rom = carttest::image_with_header(0x10000, 0x7FC0, h);
    std::copy(std::begin(kGuest), std::end(kGuest), rom.begin());
    for (size_t i = 0; i < std::size(kChip); i++) {
      rom[0x8000 + 2 * i] = uint8_t(kChip[i]);
      rom[0x8000 + 2 * i + 1] = uint8_t(kChip[i] >> 8);
    }
    info_ = beamtest::game_info();
    boot_image(std::move(rom), &info_);
    ASSERT_NE(g_snes, nullptr);
    ASSERT_NE(g_snes->cart->cx4, nullptr);
  }
};

}  // namespace

TEST_F(BeamCx4, GuestRunsAChipProgramAndReadsItsResult) {
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "fast");
    use_exact(exact);
    boot_chip_cart();
    frames(3);
    EXPECT_EQ(g_ram[0x10], 1) << "the guest saw the chip stop";
    EXPECT_EQ(g_ram[0x100] | g_ram[0x101] << 8 | g_ram[0x102] << 16, 0xAAAA00);  // (0x2AAAAA << 8) & 0xFFFFFF
    EXPECT_EQ(cx4_irq_pending(g_snes->cart->cx4), 1) << "the halt raised the line (the guest masks it)";
  }
}
