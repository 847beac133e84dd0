// Storage of the bridge's shared state (declared in bridge_state.h), its
// reset and its part of the rollback block.
#include "runtime/bridge/bridge_state.h"

#include "runtime/bridge/bridge_bus.h"
#include "runtime/common/le.h"

BridgeState g_bridge;

uint64_t g_interp_bridge_steps;
uint64_t g_interp_bridge_bounces;
uint32_t g_interp_wlog_pc24;

void bridge_state_reset() { g_bridge = BridgeState{}; }

void bridge_state_rb_save(uint8_t *at) {
  le_store32(at, g_bridge.s_lle_resume_pc24);
  le_store32(at + 4, g_bridge.s_lle_wai_yield ? 1 : 0);
  le_store64(at + 8, g_bridge.s_lle_master_deadline);
}

void bridge_state_rb_load(const uint8_t *at) {
  const uint32_t resume = le_load32(at);
  if (resume != g_bridge.s_lle_resume_pc24)
    interp_bridge_resume_record(g_bridge.s_lle_resume_pc24, resume, 0, kSiteRollback, kResumeRestore);
  g_bridge.s_lle_resume_pc24 = resume;
  g_bridge.s_lle_wai_yield = le_load32(at + 4) != 0;
  g_bridge.s_lle_master_deadline = le_load64(at + 8);
}
