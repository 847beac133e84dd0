// Tier-2 discoveries and the execution-share report.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "runtime/coverage/coverage.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "runtime/coverage/coverage_test_support.h"

namespace {

// Records tier-2 outcomes under a site, target, mode and kind, then reads them back as records, as
// aggregate counts and as JSON. The fixture points g_cpu.wram at g_ram and opens a coverage
// capture before it resets the table, and teardown resets again while that capture is still open.
// The cycle-share test at the end runs outside the fixture, so it saves and restores g_cpu itself.
class Tier2 : public testing::Test {
 protected:
  void SetUp() override {
    saved_cpu_ = g_cpu;
    g_cpu.wram = g_ram;
    capture_.emplace();
    Tier2CoverageReset();
  }
  void TearDown() override {
    Tier2CoverageReset();
    capture_.reset();
    g_cpu = saved_cpu_;
  }
  // Walks the table from index 0 to the first null. The mode is not compared, so of two records
  // that differ only in mode the earlier one is returned.
  static const Tier2Discovery *find(uint32_t site, uint32_t target, uint8_t kind) {
    for (int32_t i = 0; const Tier2Discovery *d = tier2_discovery_at(i); i++)
      if (d->site_pc24 == site && d->target_pc24 == target && d->kind == kind) return d;
    return nullptr;
  }
  CpuState saved_cpu_{};
  std::optional<coveragetest::ScopedCoverageCapture> capture_;
};

TEST_F(Tier2, OutcomesCountAndTakePendingHitsBack) {
  // Both calls give 0, so the repeat adds a pending hit to the first record and does not open a
  // second one.
  EXPECT_EQ(tier2_discover(0x808000, 0x809000, 2, kTier2IndirectGoto, -1), 0);
  EXPECT_EQ(tier2_discover(0x808000, 0x809000, 2, kTier2IndirectGoto, -1), 0);
  tier2_record(0x808000, 0x809000, 2, kTier2IndirectGoto, kTier2Completed);
  tier2_record(0x808000, 0x809000, 2, kTier2IndirectGoto, kTier2Observed);
  tier2_record(0x808000, 0x809000, 2, kTier2IndirectGoto, kTier2Yielded);
  tier2_record(0x808000, 0x809000, 2, kTier2IndirectGoto, kTier2Bail);
  const Tier2Discovery *d = find(0x808000, 0x809000, kTier2IndirectGoto);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->completed_hits, 1u);
  EXPECT_EQ(d->observed_hits, 1u);
  EXPECT_EQ(d->yielded_hits, 1u);
  EXPECT_EQ(d->bail_hits, 1u);
  // Without the floor at zero the count would go 2, 1, 0 and then wrap.
  EXPECT_EQ(d->pending_hits, 0u) << "two pending, three outcomes that take one back, never below 0";
  // 0x1F is five bits: one for the pending row and four for the outcomes recorded above.
  EXPECT_EQ(d->journal_mask, 0x1Fu) << "pending row and one row per outcome type";
  EXPECT_STREQ(d->reason, "exact_entry_unavailable");
  // Another kind, mode or target is another record.
  tier2_record(0x808000, 0x809000, 3, kTier2IndirectGoto, kTier2Observed);
  tier2_record(0x808000, 0x809000, 2, kTier2GotoGap, kTier2Observed);
  int sites = 0;
  uint64_t completed = 0, bail = 0;
  EXPECT_EQ(interp_tier2_stats(&sites, &completed, &bail), 3);
  // The three records share site 0x808000, so this figure counts records and not distinct site
  // addresses.
  EXPECT_EQ(sites, 3);
  EXPECT_EQ(completed, 1u);
  EXPECT_EQ(bail, 1u);
  EXPECT_EQ(g_tier2_cov_count, 3u);
  EXPECT_EQ(g_tier2_journal_failures, 0u) << "every row reached the journal";
}

TEST_F(Tier2, CaptureOffRecordsNothing) {
  g_tier2_capture_active = 0;
  EXPECT_EQ(tier2_discover(0x808000, 0x809000, 0, kTier2CallGap, -1), -1);
  // The target lies in work RAM, so this call would also add a RAM routine if capture were on.
  tier2_record(0x808000, 0x7E2000, 0, kTier2CallGap, kTier2Completed);
  EXPECT_EQ(tier2_discovery_at(0), nullptr);
  EXPECT_EQ(g_ram_routine_count, 0u);
}

