// Targets that must run on the interpreter: everything (interpret-all), one
// target from the environment, the caller's list and the target file.
#include <cstdlib>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/hooks.h"

namespace {

constexpr int kExclusionMax = 16;
uint32_t s_exclusions[kExclusionMax];
int s_exclusion_count;

int s_interpret_all_env = -1;
bool s_target_read;
bool s_target_valid;
uint32_t s_target;

}  // namespace

int interp_bridge_set_lle_bounce_exclusions(const uint32_t *list, int count) {
  if (!list || count < 0) count = 0;
  if (count > kExclusionMax) count = kExclusionMax;
  for (int i = 0; i < count; i++) s_exclusions[i] = list[i] & 0xFFFFFF;
  s_exclusion_count = count;
  return count;
}

bool lle_bounce_target_excluded(uint32_t pc24) {
  if (s_interpret_all_env < 0) {
    const char *v = std::getenv("KESTRUNE_INTERPRET_ALL");
    s_interpret_all_env = (v && *v && *v != '0') ? 1 : 0;
  }
  if (s_interpret_all_env || interp_bridge_interpret_all_active()) return true;
  if (!s_target_read) {
    s_target_read = true;
    const char *v = std::getenv("KESTRUNE_LLE_INTERP_TARGET");
    if (v && *v) {
      char *end = nullptr;
      const unsigned long n = std::strtoul(v, &end, 16);
      if (end != v) {
        s_target = uint32_t(n) & 0xFFFFFF;
        s_target_valid = true;
      }
    }
    ensure_interp_file_targets_loaded();
  }
  const uint32_t pc23 = pc24 & 0x7FFFFF;
  if (s_target_valid && (s_target & 0x7FFFFF) == pc23) return true;
  for (int i = 0; i < s_exclusion_count; i++)
    if ((s_exclusions[i] & 0x7FFFFF) == pc23) return true;
  return rtl_aot_node_denied(pc24 & 0xFFFFFF);
}
