// Entry point of the binding stores: opens the stores of the model's console
// and builds the per-player labels the controller views show.
#pragma once
#include <string>

struct LauncherModel;

// Remembers both paths (borrowed, may be null), opens the console's stores
// and rebuilds every player's labels. Once per launcher window run.
void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path);
// Rebuilds the key, second-slot and pad labels of player 1..8 from the stores.
void reload_player_display(LauncherModel *model, int player);
// Rebuilds the twelve NES camera-key labels from the NES binding file.
void launcher_binds_refresh_camera(LauncherModel *model);
// The model's console binding file: the descriptor's path, else the
// console's default name in the working folder.
const char *launcher_binds_console_file(const LauncherModel *model);
// The per-controller store of the PS1 and N64 profiles beside that file.
std::string launcher_binds_pad_store(const LauncherModel *model);
