// libFuzzer target: arbitrary bytes as a ROM dump through the loader, then a
// sweep of the cartridge map over the loaded image. The loader must refuse
// or load cleanly; the map must never reach outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "modruntime/mod_hooks.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

Snes s_snes;
volatile unsigned s_sink;  // keeps the sweep's reads from being optimised away

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The loader reports every image on standard output; keep the run quiet.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  s_snes.cart = cart_init(&s_snes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Cart *cart = s_snes.cart;
  if (!cart) return 0;
  // The first byte, when present, picks a plug-in SRAM request so that the
  // synthetic-size path is reached too.
  snes_mod_clear_hooks();
  if (size > 0 && (data[0] & 0x80)) snes_mod_request_synthetic_sram(1024u << (data[0] & 7));
  if (!snes_loadRom(&s_snes, data, size)) return 0;
  // Every bank at a spread of addresses, SRAM windows included.
  static const uint16_t kAddrs[] = {0x0000, 0x1FFF, 0x5FFF, 0x6000, 0x7FFF, 0x8000, 0xFFC0, 0xFFFF};
  unsigned sum = 0;
  for (unsigned bank = 0; bank < 256; bank++) {
    for (uint16_t a : kAddrs) {
      cart_write(cart, uint8_t(bank), a, uint8_t(bank));
      sum += cart_read(cart, uint8_t(bank), a);
      if (const uint8_t *p = cart_getRomPtr(cart, uint8_t(bank), a)) sum += *p;
    }
  }
  s_sink = sum;
  return 0;
}
