// The launcher opened over a running game: the game freezes and its window
// hides while the launcher edits the settings; afterwards the settings a
// running game can take are applied, and the others restart the program
// (from this moment when the game could be saved).
#pragma once
#include <cstddef>

#include "host/launch/launcher_handoff.h"

struct InGameLauncherOps {
  LauncherRunWindowFn run;                 // null: the launcher's own window
  void (*set_preserve_sdl)(bool preserve);  // the launcher leaves SDL running
  void (*hide_game_window)();
  // Shows and raises the game window, drops queued quit events, restores the
  // cursor and lets the renderer re-apply its settings; true when the game
  // window was asked to close meanwhile.
  bool (*restore_game_window)();
  const char *(*current_rom)();       // the running ROM's path (may be empty)
  const char *(*mod_state_path)();    // empty: no mod state
};
void InGameLauncherSetOps(const InGameLauncherOps *ops);

// Nothing unless the running game's descriptor enables the in-game launcher.
void RunInGameLauncher(bool *running, const char **exit_reason);
