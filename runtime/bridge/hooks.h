// Pre-opcode hooks, idle-poll pcs, native RDNMI polls and the list of
// interpreter-only targets that the run core consults at every step.
#pragma once
#include <cstdint>

struct CpuState;
struct Interp816Cpu;

using PreOpcodeHook = void (*)(CpuState *cpu, uint32_t pc24);
using NativeRdnmiPollFn = int (*)(Interp816Cpu *cpu);

constexpr int kPreOpcodeHookMax = 1024;
constexpr int kIdlePollMax = 8;
constexpr int kNativeRdnmiPollMax = 8;

struct PreOpcodeHookEntry {
  uint32_t pc;  // pc24 with bit 23 cleared
  PreOpcodeHook fn;
};

// ---- pre-opcode hooks ----
bool interp_bridge_add_pre_opcode_hook(uint32_t pc, PreOpcodeHook callback);
void interp_bridge_set_pre_opcode_hook(uint32_t pc, PreOpcodeHook callback);
void interp_bridge_pre_opcode_redirect(uint32_t pc24);
void interp_bridge_pre_opcode_return(uint32_t pc24);
bool interp_bridge_run_native_pre_opcode_hooks(CpuState *cpu, uint32_t pc24, uint32_t *out_pc, bool *ran,
                                               PreOpcodeHook self);
int interp816_opcode_hook();

// Cheap test of the bitmap: may any hook be registered at pc?
extern uint8_t s_pre_opcode_bitmap[65536 / 8];
inline bool interp_bridge_pre_opcode_maybe(uint32_t pc24) {
  const uint32_t lo = pc24 & 0xFFFF;
  return (s_pre_opcode_bitmap[lo >> 3] >> (lo & 7)) & 1;
}
int interp_bridge_pre_opcode_hook_count();
const PreOpcodeHookEntry *interp_bridge_pre_opcode_hooks();

// Redirect state (saved and cleared around host callbacks by the bridge).
struct PreOpcodeRedirect {
  uint32_t pc24;
  bool valid;
  bool is_return;
};
PreOpcodeRedirect interp_bridge_pre_opcode_redirect_get();
void interp_bridge_pre_opcode_redirect_set(PreOpcodeRedirect state);
void interp_bridge_pre_opcode_redirect_clear();

// The run core's step 5. Runs every hook at pc in registration order:
// stores the record's registers into cpu, clears the redirect, calls the
// hook, reloads the registers. Returns true when a hook redirected (the
// record's K:PC already point at the redirect pc; *is_return tells a return).
bool interp_bridge_run_pre_opcode_hooks(CpuState *cpu, Interp816Cpu *interp, uint32_t pc24, bool *is_return);

// ---- idle polls ----
bool interp_bridge_set_idle_poll(uint32_t pc);
void interp_bridge_clear_idle_polls();
int interp_bridge_idle_poll_count();
bool interp_bridge_is_idle_poll(uint32_t pc24);
// The instruction of the current step is an idle poll (the bus read leaves
// the idle-live epoch alone while it is set).
extern bool s_idle_poll_now;

// ---- native RDNMI polls ----
bool interp_bridge_add_native_rdnmi_poll(uint32_t pc24, NativeRdnmiPollFn routine);
void interp_bridge_clear_native_rdnmi_polls();
uint64_t interp_bridge_native_poll_insns_total();
uint64_t interp_bridge_native_poll_cycles_total();
int interp_bridge_native_rdnmi_poll_count();
// The run core's RDNMI poll: `allowed` = quiescent mode, not an interrupt run
// and a scheduler run active. Returns the routine's cycles (> 0, counted) or
// 0 when no poll applies or it declined.
int bridge_native_rdnmi_step(Interp816Cpu *cpu, uint32_t pc24, bool allowed);

// ---- interpreter-only targets (KESTRUNE_LLE_INTERP_TARGET_FILE) ----
void ensure_interp_file_targets_loaded();
bool rtl_aot_node_denied(uint32_t pc24);
// Tests: parses a file as the loader does, replacing the list.
bool interp_file_targets_load_path(const char *path);
int interp_file_target_count();
