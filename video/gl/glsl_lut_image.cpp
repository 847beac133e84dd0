/*
 * Reads a PNG into memory under a size limit, checks its header, then decodes it to RGBA. The
 * outputs are written only on success; on failure just `why` may change.
 */
#include "video/gl/glsl_lut_image.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/platform_file.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

bool DecodePngRgba(const char *path, std::vector<uint8_t> *rgba, int *width, int *height, std::string *why) {
  if (why) why->clear();
  // Through the bounded reader: a FIFO would block the decoder's own fopen.
  const PlatformFileRead file = platform_read_file(path, kLutFileLimit);
  if (!file.data) {
    if (why && file.status != kPlatformReadMissing) *why = platform_read_failure(file, kLutFileLimit);
    return false;
  }
  int w = 0, h = 0, n = 0;
  stbi_uc *data = nullptr;
  // stb takes the length as an int, hence the check before the cast. Reading only the header first
  // turns away an oversized image before memory for its pixels is allocated.
  if (file.size <= size_t(INT32_MAX) && stbi_info_from_memory(file.data, int(file.size), &w, &h, &n)) {
    if (w > kLutMaxSide || h > kLutMaxSide) {
      if (why)
        *why = std::to_string(w) + " x " + std::to_string(h) + " pixels, over the limit of " +
               std::to_string(kLutMaxSide) + " x " + std::to_string(kLutMaxSide);
    } else {
      // The final 4 forces four channels whatever the file holds, which the size sum below relies
      // on.
      data = stbi_load_from_memory(file.data, int(file.size), &w, &h, &n, 4);
    }
  }
  std::free(file.data);
  if (!data) return false;
  rgba->assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  *width = w;
  *height = h;
  return true;
}
