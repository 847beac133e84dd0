// The host's rows of the settings menu: display and audio rows (added before
// the game's own rows) and the system actions (added after them). The rows
// change the host's Config and mark it dirty; "config.ini" is rewritten once,
// when the frozen-game loop or shutdown finds the mark set.
#pragma once
#include <cstdint>

struct GameHostDescriptor;

// What the rows reach of the running host; each member may be null. The
// volume row sets the shared mixer volume itself.
struct HostRowsHooks {
  uint32_t *win_flags;                       // bit 0: the window is fullscreen
  void (*set_window_fullscreen)(bool on);    // the window system's switch
  void (*reset_console)();                   // console reset keeping battery RAM, then the reset steps
  bool *quit_requested;
};
void HostRowsSetHooks(const HostRowsHooks &hooks);

// `game` decides whether the layout row exists (its lumerai_live hook).
void RegisterHostSettings(const GameHostDescriptor *game);
void RegisterHostSystemSettings();

// Rewrites `path` (null: "config.ini") when a row changed a setting since the
// last write; returns whether it wrote.
bool HostSettingsWriteBack(const char *path);
