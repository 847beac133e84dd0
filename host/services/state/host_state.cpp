/*
 * Defines the variables through which the host, the runtime and the game layer share state, with
 * empty bodies for the recorder hooks. Pointers start null, so users must allow for nothing being
 * installed.
 */
#include "host/services/state/host_state.h"

#include <cstdio>
#include <cstring>

const GameHostDescriptor *g_game;
std::recursive_mutex *g_audio_mutex;
SpcPlayer *g_spc_player;
FrameDumpFn g_framedump_callback;
uint32_t g_kestrune_diag_mark;

void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint32_t) {}
void ppudma_frame_snapshot(uint32_t) {}
void ppudma_note_interrupt() {}
// Each section ends in a comma, so the caller must write another member after them to keep the
// JSON valid.
void ppudma_dump_json(FILE *file) {
  if (!file) return;
  std::fputs("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n", file);
  std::fputs("  \"wram_probes\": {\"disabled\":true},\n", file);
  std::fputs("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n", file);
}

HostKeyQueryFn g_host_key_query;
HostViewSettings g_host_view = {0, 0, 0, 0, 0, 0, 0, 1};
std::atomic<int> g_sdl_audio_mixer_volume{128};
// The save-state browser opens at the next chance (its key or its menu row).
bool g_savestate_menu_hotkey;
bool g_paused;
bool g_pause_dimmed;
bool g_turbo;
const char *g_active_config_file;

// Until a query is installed, keys read as up.
bool host_key_down(int key) { return g_host_key_query && g_host_key_query(key); }
