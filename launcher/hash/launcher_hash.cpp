// The launcher's digests: its own names over the host's published digests,
// so the model and the host can never disagree on what a ROM hashes to.
#include "host/services/hash/hash.h"
#include "launcher/model/launcher_model.h"

uint32_t zazuroui_crc32_compute(const void *data, size_t len) {
  // The host's register step may not be handed a null pointer even for no
  // bytes; an empty input has the CRC 0 either way.
  if (!data || len == 0) return 0;
  return crc32_compute(data, len);
}

void zazuroui_sha256_compute(const void *data, size_t len, uint8_t out[32]) {
  static const uint8_t kNothing = 0;
  sha256_compute(data ? data : &kNothing, data ? len : 0, out);
}

void zazuroui_sha1_compute(const void *data, size_t len, uint8_t out[20]) {
  static const uint8_t kNothing = 0;
  snes_sha1_compute(data ? data : &kNothing, data ? len : 0, out);
}

void zazuroui_sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[40] = '\0';
}
