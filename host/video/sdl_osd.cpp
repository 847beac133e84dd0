/*
 * Draws the text panel over the renderer's target by keeping one streaming texture and uploading
 * the panel's pixels into it on each call that yields an image.
 */
#include "host/video/sdl_osd.h"

#include <SDL.h>

#include "host/services/ovl/osd.h"

namespace {
SDL_Texture *s_tex;
int s_tw, s_th;
SDL_Renderer *s_ren;
}  // namespace

void snes_osd_draw_sdl(SDL_Renderer *renderer) {
  if (!renderer) return;
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  if (snes_osd_image(&px, &w, &h)) {
    if (!s_tex || s_tw != w || s_th != h || s_ren != renderer) {
      // A texture of a renderer that went away went with it.
      if (s_tex && s_ren == renderer) SDL_DestroyTexture(s_tex);
      s_tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      s_ren = renderer;
      s_tw = w, s_th = h;
      if (!s_tex) {
        // The done call is made here too, as on the path without an image, so a failed texture
        // does not skip it.
        snes_osd_present_done();
        return;
      }
      SDL_SetTextureBlendMode(s_tex, SDL_BLENDMODE_BLEND);
    }
    SDL_UpdateTexture(s_tex, nullptr, px, w * 4);
    const SDL_Rect dst = {8, 8, w, h};
    SDL_RenderCopy(renderer, s_tex, nullptr, &dst);
  }
  snes_osd_present_done();
}
