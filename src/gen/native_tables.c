// The generated native-instruction tables and their registration with the
// bridge. This program has no native routines: every table is empty.
// Regenerated with the tables.
#include "runtime/bridge/modules.h"
#include "runtime/bridge/native.h"

// One zeroed record keeps each array non-empty; the counts say there is none.
const NativeInstruction ni_entries[1] = {};
const uint32_t ni_entries_count = 0;
const NativeInstruction ni_scope_1_entries[1] = {};
const uint32_t ni_scope_1_entries_count = 0;
const NativeInstruction ni_scope_2_entries[1] = {};
const uint32_t ni_scope_2_entries_count = 0;
const NativeInstruction ni_scope_3_entries[1] = {};
const uint32_t ni_scope_3_entries_count = 0;
const NativeInstruction ni_frame_entries[1] = {};
const uint32_t ni_frame_entries_count = 0;
const NativeInstruction ni_nmi_entries[1] = {};
const uint32_t ni_nmi_entries_count = 0;
const NativeWramCopyInstruction wc_entries[1] = {};
const uint32_t wc_entries_count = 0;

int QelRegisterNativeContinuations() {
  int r = interp_bridge_add_native_instructions(ni_entries, ni_entries_count);
  if (!(r & 0xFF)) return 0;
  r = interp_bridge_restrict_native_instructions(ni_scope_1_entries, ni_scope_1_entries_count, 1);
  if (!(r & 0xFF)) return 0;
  r = interp_bridge_restrict_native_instructions(ni_scope_2_entries, ni_scope_2_entries_count, 2);
  if (!(r & 0xFF)) return 0;
  r = interp_bridge_restrict_native_instructions(ni_scope_3_entries, ni_scope_3_entries_count, 3);
  if (!(r & 0xFF)) return 0;
  r = interp_bridge_allow_native_frame_instructions(ni_frame_entries, ni_frame_entries_count);
  if (!(r & 0xFF)) return 0;
  return interp_bridge_allow_native_nmi_instructions(0x00800B, ni_nmi_entries, ni_nmi_entries_count);
}

int QelRegisterNativeWramCopyContinuations() {
  return interp_bridge_add_native_wram_copy_instructions(wc_entries, wc_entries_count);
}
