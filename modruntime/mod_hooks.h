// The plain calls through which the runtime and the cartridge let plug-ins
// take part in each frame, the input, APU port writes and the SRAM size.
#pragma once
#include <cstdint>

using SnesModActivateFn = void (*)();
using SnesModResetFn = void (*)();
using SnesModFrameFn = void (*)();
using SnesModInputFilterFn = uint32_t (*)(uint32_t input);
using SnesModApuWriteFn = int (*)(uint32_t address, uint8_t value);

// Registration (plug-ins call these on activation). Each list holds at most
// kSnesModHookMax entries; a full list refuses with 0.
constexpr int kSnesModHookMax = 32;
int snes_mod_add_input_filter(SnesModInputFilterFn fn);
int snes_mod_add_frame_callback(SnesModFrameFn fn);
int snes_mod_add_apu_write_hook(SnesModApuWriteFn fn);
// Requests a synthetic cartridge SRAM; sizes other than a power of two from
// 1,024 to 131,072 bytes are refused with 0.
int snes_mod_request_synthetic_sram(uint32_t bytes);
// Drops every registered hook and the SRAM request (start of an activation).
void snes_mod_clear_hooks();

uint32_t snes_mod_filter_inputs_c(uint32_t input);
void snes_mod_runtime_frame_tick_c();
int snes_mod_runtime_filter_apu_write_c(uint32_t reg, uint8_t value);
uint32_t snes_mod_runtime_synthetic_sram_size_c();
