// A DSP-1 cartridge in the running machine: the guest hands the firmware a
// word through the data register, waits on RQM in the status register while
// the chip is caught up from the machine's clock, and reads the answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "runtime/driver/beam_test_machine.h"
#include "snes/cart/cart_test_images.h"
#include "snes/dsp1/dsp1.h"

namespace {

// 65816 at $00:8000, entered in emulation mode.
const uint8_t kGuest[] = {
    0x78, 0x18, 0xFB,                    // sei; clc; xce
    0xE2, 0x20,                          // sep #$20
    0xAF, 0x00, 0x70, 0x00, 0x10, 0xFA,  // wait for RQM
    0xA9, 0x34, 0x8F, 0x00, 0x60, 0x00,  // word $1234, low byte first
    0xA9, 0x12, 0x8F, 0x00, 0x60, 0x00,
    0xAF, 0x00, 0x70, 0x00, 0x10, 0xFA,  // wait for RQM
    0xAF, 0x00, 0x60, 0x00, 0x8F, 0x00, 0x01, 0x7E,  // answer -> $7E:0100
    0xAF, 0x00, 0x60, 0x00, 0x8F, 0x01, 0x01, 0x7E,
    0xA9, 0x01, 0x8F, 0x10, 0x00, 0x7E,  // done flag
    0x80, 0xFE,                          // bra *
};

// Firmware: ask for a word, add 1, hand it back, wait until it is read.
const uint32_t kFirmware[] = {
    0x97C000,  // jump to 0 while RQM is set
    0xC00006,  // DR = 0, RQM = 1
    0x97C008,  // wait while RQM is set
    0x000091,  // A = DR
    0x090000,  // A += 1
    0x000016,  // DR = A, RQM = 1
    0x97C018,  // wait while RQM is set
    0xA0001C,  // stay
};

class BeamDsp1 : public beamtest::BeamMachine {
 protected:
  void TearDown() override {
    unsetenv("KESTRUNE_DSP1_ROM");
    BeamMachine::TearDown();
  }
  void boot_chip_cart() {
    std::vector<uint8_t> fw(kDsp1FirmwareSize, 0);
    for (size_t i = 0; i < std::size(kFirmware); i++)
      for (int k = 0; k < 3; k++) fw[3 * i + size_t(k)] = uint8_t(kFirmware[i] >> (8 * k));
    const std::string path = testsupport::make_temp_dir() + "/dsp1b.rom";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(fw.data()), std::streamsize(fw.size()));
    setenv("KESTRUNE_DSP1_ROM", path.c_str(), 1);
    switches_reload();

    carttest::HeaderSpec h;
    h.name = "KESTRUNE DSP1 RUN";
    h.cart_byte = 0x03;  // ROM with a DSP
    std::vector<uint8_t> rom = carttest::image_with_header(0x10000, 0x7FC0, h);
    std::copy(std::begin(kGuest), std::end(kGuest), rom.begin());
    info_ = beamtest::game_info();
    boot_image(std::move(rom), &info_);
    ASSERT_NE(g_snes, nullptr);
    ASSERT_NE(g_snes->cart->dsp1, nullptr);
  }
};

}  // namespace

TEST_F(BeamDsp1, GuestAndFirmwareExchangeWords) {
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "fast");
    use_exact(exact);
    boot_chip_cart();
    frames(3);
    EXPECT_EQ(g_ram[0x10], 1) << "the guest got its answer";
    EXPECT_EQ(g_ram[0x100] | g_ram[0x101] << 8, 0x1235);
    EXPECT_EQ(dsp1_host_writes(g_snes->cart->dsp1), 2u);
  }
}
