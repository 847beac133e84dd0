// The headless runner's choice of frame driver: the beam-exact driver by
// default for test ROMs, --driver to choose, the summary line naming the
// driver that ran and counting emulated fields, and what a run of N frames
// covers under each driver (frame_poll counts the vblanks it sees by
// polling; the expected counts were checked once against the reference).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "runtime/common/le.h"
#include "support/test_support.h"

namespace {

struct RunResult {
  int status;
  std::string output;
};

RunResult run(const std::string &args) {
  RunResult r{-1, {}};
  r.status = testsupport::run_command(std::string(KESTRUNE_HEADLESS) + " " + args + " 2>&1", &r.output);
  return r;
}

// The same under a wall-clock bound, for runs that could hang.
RunResult run_bounded(const std::string &args) {
  RunResult r{-1, {}};
  r.status = testsupport::run_command("timeout 30 " + std::string(KESTRUNE_HEADLESS) + " " + args + " 2>&1", &r.output);
  return r;
}

class HeadlessDriver : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

// After 50 frames of frame_poll. Both drivers' frames end at the start of
// vblank, before the program has seen that vblank: 49 starts, half of them
// on RDNMI. (The reference shows 50 starts, 49 ends and 25 on RDNMI: its
// frames end some 15 lines into vblank, after its CPU has seen it begin.)
TEST_F(HeadlessDriver, DriverOptionChoosesTheDriverAndTheSummaryNamesIt) {
  struct Case {
    const char *option;
    const char *name;
    int starts, rdnmis;
  };
  const Case cases[] = {
      {"", "beam-exact", 49, 24},
      {"--driver beam", "beam-exact", 49, 24},
      {"--driver generic", "generic", 49, 24},
  };
  const std::string wram = dir_ + "/w.bin";
  for (const Case &c : cases) {
    const RunResult r =
        run("--rom " + testsupport::rom_path("frame_poll") + " --frames 50 --dump-wram " + wram + " " + c.option);
    ASSERT_EQ(r.status, 0) << c.option << "\n" << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("emulated fps \\(" + std::string(c.name) +
                                                       " frame driver\\)\n")))
        << c.option << "\n" << r.output;
    const std::vector<uint8_t> w = testsupport::read_file(wram);
    ASSERT_EQ(w.size(), 0x20000u);
    const int starts = le_load16(w.data() + 0x20), ends = le_load16(w.data() + 0x22);
    EXPECT_EQ(starts, c.starts) << c.option;
    EXPECT_EQ(le_load16(w.data() + 0x24), c.rdnmis) << c.option;
    EXPECT_GE(ends, starts - 1) << c.option;
    EXPECT_LE(ends, starts) << c.option;
  }
}

// The printed rate is emulated fields per wall second: rate x wall time
// gives the fields run (either driver's first frame is the 225 lines up to
// the first vblank, 0.86 of a field). The printed time has 3
// decimals and the rate 1, so their rounding is part of the tolerance.
TEST_F(HeadlessDriver, RateCountsEmulatedFields) {
  const struct {
    const char *option;
    double fields;
  } cases[] = {{"--driver beam", 299.0 + 225.0 / 262.0}, {"--driver generic", 299.0 + 225.0 / 262.0}};
  const std::regex line("in ([0-9.]+) s wall, ([0-9.]+) emulated fps");
  for (const auto &c : cases) {
    const RunResult r = run("--rom " + testsupport::rom_path("dma_spin") + " --frames 300 " + c.option);
    ASSERT_EQ(r.status, 0) << r.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, line)) << r.output;
    const double wall = std::stod(m[1]), fps = std::stod(m[2]);
    // A very fast run widens the tolerance by the printed rounding instead
    // of going unchecked; a run that printed no time at all is wrong.
    ASSERT_GT(wall, 0.0) << r.output;
    ASSERT_GT(fps, 0.0) << r.output;
    const double rounding = 0.0005 / wall + 0.05 / fps;
    EXPECT_NEAR(fps * wall / c.fields, 1.0, 0.01 + rounding) << c.option << "\n" << r.output;
  }
}

// The self-checking ROMs that run on a console (not the cycle-probe ones of
// the flat harness) end with their pass word in work RAM under the default
// driver within 60 frames, as they do on the reference.
TEST_F(HeadlessDriver, SelfCheckingRomsPassUnderTheDefaultDriver) {
  const char *roms[] = {"boot_lorom",   "boot_hirom",   "cart_sram_lorom", "cart_sram_hirom",  "cpu_stack",
                        "cpu_stp",      "cpu_emu_irq",  "cpu_emu_wrap",    "cpu_wai",          "frame_wai",
                        "interp_addr",  "interp_arith", "interp_blockmove", "ppu_hdma_coldata",
                        "cpu_open_bus", "cpu_emu_dp"};
  const std::string wram = dir_ + "/w.bin";
  for (const char *rom : roms) {
    const RunResult r = run("--rom " + testsupport::rom_path(rom) + " --frames 60 --dump-wram " + wram);
    ASSERT_EQ(r.status, 0) << rom << "\n" << r.output;
    const std::vector<uint8_t> w = testsupport::read_file(wram);
    ASSERT_EQ(w.size(), 0x20000u) << rom;
    EXPECT_EQ(le_load16(w.data() + 0x10), 0x600D) << rom << ": result $" << std::hex << le_load16(w.data() + 0x10) << ", case " << std::dec
                                     << le_load16(w.data() + 0x12);
  }
}

// A line IRQ handler that never returns and restarts eight 64 KiB DMAs on
// every pass: each frame still ends, under both drivers, also while the
// generic driver draws the frame and runs that line's IRQ again. The run is
// held to 30 s by `timeout`, which exits 124 when the frames hang.
TEST_F(HeadlessDriver, ALineIrqHandlerThatNeverReturnsStillEndsEveryFrame) {
  const std::string wram = dir_ + "/w.bin";
  for (const char *driver : {"beam", "generic"}) {
    const RunResult r = run_bounded("--rom " + testsupport::rom_path("dma_irq_runaway") + " --frames 6 --driver " +
                                    driver + " --png " + dir_ + "/p.png --dump-wram " + wram);
    ASSERT_EQ(r.status, 0) << driver << " (124: the frames never ended)\n" << r.output;
    const std::vector<uint8_t> w = testsupport::read_file(wram);
    ASSERT_EQ(w.size(), 0x20000u) << driver;
    EXPECT_EQ(le_load16(w.data() + 0x10), 0x600D) << driver << ": the IRQ was never taken";
  }
}

TEST_F(HeadlessDriver, RefusesAnUnknownDriverAndListsTheOption) {
  const struct {
    const char *args;
    int status;
    const char *message;
  } cases[] = {
      {"--rom x --driver fast", 2, "unknown frame driver \"fast\" (expected beam or generic)"},
      {"--rom x --driver", 2, "--driver needs a name"},
      {"--help", 0, "[--driver beam|generic]"},
  };
  for (const auto &c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

}  // namespace
