// Guest-bus throughput: nanoseconds per access for the paths generated code
// takes most (work RAM, ROM words, SRAM, paced forms). Plain figures only.
#include <chrono>
#include <cstdio>
#include <vector>

#include "runtime/bus/guest_bus.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

constexpr int kAccesses = 20000000;
// Takes each loop's sum through a volatile store, so the compiler can't drop reads whose results
// nothing else uses.
volatile uint32_t s_sink;

template <typename Fn>
void measure(const char *what, Fn fn) {
  const auto t0 = std::chrono::steady_clock::now();
  uint32_t acc = 0;
  // The index wraps at 16 bits, so 20,000,000 accesses sweep the offsets about 305 times; the
  // figure includes the loop, the callback and the addition.
  for (int i = 0; i < kAccesses; i++) acc += fn(uint16_t(i));
  const auto t1 = std::chrono::steady_clock::now();
  s_sink = acc;
  const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kAccesses;
  std::printf("%-28s %6.2f ns/access\n", what, ns);
}

}  // namespace

int main() {
  static uint8_t wram[0x20000];
  Snes snes{};
  snes.cart = cart_init(&snes);
  std::vector<uint8_t> rom(0x100000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 7);
  if (!snes.cart || !cart_load(snes.cart, kCartHiRom, rom.data(), uint32_t(rom.size()), 0x2000)) return 1;
  // These globals borrow the local machine and its cart's buffers, so they are set only once
  // cart_load has succeeded and are cleared before cart_free.
  g_snes = &snes;
  g_rom = snes.cart->rom;
  g_sram = snes.cart->sram;
  g_sram_size = snes.cart->sram_size;
  CpuState cpu;
  cpu_state_init(&cpu, wram);

  measure("read8 work RAM $7E", [&](uint16_t a) { return cpu_read8(&cpu, 0x7E, a); });
  measure("read8 low mirror $00", [&](uint16_t a) { return cpu_read8(&cpu, 0x00, a & 0x1FFF); });
  measure("read16 work RAM $7F", [&](uint16_t a) { return cpu_read16(&cpu, 0x7F, a); });
  measure("read8 ROM $C0", [&](uint16_t a) { return cpu_read8(&cpu, 0xC0, a); });
  measure("read16 ROM $80:8000+", [&](uint16_t a) { return cpu_read16(&cpu, 0x80, uint16_t(a | 0x8000)); });
  measure("write8 work RAM $7E", [&](uint16_t a) {
    cpu_write8(&cpu, 0x7E, a, uint8_t(a));
    return 0u;
  });
  measure("write16 SRAM $20:6000+", [&](uint16_t a) {
    // The mask gives even offsets from $6000 to $7FFE, so a two-byte write stays inside the 8 KiB
    // window: a = $3FFF becomes $7FFE.
    cpu_write16(&cpu, 0x20, uint16_t(0x6000 | (a & 0x1FFE)), a);
    return 0u;
  });
  measure("read8_paced work RAM $7E", [&](uint16_t a) { return cpu_read8_paced(&cpu, 0x7E, a); });
  measure("read16_paced ROM $C0", [&](uint16_t a) { return cpu_read16_paced(&cpu, 0xC0, a); });
  // The high byte of a becomes the bank, which therefore changes every 256 accesses; a = $1234
  // gives $123634.
  measure("region speed", [&](uint16_t a) { return cpu_region_speed((uint32_t(a) << 8) | a); });

  g_snes = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
  cart_free(snes.cart);
  return 0;
}
