// What the register I/O and the machine core use of units that have no
// header of their own in this build yet (the execution bridge, the audio
// output, MSU-1, the widescreen shadow map). Each has a
// weak default in regio_neighbours.cpp that the owning unit's definition
// replaces at link time.
#pragma once
#include <cstdint>
#include <mutex>

// Execution bridge.
uint32_t interp_bridge_access_lead(uint32_t address, uint32_t dflt);
extern bool g_interp_apu_driving;
extern bool g_fail;

// Audio output: the host's recursive mutex (null until the host creates it)
// and the producer wait at the outermost unlock.
extern std::recursive_mutex *g_audio_mutex;
void RtlAudioWaitForConsumer();
// Read counter of the S-DSP output ring; the APU pacing watches it move.
uint64_t rtl_dsp_ring_read_counter();

// MSU-1 registers $2000-$2007.
bool msu1_enabled();
uint8_t msu1_read(uint8_t reg);
void msu1_write(uint8_t reg, uint8_t value);

// Widescreen shadow tile map: sees every VRAM data write.
void WsShadowOnVramWrite(uint16_t word_address, uint16_t word);
