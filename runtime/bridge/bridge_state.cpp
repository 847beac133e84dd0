// Storage of the bridge's shared state (declared in bridge_state.h).
#include "runtime/bridge/bridge_state.h"

int s_interp_bridge_depth;
int s_lle_sched_depth;
int s_interp_bounce_owner_depth;
int s_interp_bounce_zazuro_base = -1;
uint16_t s_interp_owner_exit_s;
bool s_interp_owner_exit_valid;
bool s_interp_owner_is_scheduler;
int s_sched_yield_pc;
uint16_t s_sched_yield_flag_addr;
uint8_t s_sched_yield_flag_value;

uint32_t s_lle_resume_pc24;
uint64_t s_lle_master_deadline;
bool s_lle_wai_yield;
bool s_lle_quiescent_yield;
InterpIrqNextLatchFn s_irq_next_latch;
bool s_aot_boundary_marked;
uint64_t s_aot_boundary_master;

bool s_interpret_all;
int s_scheduler_aot_policy = -1;

BridgeNativeNmiOwner s_native_nmi_owner;

bool s_lle_unwind_active;
uint32_t s_lle_unwind_pc24;
int s_lle_unwind_owner_depth;
bool s_lle_unwind_is_deadline;
bool s_lle_next_unwind_is_deadline;
bool s_aot_captured;

uint64_t g_interp_bridge_steps;
uint64_t g_interp_bridge_bounces;
uint32_t g_interp_wlog_pc24;
