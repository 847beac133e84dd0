#include "video/gl/glsl_lut_image.h"

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_PRINTS
#include <stb/stb_image.h>

bool DecodePngRgba(const char *path, std::vector<uint8_t> *rgba, int *width, int *height) {
  int w = 0, h = 0, n = 0;
  stbi_uc *data = stbi_load(path, &w, &h, &n, 4);
  if (!data) return false;
  rgba->assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  *width = w;
  *height = h;
  return true;
}
