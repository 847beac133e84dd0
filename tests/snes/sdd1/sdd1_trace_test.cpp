// The S-DD1's diagnostic lines: off by default, every decoded bit traced
// when KESTRUNE_SDD1_DEBUG is set, register lines cut off after their first
// 30, and the three bank pages of KESTRUNE_MMC_MAP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes/machine/machine_fixture.h"
#include "snes/sdd1/sdd1.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The search resumes one character past each hit, so overlapping matches count too. A tag may be
// just the start of a line: "[SDD1_WRITE] $480" matches a write to any register from $4800 to
// $480F.
int count(const std::string &text, const std::string &tag) {
  int n = 0;
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) n++;
  return n;
}

struct Sdd1Trace : ::testing::Test {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x100000, 0);
  Sdd1 *chip = nullptr;
  void SetUp() override {
    rom[0x40000] = 0xC8;  // a linear block: one byte, 0x55
    chip = sdd1_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  }
  void TearDown() override { sdd1_destroy(chip); }
  // Each test sets its environment before calling this, but SetUp has already created the chip, so
  // the variables must take effect after sdd1_create. The EXPECT checks do not return early, so
  // the capture is always closed at the end.
  std::string run() {
    CaptureStderr();
    // Forty writes overrun the limit of 30, and each value is its own index, so the last line
    // printed shows 29, or $1D.
    for (int i = 0; i < 40; i++) sdd1_write(chip, 0x4800, uint8_t(i));
    uint8_t out = 0;
    // One output byte means eight decoded bits, which the debug test counts as eight lines per
    // tag.
    EXPECT_EQ(sdd1_decompress_to_buf(chip, 0xC40000, 1, &out, 1), 1u);
    EXPECT_EQ(out, 0x55);
    (void)sdd1_mmc_offset(chip, 0xC2D123);
    (void)sdd1_mmc_offset(chip, 0xC30000);
    return GetCapturedStderr();
  }
};

TEST_F(Sdd1Trace, OffUnlessAsked) {
  machinetest::ScopedEnv env{{"KESTRUNE_SDD1_DEBUG", nullptr}, {"KESTRUNE_MMC_MAP", nullptr}};
  EXPECT_EQ(run(), "");
}

TEST_F(Sdd1Trace, DebugTracesEveryBitAndTheFirstRegisterWrites) {
  machinetest::ScopedEnv env{{"KESTRUNE_SDD1_DEBUG", ""}, {"KESTRUNE_MMC_MAP", nullptr}};
  const std::string text = run();
  EXPECT_EQ(count(text, "[SDD1_WRITE] $480"), 30);
  EXPECT_NE(text.find("[SDD1_WRITE] $4800=$1D (raw=$4800)\n"), std::string::npos) << text.substr(0, 400);
  EXPECT_EQ(count(text, "[SDD1_CM] bitplane_type=C0 "), 8) << "one line per decoded bit";
  EXPECT_EQ(count(text, "[SDD1_BG_PRE] "), 8);
  EXPECT_NE(text.find("[SDD1_GCR] byte0=C8 byte1=00 bit_count=5 code_len=0 codeword=80 ESCAPE\n"), std::string::npos);
  EXPECT_NE(text.find("[SDD1_GRC] code_num=0 codeword=80 -> LPSind=1 MPScount=0 (table_idx=1)\n"), std::string::npos);
  EXPECT_EQ(count(text, "[MMC_MAP]"), 0);
}

TEST_F(Sdd1Trace, MmcMapNamesThreePages) {
  machinetest::ScopedEnv env{{"KESTRUNE_SDD1_DEBUG", nullptr}, {"KESTRUNE_MMC_MAP", "1"}};
  const std::string text = run();
  // run() makes two offset look-ups, $C2D123 and $C30000, yet only the first may print a line.
  EXPECT_EQ(count(text, "[MMC_MAP]"), 1) << text;
  EXPECT_NE(text.find("[MMC_MAP] addr24=C2D123 off=02D123 p4=00 p5=01 p6=02 p7=03\n"), std::string::npos) << text;
}

}  // namespace
