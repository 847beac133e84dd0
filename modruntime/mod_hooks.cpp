/*
 * Holds three bounded callback lists and one SRAM size in shared static state, and runs each list
 * in registration order when its event arrives.
 */
#include "modruntime/mod_hooks.h"

namespace {
template <typename Fn>
struct HookList {
  Fn fns[kSnesModHookMax];
  int count = 0;
  // Duplicates are not detected: a function added twice takes two slots and runs twice.
  int add(Fn fn) {
    if (!fn || count >= kSnesModHookMax) return 0;
    fns[count++] = fn;
    return 1;
  }
};
HookList<SnesModInputFilterFn> s_input_filters;
HookList<SnesModFrameFn> s_frame_callbacks;
HookList<SnesModApuWriteFn> s_apu_hooks;
uint32_t s_synthetic_sram;
}  // namespace

int snes_mod_add_input_filter(SnesModInputFilterFn fn) { return s_input_filters.add(fn); }
int snes_mod_add_frame_callback(SnesModFrameFn fn) { return s_frame_callbacks.add(fn); }
int snes_mod_add_apu_write_hook(SnesModApuWriteFn fn) { return s_apu_hooks.add(fn); }

int snes_mod_request_synthetic_sram(uint32_t bytes) {
  // A power of two shares no bit with its predecessor: 2048 & 2047 is 0, while 3072 & 3071 is 2048
  // and is refused. A refusal keeps the earlier request.
  if (bytes < 1024 || bytes > 131072 || (bytes & (bytes - 1))) return 0;
  s_synthetic_sram = bytes;
  return 1;
}

void snes_mod_clear_hooks() {
  // Resetting the counts is enough, as the walks stop at `count`.
  s_input_filters.count = 0;
  s_frame_callbacks.count = 0;
  s_apu_hooks.count = 0;
  s_synthetic_sram = 0;
}

uint32_t snes_mod_filter_inputs_c(uint32_t input) {
  for (int i = 0; i < s_input_filters.count; i++) input = s_input_filters.fns[i](input);
  return input;
}

void snes_mod_runtime_frame_tick_c() {
  for (int i = 0; i < s_frame_callbacks.count; i++) s_frame_callbacks.fns[i]();
}

int snes_mod_runtime_filter_apu_write_c(uint32_t reg, uint8_t value) {
  // The first non-zero answer ends the walk, so later hooks do not see that write.
  for (int i = 0; i < s_apu_hooks.count; i++)
    if (s_apu_hooks.fns[i](reg, value)) return 1;
  return 0;
}

uint32_t snes_mod_runtime_synthetic_sram_size_c() { return s_synthetic_sram; }
