// Weak defaults for units not built yet: every coprocessor query answers
// "no chip".
#include "runtime/bridge/bridge_neighbours.h"

#include "snes/cart/cart.h"

#define BRIDGE_WEAK __attribute__((weak))

BRIDGE_WEAK int cx4_irq_pending(Cx4 *) { return 0; }
BRIDGE_WEAK bool sa1_cpu_irq_pending(Sa1 *) { return false; }
BRIDGE_WEAK uint8_t superfx_irq_flag(const SuperFx *) { return 0; }

bool bridge_coprocessor_irq_pending(const Cart *cart) {
  if (!cart) return false;
  if (cart->superfx && superfx_irq_flag(cart->superfx)) return true;
  if (cart->cx4 && cx4_irq_pending(cart->cx4)) return true;
  return cart->sa1 && sa1_cpu_irq_pending(cart->sa1);
}
