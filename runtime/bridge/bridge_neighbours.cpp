// Weak defaults for units not built yet: coverage capture reads as off and
// every coprocessor query answers "no chip".
#include "runtime/bridge/bridge_neighbours.h"

#include "snes/cart/cart.h"

#define BRIDGE_WEAK __attribute__((weak))

BRIDGE_WEAK int g_tier2_capture_active;
BRIDGE_WEAK int tier2_capture_enabled() { return g_tier2_capture_active != 0; }
BRIDGE_WEAK void tier2_capture_instruction(uint32_t, uint8_t, uint8_t, uint32_t) {}
BRIDGE_WEAK const char *tier2_capture_entry_reason(uint32_t, uint8_t) { return "exact_entry_unavailable"; }
BRIDGE_WEAK uint64_t tier2_capture_next_sequence() {
  static uint64_t sequence;
  return ++sequence;
}
BRIDGE_WEAK FILE *tier2_capture_journal(const char *) { return nullptr; }
BRIDGE_WEAK int tier2_capture_write_header(FILE *, const char *, int) { return 0; }
BRIDGE_WEAK const char *tier2_capture_manifest_path(const char *) { return ""; }
BRIDGE_WEAK int tier2_capture_has_identity() { return 0; }
BRIDGE_WEAK int tier2_capture_replace(const char *, const char *) { return 0; }
BRIDGE_WEAK void tier2_capture_flush() {}
BRIDGE_WEAK int tier2_capture_journal_failed() { return 0; }
BRIDGE_WEAK void tier2_capture_write_costs(FILE *file) {
  if (file) std::fputs("\"dropped_cost_samples\":0,\"costs\":[],", file);
}

BRIDGE_WEAK int cx4_irq_pending(Cx4 *) { return 0; }
BRIDGE_WEAK bool sa1_cpu_irq_pending(Sa1 *) { return false; }
BRIDGE_WEAK uint8_t superfx_irq_flag(const SuperFx *) { return 0; }

bool bridge_coprocessor_irq_pending(const Cart *cart) {
  if (!cart) return false;
  if (cart->superfx && superfx_irq_flag(cart->superfx)) return true;
  if (cart->cx4 && cx4_irq_pending(cart->cx4)) return true;
  return cart->sa1 && sa1_cpu_irq_pending(cart->sa1);
}
