// Where the sound unit's port writes reach the CPU, from power-on on: the
// ROMs read port 0 in unrolled trains (62 master clocks per read) and keep
// the bytes in work RAM, which snes-headless dumps.
//   - apu_poweron_0 and apu_poweron_2: the boot ROM's $AA announcement; the
//     second train starts 2 NOPs (28 master clocks) later. Read 25 is the
//     first to see $AA in both, which brackets the moment to a few master
//     clocks: with the boot ROM's first instruction on the 4th cycle after
//     power-on the first train saw it at read 26, on the 1st cycle the second
//     train saw it at read 24.
//   - apu_timer_ticks: an uploaded program counts timer-2 steps on port 0;
//     the train shows where each step lands against the CPU. With a one-cycle
//     head start of the timers' prescalers, seven reads saw a step one read
//     early.
// Every expected value was checked identical, read for read, against the
// reference machine's work RAM for the same ROM, under the beam-exact frame
// driver (snes-headless's default; the generic driver does not keep the
// CPU's timing to the master clock, so its trains differ). A longer train of the timer program (200 reads) also showed
// two reads past these 128 that see a step one read later than the
// reference does: a remainder below one SPC cycle, left open.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr size_t kTrainAt = 0x1000;  // work RAM offset of the train

struct TrainCase {
  const char *rom;
  const char *expected_hex;  // the train, two hex digits per read
};
void PrintTo(const TrainCase &c, std::ostream *os) { *os << c.rom; }

// 25 reads of $00, then $AA.
const char kPowerOn[] =
    "00000000000000000000000000000000000000000000000000"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// The upload's last index ($12) until the program's first count, then the
// counts 1 to $16.
const char kTimerTicks[] =
    "1212121212121212121212121212010101010202020202030303030304040404040404050505050506060606060707070707080808080809"
    "090909090a0a0a0a0a0b0b0b0b0b0b0b0c0c0c0c0c0d0d0d0d0d0e0e0e0e0e0f0f0f0f0f1010101010111111111212121212121212131313"
    "13131414141414151515151616161616";

const TrainCase kTrains[] = {
    {"apu_poweron_0", kPowerOn},
    {"apu_poweron_2", kPowerOn},
    {"apu_timer_ticks", kTimerTicks},
};

std::vector<uint8_t> from_hex(const char *hex) {
  std::vector<uint8_t> out;
  for (const char *p = hex; p[0] && p[1]; p += 2) out.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
  return out;
}

class ApuPortTrain : public ::testing::TestWithParam<TrainCase> {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_P(ApuPortTrain, MatchesTheReferenceReadForRead) {
  const TrainCase &c = GetParam();
  const std::string wram = dir_ + "/wram.bin";
  const std::string cmd = std::string(KESTRUNE_HEADLESS) + " --rom " + testsupport::rom_path(c.rom) +
                          " --driver beam --frames 3 --dump-wram " + wram + " > /dev/null 2>&1";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
  const std::vector<uint8_t> ram = testsupport::read_file(wram);
  const std::vector<uint8_t> want = from_hex(c.expected_hex);
  ASSERT_GE(ram.size(), kTrainAt + want.size());
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_EQ(int(ram[kTrainAt + i]), int(want[i])) << "read " << i;
}

INSTANTIATE_TEST_SUITE_P(Roms, ApuPortTrain, ::testing::ValuesIn(kTrains),
                         [](const ::testing::TestParamInfo<TrainCase> &i) { return std::string(i.param.rom); });

}  // namespace
