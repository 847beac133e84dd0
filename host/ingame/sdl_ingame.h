// Installs the SDL window steps of the in-game launcher for the game window.
#pragma once

struct SDL_Window;

void InGameLauncherInstallSdl(SDL_Window *window, const char *(*current_rom)(), const char *(*mod_state_path)());
