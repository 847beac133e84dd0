// Self-checking 65816 programs (tests/roms/src/interp_*.s, cpu_stack.s,
// cpu_emu_dp.s) run on the flat harness from their reset vector until STP;
// each reports through the mailbox word at $7E:0010 ($600D pass, $BAD0 +
// case on failure).
#include <gtest/gtest.h>

#include "interp_harness.h"
#include "support/test_support.h"

using namespace interptest;

namespace {

constexpr uint64_t kStepCap = 2000000;

class InterpRom : public testing::TestWithParam<const char *> {};

}  // namespace

TEST_P(InterpRom, ReportsPass) {
  std::vector<uint8_t> image = testsupport::read_file(testsupport::rom_path(GetParam()));
  ASSERT_FALSE(image.empty()) << GetParam();
  for (int fast = 0; fast < 2; fast++) {
    SCOPED_TRACE(fast ? "with word fast paths" : "byte callbacks only");
    FlatBus bus;
    ASSERT_TRUE(load_lorom(&bus, image));
    Interp816Cpu cpu = make_cpu(&bus, fast != 0);
    interp816_reset(&cpu);
    RomRun run = run_until_stop(&cpu, &bus, kStepCap);
    EXPECT_TRUE(run.stopped) << "no STP within " << kStepCap << " steps; PC=" << std::hex << int(cpu.K) << ":"
                             << cpu.PC;
    EXPECT_EQ(bus.peek16(kMailboxResult), 0x600D)
        << "result $" << std::hex << bus.peek16(kMailboxResult) << ", last case " << std::dec
        << bus.peek16(kMailboxCase);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, InterpRom,
                         testing::Values("interp_arith", "interp_branch", "interp_addr", "interp_blockmove",
                                         "interp_modes", "cpu_stack", "cpu_emu_dp"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