TEST_F(Tier2, RamRoutinesAreFingerprintedUpToSixtyFour) {
  std::memset(g_ram, 0xEA, 0x4000);
  // Entries are 64 bytes apart, so the last one, i = 64, is 0x7E1000. Its 512 bytes would end at
  // 0x1200, well inside the filled area. It is the one counted as overflow.
  for (uint32_t i = 0; i < 65; i++) tier2_record(0x808000, 0x7E0000 + i * 64, 0, kTier2CallGap, kTier2Completed);
  EXPECT_EQ(g_ram_routine_count, 64u);
  EXPECT_EQ(g_ram_routine_overflow, 1u);
  const Tier2RamRoutine *r = tier2_ram_routine_at(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->entry_pc24, 0x7E0000u);
  EXPECT_EQ(r->first_caller_pc24, 0x808000u);
  uint8_t expected[512];
  std::memcpy(expected, g_ram, 512);
  EXPECT_EQ(r->hash, fnv1a32(expected, 512));
  EXPECT_EQ(std::memcmp(r->bytes, expected, 512), 0);
  EXPECT_EQ(r->nondeterministic, 0);
  // Changing bytes mark a routine as nondeterministic on its next hit.
  g_ram[0x0005] = 0x00;
  // The byte changed at offset 5 is within the 512 fingerprinted bytes. This is the second hit on
  // the entry, after i = 0 in the loop.
  tier2_record(0x808000, 0x7E0000, 0, kTier2CallGap, kTier2Completed);
  EXPECT_EQ(r->nondeterministic, 1);
  EXPECT_EQ(r->hits, 2u);
}

TEST_F(Tier2, DumpJsonListsTheDiscoveries) {
  // Mode 6 is binary 110: emulation 1, M 1, X 0, which the dump prints as M1X0 with emulation 1.
  tier2_record(0x80ABCD, 0x812345, 6, kTier2CallGap, kTier2Observed);
  char buf[2048] = {};
  FILE *f = fmemopen(buf, sizeof buf, "w");
  Tier2CoverageDumpJson(f);
  // The stream is buffered, so it has to be closed before buf is read.
  std::fclose(f);
  const std::string text = buf;
  // The total stays 0 although one hit was observed, so observed hits are not part of it.
  EXPECT_EQ(text.find("  \"tier2_coverage\": {\n    \"total_tier_hits\": 0,\n    \"distinct_sites\": 1,\n"), 0u)
      << text;
  EXPECT_NE(text.find("\"site_pc24\":\"0x80ABCD\",\"target_pc24\":\"0x812345\",\"entry_mx\":\"M1X0\","
                      "\"emulation\":1,\"site_kind\":\"call_gap\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"observed_hits\":1,\"completed_hits\":0"), std::string::npos) << text;
  // The block ends in a comma: it is a fragment for a larger JSON object, not a document of its
  // own.
  const std::string tail = "\n    ]\n  },\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST(ExecutionShare, SplitsTheCyclesBetweenInterpreterAndGeneratedCode) {
  const CpuState saved = g_cpu;
  InterpExecutionShare s;
  // With no cycles at all both shares must be 0 and not the result of a division by zero.
  g_cpu.cycles = 0;
  InterpExecutionShareGet(&s);
  EXPECT_EQ(s.interp_cycle_pct, 0.0);
  EXPECT_EQ(s.aot_cycle_pct, 0.0);
  // The interpreter gets just under a quarter: a total of 100 gives 404 cycles and 24.75 percent.
  // The added 4 keeps the divisor above zero when the interpreter has not run yet.
  g_cpu.cycles = interp816_cycles_total() * 4 + 4;
  const uint64_t interp = InterpExecutionShareGet(&s);
  EXPECT_EQ(interp, interp816_cycles_total());
  EXPECT_NEAR(s.interp_cycle_pct + s.aot_cycle_pct, 100.0, 1e-9);
  EXPECT_NEAR(s.interp_cycle_pct, double(interp) * 100.0 / double(g_cpu.cycles), 1e-9);
  // One cycle can be less than the interpreter's own total, and the share must still not pass 100.
  g_cpu.cycles = 1;
  InterpExecutionShareGet(&s);
  EXPECT_LE(s.interp_cycle_pct, 100.0);
  g_cpu = saved;
}

}  // namespace
