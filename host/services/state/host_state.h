// Host globals and small services that the runtime and the game layer use.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

struct GameHostDescriptor;

extern const GameHostDescriptor *g_game;
// The APU lock: created by the host before the audio stream opens and
// destroyed after it closes; null while there is none.
extern std::recursive_mutex *g_audio_mutex;
// Optional host music player; its reset operation runs under the APU lock on
// a console reset.
struct SpcPlayer {
  void *impl;
  void (*destroy)(SpcPlayer *self);
  void (*reset)(SpcPlayer *self);
};
extern SpcPlayer *g_spc_player;
using FrameDumpFn = void (*)(uint32_t frame, const uint8_t *wram);
extern FrameDumpFn g_framedump_callback;
extern uint32_t g_kestrune_diag_mark;
bool snes_runahead_active();

// PPU/DMA recorder hooks: empty in this system; callers rely on nothing.
void ppudma_record_dma(int channel, int direction, uint8_t a_bank, uint16_t a_addr, uint8_t b_addr, uint32_t size);
void ppudma_frame_snapshot(uint32_t frame);
void ppudma_note_interrupt();
// The recorder's sections of the post-mortem report: each marked disabled.
void ppudma_dump_json(FILE *file);

// Keyboard state as the host's event loop last saw it. Keys are upper-case
// ASCII letters or the codes below; the host installs the query.
constexpr int kHostKeyLeftCtrl = 0x100;
constexpr int kHostKeyRightCtrl = 0x101;
using HostKeyQueryFn = bool (*)(int key);
extern HostKeyQueryFn g_host_key_query;
bool host_key_down(int key);

// Presentation settings the game's hooks consult.
struct HostViewSettings {
  int display_aspect;     // 0 4:3, 1 8:7, 2 1:1
  int widescreen;         // widescreen side space wanted
  int renderer_opengl;    // presenting through OpenGL
  int shader_preset_set;
  int linear_filter;
  int frame_blend;
  int overlay_layout_set;
  int mode7_scale;        // GPU mode-7 scale factor (1 = native)
};
extern HostViewSettings g_host_view;

// The audio device's mixer volume, 0..128, derived from [Sound] Volume; the
// main thread writes it while the audio thread reads it.
extern std::atomic<int> g_sdl_audio_mixer_volume;

// The save-state browser opens at the next chance.
extern bool g_savestate_menu_hotkey;
// The run is paused; turbo runs frames unpaced.
extern bool g_paused;
// The pause came from PauseDimmed: its still picture is shown darkened.
extern bool g_pause_dimmed;
extern bool g_turbo;
// The --config path; null means "config.ini" in the working directory.
extern const char *g_active_config_file;
