// The bridge's shared state as one record: its reset and its part of the
// bridge's rollback block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_state.h"
#include "runtime/common/le.h"

namespace {

class BridgeStateRecord : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = g_bridge; }
  void TearDown() override { g_bridge = saved_; }
  // Every byte 1: each field then differs from its starting value (true,
  // 0x0101.. and a non-null latch callback) and every flag stays a valid bool.
  static void fill() { std::memset(static_cast<void *>(&g_bridge), 0x01, sizeof g_bridge); }
  BridgeState saved_;
};

TEST_F(BridgeStateRecord, ResetGivesTheRecordTheProcessStartsWith) {
  fill();
  ASSERT_NE(g_bridge, BridgeState{});
  bridge_state_reset();
  EXPECT_EQ(g_bridge, BridgeState{});
  // Everything starts at zero but the bounce base (none) and the scheduler's
  // generated-code policy (from the environment).
  BridgeState zero;
  std::memset(static_cast<void *>(&zero), 0, sizeof zero);
  zero.s_interp_bounce_zazuro_base = -1;
  zero.s_scheduler_aot_policy = -1;
  EXPECT_EQ(g_bridge, zero);
}

// The rollback block carries the resume pc, the WAI flag and the deadline at
// offsets 56, 60 and 64; a load brings those back and leaves the rest alone.
TEST_F(BridgeStateRecord, RollbackBlockRoundTripsTheSchedulerResults) {
  const struct {
    uint32_t resume;
    bool wai;
    uint64_t deadline;
  } cases[] = {{0x80ABCD, true, 0x0123456789ABull}, {0, false, 0}, {0xFFFFFF, false, ~0ull}};
  for (const auto &c : cases) {
    fill();
    g_bridge.s_lle_resume_pc24 = c.resume;
    g_bridge.s_lle_wai_yield = c.wai;
    g_bridge.s_lle_master_deadline = c.deadline;
    std::vector<uint8_t> block(kInterpBridgeRbStateSize);
    interp_bridge_rb_state_save(block.data());
    EXPECT_EQ(le_load32(block.data() + 56), c.resume);
    EXPECT_EQ(le_load32(block.data() + 60), c.wai ? 1u : 0u);
    EXPECT_EQ(le_load64(block.data() + 64), c.deadline);
    ASSERT_TRUE(interp_bridge_rb_state_valid(block.data(), block.size()));

    bridge_state_reset();
    interp_bridge_rb_state_load(block.data());
    BridgeState want;
    want.s_lle_resume_pc24 = c.resume;
    want.s_lle_wai_yield = c.wai;
    want.s_lle_master_deadline = c.deadline;
    EXPECT_EQ(g_bridge, want) << std::hex << c.resume;
  }
}

}  // namespace
