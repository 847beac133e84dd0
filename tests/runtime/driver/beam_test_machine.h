// A machine driven by the beam-exact frame driver: its GameInfo (frame and
// snapshot hooks), the strategy chosen through KESTRUNE_BEAM_EXACT, and the
// process-wide beam switches put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/driver_test_machine.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/state/state_stream.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "support/test_support.h"
#include "runtime/switches/switches.h"

namespace beamtest {


// The driver's own record, so a hook it adds reaches every test.
inline GameInfo game_info() {
  GameInfo g = *snes_beam_frame_driver_game_info("beam");
  g.title = "beam";
  return g;
}

inline uint16_t wram_word(uint32_t a) { return uint16_t(g_ram[a] | (g_ram[a + 1] << 8)); }

// Chooses the strategy for the rest of the test (restored by the fixture).
class BeamMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *v = std::getenv("KESTRUNE_BEAM_EXACT");
    had_exact_ = v != nullptr;
    if (v) saved_exact_ = v;
    rdnmi_beam_ = snes_rdnmi_beam_enabled();
    // The beam's NMI latch is part of the console; the game's own driver
    // is what turns it off.
    snes_set_rdnmi_beam_enabled(true);
  }
  void TearDown() override {
    snes_beam_frame_driver_set_hooks(nullptr);
    snes_beam_frame_driver_reset();
    if (had_exact_)
      setenv("KESTRUNE_BEAM_EXACT", saved_exact_.c_str(), 1);
    else
      unsetenv("KESTRUNE_BEAM_EXACT");
    switches_reload();
    snes_set_rdnmi_beam_enabled(rdnmi_beam_);
    drivertest::free_machine();
  }

  void use_exact(bool exact) {
    setenv("KESTRUNE_BEAM_EXACT", exact ? "1" : "0", 1);
    switches_reload();
  }

  // Builds the machine for a test ROM from power-on under `info`.
  void boot(const char *rom_name, const GameInfo *info) {
    std::vector<uint8_t> image = testsupport::read_file(testsupport::rom_path(rom_name));
    ASSERT_FALSE(image.empty()) << rom_name;
    boot_image(std::move(image), info);
  }
  // The same from an image built by the test.
  void boot_image(std::vector<uint8_t> image, const GameInfo *info) {
    rom_ = std::move(image);
    drivertest::free_machine();
    // HDMAEN's last value is process-wide; a console boots with HDMA off,
    // not with the channels of the ROM run before.
    g_kestrune_last_hdmaen = 0;
    RtlRegisterGame(info);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    snes_beam_frame_driver_reset();
    PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  }
  void boot_beam(const char *rom_name) {
    info_ = game_info();
    boot(rom_name, &info_);
  }

  static void frames(int n) {
    for (int i = 0; i < n; i++) RtlRunFrame(0);
  }

  GameInfo info_{};
  std::vector<uint8_t> rom_;

 private:
  bool had_exact_ = false;
  std::string saved_exact_;
  bool rdnmi_beam_ = true;
};

}  // namespace beamtest
