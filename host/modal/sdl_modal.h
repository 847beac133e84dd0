// Installs the SDL host of the frozen-game loops for the game window.
#pragma once

struct SDL_Window;

void ModalInstallSdlHost(SDL_Window *window, bool headless);
