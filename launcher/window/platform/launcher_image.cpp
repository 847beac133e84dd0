// The launcher's pictures: decoded by stb_image (Debian's library, which
// Dear ImGui's package links anyway) and uploaded as GL textures.
#include <GL/gl.h>

#include "launcher/window/platform/launcher_fit.h"
#include "launcher/window/platform/launcher_platform.h"

#include <stb/stb_image.h>

namespace {

// Takes over `pixels` and frees them once GL has its own copy, so the caller must not touch them
// afterwards. Needs a current GL context.
LauncherTexture *upload(LauncherTexture *tex, uint8_t *pixels, int w, int h) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL's default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
  // be incomplete without this.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps linear filtering from blending in the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  launcher_image_free(pixels);
  *tex = {name, uint32_t(w), uint32_t(h)};
  return tex;
}

}  // namespace

uint8_t *launcher_image_load_rgba(const char *path, int *w, int *h) {
  if (w) *w = 0;
  if (h) *h = 0;
  if (!path || !*path) return nullptr;
  int iw = 0, ih = 0, channels = 0;
  // The 4 makes stb_image deliver RGBA whatever the file holds; `channels` only receives the
  // file's own count.
  stbi_uc *pixels = stbi_load(path, &iw, &ih, &channels, 4);
  if (!pixels) return nullptr;
  if (iw <= 0 || ih <= 0) {
    stbi_image_free(pixels);
    return nullptr;
  }
  if (w) *w = iw;
  if (h) *h = ih;
  return pixels;
}

void launcher_image_free(uint8_t *pixels) { stbi_image_free(pixels); }

// A failed load still returns `tex`, with id 0. Any texture it held must be freed first, as its
// name is overwritten here.
LauncherTexture *launcher_texture_load(LauncherTexture *tex, const char *path) {
  if (!tex) return nullptr;
  *tex = {0, 0, 0};
  int w = 0, h = 0;
  uint8_t *pixels = launcher_image_load_rgba(path, &w, &h);
  return pixels ? upload(tex, pixels, w, h) : tex;
}

LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *tex, const char *path, int tolerance) {
  if (!tex) return nullptr;
  *tex = {0, 0, 0};
  int w = 0, h = 0;
  uint8_t *pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return tex;
  // Must come before the upload, which copies the pixels and frees them.
  launcher_colorkey(pixels, w, h, tolerance);
  return upload(tex, pixels, w, h);
}

void launcher_texture_free(LauncherTexture *tex) {
  if (!tex || tex->id == 0) return;
  const GLuint name = tex->id;
  glDeleteTextures(1, &name);
  // Cleared so that a second call does nothing.
  tex->id = 0;
}
