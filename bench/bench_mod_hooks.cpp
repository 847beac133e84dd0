// Cost per call of the plug-in hook walks: the APU-port write (every CPU
// write to $2140-$217F goes through it), the input filter and the frame
// tick, each with no hook and with two. A bare loop over two function
// pointers stands beside them as the floor, which shows what the guard
// around a walk adds. Heap allocations during all walks are counted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"
#include "modruntime/mod_plugins_c.h"

namespace {

bool s_counting;
size_t s_allocations;

volatile uint32_t s_sink;
int apu_a(uint16_t address, uint8_t value) {
  s_sink = s_sink + address + value;
  return 0;
}
int apu_b(uint16_t address, uint8_t) {
  s_sink = s_sink ^ address;
  return 0;
}
uint32_t filter_a(uint32_t w) { return w ^ 0x10u; }
uint32_t filter_b(uint32_t w) { return w + 1; }
void frame_a() { s_sink = s_sink + 1; }
void frame_b() { s_sink = s_sink ^ 3; }

// The floor: the same two APU hooks through a plain array, unguarded.
SnesModApuWriteFn s_bare[2] = {apu_a, apu_b};
__attribute__((noinline)) int bare_apu_walk(uint16_t address, uint8_t value) {
  for (SnesModApuWriteFn fn : s_bare)
    if (fn(address, value)) return 1;
  return 0;
}

template <typename Fn>
void run(const char *name, Fn fn) {
  constexpr int kCalls = 20000000;
  for (int i = 0; i < 100000; i++) fn(i);
  // Only the walks are counted, not the report.
  s_counting = true;
  const double t0 = bench_thread_seconds();
  for (int i = 0; i < kCalls; i++) fn(i);
  const double s = bench_thread_seconds() - t0;
  s_counting = false;
  std::printf("%-28s %7.2f ns/call\n", name, s * 1e9 / kCalls);
}

void walks(const char *apu, const char *input, const char *frame) {
  run(apu, [](int i) { s_sink = s_sink + snes_mod_runtime_filter_apu_write_c(uint16_t(0x2140 + (i & 3)), uint8_t(i)); });
  run(input, [](int i) { s_sink = s_sink + snes_mod_filter_inputs_c(uint32_t(i)); });
  run(frame, [](int) { snes_mod_runtime_frame_tick_c(); });
}

}  // namespace

// Counting looks on; the C library's own entry points do the work.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *malloc(size_t n) {
  if (s_counting) s_allocations++;
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
  if (s_counting) s_allocations++;
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
  if (s_counting) s_allocations++;
  return __libc_realloc(p, n);
}
}

int main() {
  snes_mod_hooks_clear_for_tests();
  // What the measuring loop costs by itself.
  run("harness, no call", [](int i) { s_sink = s_sink + uint32_t(i); });
  walks("apu write, no hook", "input filter, no hook", "frame tick, no hook");
  snes_mod_register_apu_write_callback(apu_a);
  snes_mod_register_apu_write_callback(apu_b);
  snes_mod_register_input_filter(filter_a);
  snes_mod_register_input_filter(filter_b);
  snes_mod_register_frame_callback(frame_a);
  snes_mod_register_frame_callback(frame_b);
  walks("apu write, two hooks", "input filter, two hooks", "frame tick, two hooks");
  run("bare loop, two apu hooks", [](int i) { s_sink = s_sink + bare_apu_walk(uint16_t(0x2140 + (i & 3)), uint8_t(i)); });
  std::printf("%-28s %7zu\n", "allocations during walks", s_allocations);
  return 0;
}
