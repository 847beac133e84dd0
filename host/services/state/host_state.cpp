#include "host/services/state/host_state.h"

#include <cstdio>
#include <cstring>

#include "platform/posix/platform.h"

const GameHostDescriptor *g_game;
std::recursive_mutex *g_audio_mutex;
SpcPlayer *g_spc_player;
FrameDumpFn g_framedump_callback;
uint32_t g_kestrune_diag_mark;

bool snes_runahead_active() { return false; }

void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint32_t) {}
void ppudma_frame_snapshot(uint32_t) {}
void ppudma_note_interrupt() {}

namespace {
char s_osd_text[64];
uint64_t s_osd_until_ms;
}  // namespace

void snes_osd_push(const char *text, int milliseconds) {
  if (!text || !*text) return;
  std::snprintf(s_osd_text, sizeof s_osd_text, "%s", text);
  s_osd_until_ms = platform_monotonic_ms() + uint64_t(milliseconds > 0 ? milliseconds : 2000);
}

bool snes_osd_current(char *out, int size, int *ms_left) {
  uint64_t now = platform_monotonic_ms();
  if (!s_osd_text[0] || now >= s_osd_until_ms) return false;
  if (out && size > 0) std::snprintf(out, size, "%s", s_osd_text);
  if (ms_left) *ms_left = int(s_osd_until_ms - now);
  return true;
}

HostKeyQueryFn g_host_key_query;
HostViewSettings g_host_view = {0, 0, 0, 0, 0, 0, 0, 1};
std::atomic<int> g_sdl_audio_mixer_volume{128};

bool host_key_down(int key) { return g_host_key_query && g_host_key_query(key); }
