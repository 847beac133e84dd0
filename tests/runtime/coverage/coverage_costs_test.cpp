// The instruction cost table: one record per address, mode, emulation flag
// and processor; at most 32 probes, after which samples are dropped and
// counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/coverage/coverage.h"
#include "runtime/coverage/coverage_test_support.h"

namespace {

// Writes the block into a memory stream and returns it as text. The buffer and length are read
// after fclose, which flushes the stream and settles both; the buffer then belongs to the caller
// and must be freed.
std::string cost_block() {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  tier2_capture_write_costs(f);
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

// Builds one record character for character, so finding it in the block checks field order and
// formatting along with the values. The address is padded to six upper-case hex digits.
std::string record(const char *processor, uint32_t pc, const char *mx, int e, unsigned long long n,
                   unsigned long long cycles) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
                "\"entry_mx\":\"%s\",\"emulation\":%d,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                processor, pc, mx, e, n, cycles);
  return buf;
}

class CoverageCosts : public ::testing::Test {
 protected:
  // A new identity starts an empty table.
  void SetUp() override { tier2_capture_set_identity(nullptr, nullptr, nullptr, nullptr); }
  // A member is built before SetUp runs and destroyed after TearDown, so the identity reset in
  // SetUp already happens inside this scope.
  coveragetest::ScopedCoverageCapture scope_;
};

TEST_F(CoverageCosts, EmptyTableWritesAnEmptyBlock) {
  EXPECT_EQ(cost_block(), "\"dropped_cost_samples\":0,\"costs\":[],");
  EXPECT_EQ(tier2_capture_dropped_costs(), 0u);
}

// The first two samples share one key and add up to 2 instructions and 6 + 4 = 10 cycles. The sa1
// sample differs from them in the processor alone and keeps its own record of 1 and 5.
TEST_F(CoverageCosts, SamplesAddUpPerKeyAndProcessorsKeepTheirOwnRecords) {
  tier2_capture_instruction(0x808000, 3, 0, 6);
  tier2_capture_instruction(0x808000, 3, 0, 4);
  tier2_capture_cpu_instruction(1, 0x808000, 3, 0, 5);
  tier2_capture_instruction(0x808000, 2, 0, 3);  // another mode
  tier2_capture_instruction(0x808000, 2, 1, 7);  // emulation mode
  const std::string block = cost_block();
  EXPECT_NE(block.find(record("snes_cpu", 0x808000, "M1X1", 0, 2, 10)), std::string::npos) << block;
  EXPECT_NE(block.find(record("sa1", 0x808000, "M1X1", 0, 1, 5)), std::string::npos) << block;
  EXPECT_NE(block.find(record("snes_cpu", 0x808000, "M1X0", 0, 1, 3)), std::string::npos) << block;
  EXPECT_NE(block.find(record("snes_cpu", 0x808000, "M1X0", 1, 1, 7)), std::string::npos) << block;
  size_t records = 0;
  // Stepping one past each match ends the loop; searching from the match itself would find it
  // again.
  for (size_t at = 0; (at = block.find("\"record_kind\"", at)) != std::string::npos; at++) records++;
  EXPECT_EQ(records, 4u);
  // With position 0, rfind can match at the very start alone, so this is a prefix test.
  EXPECT_EQ(block.rfind("\"dropped_cost_samples\":0,\"costs\":[{", 0), 0u);
  EXPECT_EQ(block.substr(block.size() - 3), "}],");
}

TEST_F(CoverageCosts, AFullProbeRunDropsTheSample) {
  // Addresses $20000 apart land on the same slot (131,072 slots), so these
  // 32 keys fill the probe run of the 33rd.
  for (uint32_t k = 0; k < 32; k++) tier2_capture_instruction(0x010000 + k * 0x20000, 0, 0, 2);
  EXPECT_EQ(tier2_capture_dropped_costs(), 0u);
  // The 33rd key, 0x410000, meets 32 other keys in its probe run and is dropped.
  tier2_capture_instruction(0x010000 + 32 * 0x20000, 0, 0, 2);
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
  tier2_capture_instruction(0x010000, 0, 0, 2);  // a key already in the run still counts
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
  const std::string block = cost_block();
  EXPECT_EQ(block.rfind("\"dropped_cost_samples\":1,", 0), 0u);
  EXPECT_NE(block.find(record("snes_cpu", 0x010000, "M0X0", 0, 2, 4)), std::string::npos);
}

TEST_F(CoverageCosts, NothingIsCountedWhileCaptureIsOff) {
  tier2_capture_configure(0, -1, 0);
  tier2_capture_instruction(0x808000, 3, 0, 6);
  EXPECT_EQ(cost_block(), "\"dropped_cost_samples\":0,\"costs\":[],");
}

TEST_F(CoverageCosts, ANewIdentityForgetsTheTable) {
  tier2_capture_instruction(0x808000, 3, 0, 6);
  // These 33 colliding keys cause one drop, so the final check covers the drop counter as well as
  // the records.
  for (uint32_t k = 0; k < 33; k++) tier2_capture_instruction(0x020000 + k * 0x20000, 0, 0, 2);
  ASSERT_EQ(tier2_capture_dropped_costs(), 1u);
  tier2_capture_set_identity("ab", "main", "", "lorom");
  EXPECT_EQ(cost_block(), "\"dropped_cost_samples\":0,\"costs\":[],");
}

}  // namespace
