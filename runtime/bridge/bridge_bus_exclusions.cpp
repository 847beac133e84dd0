// Targets that must run on the interpreter: everything (interpret-all), one
// target from the environment, the caller's list and the target file.
#include <cstdlib>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/hooks.h"
#include "runtime/switches/switches.h"

namespace {

constexpr int kExclusionMax = 16;
uint32_t s_exclusions[kExclusionMax];
int s_exclusion_count;

bool s_target_read;
bool s_target_valid;
uint32_t s_target;

}  // namespace

// Replaces the whole list: null or a negative count empties it, entries past the sixteenth are
// dropped, and the result is how many were kept.
int interp_bridge_set_lle_bounce_exclusions(const uint32_t *list, int count) {
  if (!list || count < 0) count = 0;
  if (count > kExclusionMax) count = kExclusionMax;
  for (int i = 0; i < count; i++) s_exclusions[i] = list[i] & 0xFFFFFF;
  s_exclusion_count = count;
  return count;
}

bool lle_bounce_target_excluded(uint32_t pc24) {
  if (switch_on(SwitchId::InterpretAll) || interp_bridge_interpret_all_active()) return true;
  // Target and file are loaded once, at the first query interpret-all does not answer; later
  // changes of the switch go unseen here.
  if (!s_target_read) {
    s_target_read = true;
    const int64_t target = switch_int(SwitchId::LleInterpTarget);
    if (target >= 0) {
      s_target = uint32_t(target) & 0xFFFFFF;
      s_target_valid = true;
    }
    ensure_interp_file_targets_loaded();
  }
  // Bit 23 is dropped on both sides, so $808000 and $008000 both compare as $008000.
  const uint32_t pc23 = pc24 & 0x7FFFFF;
  if (s_target_valid && (s_target & 0x7FFFFF) == pc23) return true;
  for (int i = 0; i < s_exclusion_count; i++)
    if ((s_exclusions[i] & 0x7FFFFF) == pc23) return true;
  // This lookup gets the full 24-bit address, bit 23 included, unlike the comparisons above.
  return rtl_aot_node_denied(pc24 & 0xFFFFFF);
}
