// What wants a look at every interpreted step, as one word: the run core
// tests it once where it would otherwise ask each watcher. A bit may stay
// set after its watcher is gone (the core then asks the watcher itself and
// finds nothing to do); it is never clear while the watcher is active.
#pragma once
#include <cstdint>

enum StepWatchBit : uint32_t {
  kStepWatchWatchdog = 1u << 0,   // the frame's watchdog tripped
  kStepWatchCoverage = 1u << 1,   // coverage capture records each step
  kStepWatchAotResume = 1u << 2,  // frames of generated code wait to be re-entered
  kStepWatchPcHook = 1u << 3,     // a pc hook sees each step
  kStepWatchPreOpcode = 1u << 4,  // pre-opcode hooks are registered
  kStepWatchInterpDiag = 1u << 5, // the interpreter's step diagnostics are on or not read yet
};

extern uint32_t g_step_watch;

inline void step_watch_set(uint32_t bits, bool on) { g_step_watch = on ? g_step_watch | bits : g_step_watch & ~bits; }
