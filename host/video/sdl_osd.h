// The on-screen display's text panel drawn through an SDL renderer, at (8, 8)
// and its own size; the texture is cached per renderer and panel size.
#pragma once

struct SDL_Renderer;

void snes_osd_draw_sdl(SDL_Renderer *renderer);
