// Carrying out host commands (the ids of keymap.h): pad bits of keyboard
// players, pause and turbo, volume, and the requests the main loop serves.
// Actions that belong to other parts of the host (state slots, the window,
// the console reset, the renderer switches) go through hooks those parts
// install; a command whose hook is absent does nothing.
#pragma once
#include <cstdint>

// Keyboard pad bits of players 1 (bits 0-11) and 2 (bits 12-23).
extern uint32_t g_input_state;
// Keyboard pad bits of seats 3-8 from the key map, indexed by seat (0 and 1
// unused).
extern uint16_t g_seat_keymap[8];
extern bool g_turbo;
extern bool g_paused;
// Requests that the main loop takes and clears.
extern bool g_savestate_menu_hotkey;
extern bool g_rewind_hotkey;
extern bool g_settings_menu_hotkey;
extern bool g_lumerai_hotkey;
extern bool g_open_launcher_hotkey;

struct HostCommandHooks {
  void (*state_slot)(bool save, int slot);  // slot 0-19
  void (*toggle_fullscreen)();
  void (*console_reset)();
  void (*dim_paused_picture)();
  void (*change_window_scale)(int delta);
  void (*toggle_perf_display)();
  void (*toggle_renderer)();
  void (*screenshot)();
  void (*toggle_vsync)();
  void (*toggle_frame_blend)();
  void (*apply_run_ahead)(int frames);
};
extern HostCommandHooks g_command_hooks;

void HandleCommand(int command, bool pressed);
