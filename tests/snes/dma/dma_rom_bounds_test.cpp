// Self-checking DMA ROMs that once crashed the machine or hung it inside one
// guest instruction, each run in a child process under a wall-clock bound.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "snes/dma/dma_rom_runner.h"

namespace {

using dmatest::Driver;

// The test compares this with the word at $10 of work RAM. An empty RAM image reads as 0 there, so
// it can't pass by accident.
constexpr uint16_t kPass = 0x600D;
// Covers the child's whole run, boot and all frames together; past it the child is killed.
constexpr int kBoundSeconds = 15;

struct Case {
  const char *rom;
  Driver driver;
  int frames;
  const char *what;
};

// The result becomes part of a test name, so keep it to letters, digits and underscores. A new
// driver without its own case would also be called "generic".
const char *driver_name(Driver d) {
  switch (d) {
    case Driver::kBeam: return "beam";
    case Driver::kBeamPlain: return "beam_plain";
    case Driver::kBeamExact: return "beam_exact";
    default: return "generic";
  }
}

// GoogleTest finds this through the argument's namespace, so it must stay beside Case; without it
// a failure would dump the struct's raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.rom << " under the " << driver_name(c.driver) << " driver"; }

class DmaRomBounds : public ::testing::TestWithParam<Case> {};

TEST_P(DmaRomBounds, EndsInTimeAndPassesItsChecks) {
  const Case &c = GetParam();
  const dmatest::RomRun o = dmatest::run_rom_bounded(c.rom, c.driver, c.frames, kBoundSeconds);
  // Must come first: an unfinished run leaves status at 0, which would read as a normal exit with
  // code 0.
  ASSERT_TRUE(o.finished) << c.rom << ": no result within " << kBoundSeconds << " s (" << c.what << ")";
  ASSERT_TRUE(WIFEXITED(o.status)) << c.rom << " died by signal " << (WIFSIGNALED(o.status) ? WTERMSIG(o.status) : 0)
                                   << " (" << c.what << ")";
  // Exit code 3 means the ROM failed to load, 4 that sending work RAM back failed.
  ASSERT_EQ(WEXITSTATUS(o.status), 0) << c.rom;
  const uint16_t result = o.word(0x10);
  EXPECT_EQ(result, kPass) << c.rom << ": mailbox $" << std::hex << result << " ($BAD0 + failed case)";
}

// Each pair of ROM and driver may appear only once, since the two alone form the test's name.
const Case kCases[] = {
    {"dma_abus_regs", Driver::kBeam, 6, "a DMA writing $420B through the A bus nests without end"},
    {"dma_abus_regs", Driver::kGeneric, 6, "a DMA writing $420B through the A bus nests without end"},
    {"dma_abus_self", Driver::kBeam, 3, "a DMA rewriting its own count and address never ends"},
    {"dma_abus_self", Driver::kGeneric, 3, "a DMA rewriting its own count and address never ends"},
    {"dma_hdma_share", Driver::kBeam, 4, "HDMA reloading a shared count keeps the general DMA alive"},
    {"dma_nmi_runaway", Driver::kBeamPlain, 3, "an NMI handler of endless long DMAs holds the frame for ever"},
    {"dma_nmi_runaway", Driver::kBeamExact, 3, "an NMI handler of endless long DMAs holds the frame for ever"},
    {"dma_nmi_runaway", Driver::kGeneric, 3, "an NMI handler of endless long DMAs holds the frame for ever"},
    {"dma_irq_runaway", Driver::kBeam, 6, "a line IRQ handler of endless long DMAs holds the frame for ever"},
    {"dma_irq_runaway", Driver::kGeneric, 6, "a line IRQ handler of endless long DMAs, run again while the frame is drawn"},
};

INSTANTIATE_TEST_SUITE_P(Roms, DmaRomBounds, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           // The first case, for example, becomes dma_abus_regs_beam.
                           return std::string(info.param.rom) + "_" + driver_name(info.param.driver);
                         });

}  // namespace
