// Output files of the headless runner.
#include "tools/snes_headless/headless_output.h"

#include <cstdio>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FAILURE_MESSAGES
#include <stb/stb_image_write.h>

#include "host/services/hash/hash.h"
#include "runtime/rtl/rtl.h"
#include "runtime/state/state_stream.h"
#include "snes/machine/snes.h"

namespace {

void put_le(std::vector<uint8_t> *out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out->push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

bool headless_write_bytes(const char *path, const void *data, size_t size) {
  FILE *f = std::fopen(path, "wb");
  if (!f) {
    std::fprintf(stderr, "snes-headless: cannot open %s for writing\n", path);
    return false;
  }
  const bool ok = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "snes-headless: writing %s failed\n", path);
    return false;
  }
  return true;
}

bool headless_write_png(const char *path, const uint32_t *pixels, int width, int height, size_t pitch) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; y++) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + y * pitch);
    uint8_t *dst = &rgb[size_t(y) * size_t(width) * 3];
    for (int x = 0; x < width; x++) {
      dst[3 * x + 0] = uint8_t(row[x] >> 16);
      dst[3 * x + 1] = uint8_t(row[x] >> 8);
      dst[3 * x + 2] = uint8_t(row[x]);
    }
  }
  if (!stbi_write_png(path, width, height, 3, rgb.data(), width * 3)) {
    std::fprintf(stderr, "snes-headless: cannot write PNG %s\n", path);
    return false;
  }
  return true;
}

bool headless_write_wav(const char *path, const std::vector<int16_t> &samples, uint32_t rate) {
  const uint32_t data_bytes = uint32_t(samples.size() * sizeof(int16_t));
  std::vector<uint8_t> file;
  file.reserve(44 + data_bytes);
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  put_le(&file, 36 + data_bytes, 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(&file, 16, 4);            // format chunk size
  put_le(&file, 1, 2);             // PCM
  put_le(&file, 2, 2);             // stereo
  put_le(&file, rate, 4);
  put_le(&file, rate * 4, 4);      // bytes per second
  put_le(&file, 4, 2);             // bytes per frame
  put_le(&file, 16, 2);            // bits per sample
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  put_le(&file, data_bytes, 4);
  for (int16_t s : samples) put_le(&file, uint16_t(s), 2);
  return headless_write_bytes(path, file.data(), file.size());
}

std::string headless_state_hash() {
  if (!g_snes) return {};
  MemorySaveLoadStream measure;
  memory_stream_open(&measure, nullptr, 0, true);
  snes_saveload(g_snes, &measure.base);
  if (measure.failed) return {};
  std::vector<uint8_t> buffer(measure.position);
  MemorySaveLoadStream out;
  memory_stream_open(&out, buffer.data(), buffer.size(), true);
  snes_saveload(g_snes, &out.base);
  if (out.failed) return {};
  uint8_t digest[32];
  sha256_compute(buffer.data(), buffer.size(), digest);
  char hex[65];
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}
