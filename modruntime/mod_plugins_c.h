// The trusted plug-ins compiled into the program and the hooks through which
// they take part in play. Plug-ins register from start-up code that runs
// before main (any order works: every registry is made on first use); their
// activation, run once by the host after the machine is built, registers the
// frame callbacks, input filters and APU-write hooks of the run.
//
// Results are 1 on success and 0 on a refusal; refusals print nothing. An
// exception inside is reported as "mods: <operation> failed: ..." and gives
// the refusal. Everything runs on the main thread.
#pragma once
#include <cstdint>

using SnesModActivateFn = void (*)();
using SnesModResetFn = void (*)();
using SnesModFrameFn = void (*)();
// Takes the packed input word (pad 1 in bits 0-11, pad 2 in bits 12-23) and
// returns the word the frame should see.
using SnesModInputFilterFn = uint32_t (*)(uint32_t input);
// Non-zero swallows the write before it reaches the APU.
using SnesModApuWriteFn = int (*)(uint16_t address, uint8_t value);

// Stores `activate` under `id` (a-z, 0-9, '-', '.', '_', 1 to 96 bytes, no
// '.' at either end). The first function registered under an id keeps it;
// the same function again succeeds and changes nothing.
int snes_mod_register_activation_plugin(const char *id, SnesModActivateFn activate);
// As above, and marks the plug-in as changing presentation only (the mark
// stays for good).
int snes_mod_register_presentation_plugin(const char *id, SnesModActivateFn activate);

// Hook lists: each function is held once, in registration order; adding one
// already present succeeds without adding.
int snes_mod_register_reset_callback(SnesModResetFn fn);
int snes_mod_register_frame_callback(SnesModFrameFn fn);
int snes_mod_register_input_filter(SnesModInputFilterFn fn);
int snes_mod_register_apu_write_callback(SnesModApuWriteFn fn);

// Empties the frame, input and APU-write lists and the SRAM request, runs
// every reset callback, then the plug-ins of the committed plan in id order.
// Does nothing before the mod runtime has started. An exception stops the
// activation where it arose; the hooks registered until then stay.
void snes_mod_runtime_activate_plugins_c();

// The walks. Each runs the list as it stood when the walk began: a hook
// added meanwhile is first called on the next walk. An exception ends that
// walk only: the frame's remaining callbacks are skipped, the input word is
// the one the failing filter was given, and the APU write goes ahead.
uint32_t snes_mod_filter_inputs_c(uint32_t input);
void snes_mod_runtime_frame_tick_c();
// 1 when a hook swallowed the write.
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);

// A cartridge SRAM for ROMs whose header declares none: a power of two from
// 1,024 to 131,072 bytes. 0 when a different size is already requested.
int snes_mod_request_synthetic_sram_c(uint32_t bytes);
// The requested size, 0 when none; read by the cartridge load.
uint32_t snes_mod_runtime_synthetic_sram_size_c();

// For tests and the fuzzer only, never called by the program: empties every
// hook list (reset callbacks included) and the SRAM request so that each
// case starts alone. Registered plug-ins stay.
void snes_mod_hooks_clear_for_tests();
