// Weak defaults for the neighbours of regio_neighbours.h: inert values that
// the owning units' own definitions replace when they are linked in.
#include "runtime/regio/regio_neighbours.h"

#define KESTRUNE_WEAK __attribute__((weak))

KESTRUNE_WEAK uint32_t interp_bridge_access_lead(uint32_t, uint32_t dflt) { return dflt; }
KESTRUNE_WEAK bool g_interp_apu_driving;
KESTRUNE_WEAK bool g_fail;
KESTRUNE_WEAK std::recursive_mutex *g_audio_mutex;
KESTRUNE_WEAK void RtlAudioWaitForConsumer() {}
KESTRUNE_WEAK uint64_t rtl_dsp_ring_read_counter() { return 0; }
KESTRUNE_WEAK bool msu1_enabled() { return false; }
KESTRUNE_WEAK uint8_t msu1_read(uint8_t) { return 0; }
KESTRUNE_WEAK void msu1_write(uint8_t, uint8_t) {}
KESTRUNE_WEAK void WsShadowOnVramWrite(uint16_t, uint16_t) {}
