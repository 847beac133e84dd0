// Output files of the headless runner.
#include "tools/snes_headless/headless_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FAILURE_MESSAGES
#include <stb/stb_image_write.h>

#include "host/services/hash/hash.h"
#include "runtime/common/le.h"
#include "runtime/rtl/rtl.h"
#include "runtime/state/state_stream.h"
#include "snes/machine/snes.h"

namespace {

// Always returns false, so a failing writer can report and return in one statement. The writers
// below build their bytes in memory and hand them to headless_write_bytes, which reports under the
// requested name rather than the temporary one.
bool report(const char *path, const char *reason) {
  std::fprintf(stderr, "snes-headless: cannot write %s: %s\n", path, reason);
  return false;
}

// One write may take only part of the data, so the loop advances by what was accepted. A call
// interrupted by a signal is simply repeated.
bool write_all(int fd, const uint8_t *p, size_t size) {
  while (size) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 sets no errno; without this the caller would report some older error.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

bool headless_write_bytes(const char *path, const void *data, size_t size) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  struct stat st;
  // A directory is left to the path below, where the rename onto it fails and is reported.
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe has no file to replace: it is written in place.
    const int fd = ::open(path, O_WRONLY | O_TRUNC);
    if (fd < 0) return report(path, std::strerror(errno));
    const bool ok = write_all(fd, bytes, size);
    // Saved at once, because close may change errno. A close error is reported only if the write
    // itself succeeded.
    const int err = errno;
    if (::close(fd) != 0 && ok) return report(path, std::strerror(errno));
    return ok ? true : report(path, std::strerror(err));
  }
  // Anything else is written beside its place and renamed over it once
  // whole, so a failed write never leaves a partial file under the name.
  const std::string tmp = std::string(path) + ".part" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0666);
  // Returns without unlinking: with O_EXCL the name may already belong to a file this call did not
  // create.
  if (fd < 0) return report(path, std::strerror(errno));
  bool ok = write_all(fd, bytes, size);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return report(path, std::strerror(err));
  }
  return true;
}

// The pitch is in bytes and may exceed width * 4. The top byte of each pixel is dropped.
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
  std::vector<uint8_t> file;
  // Without captures the lambda converts to the plain function pointer the encoder takes, so the
  // output vector travels through context.
  auto append = [](void *context, void *data, int size) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    out->insert(out->end(), p, p + size);
  };
  if (!stbi_write_png_to_func(append, &file, width, height, 3, rgb.data(), width * 3))
    return report(path, "the picture could not be encoded as PNG");
  return headless_write_bytes(path, file.data(), file.size());
}

// samples holds interleaved left and right values, and rate counts frames per second.
bool headless_write_wav(const char *path, const std::vector<int16_t> &samples, uint32_t rate) {
  const uint32_t data_bytes = uint32_t(samples.size() * sizeof(int16_t));
  std::vector<uint8_t> file(44 + size_t(data_bytes));
  uint8_t *h = file.data();
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 samples give 8 data bytes, a 52-byte file
  // and 44 here.
  le_store32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  le_store32(h + 16, 16);        // format chunk size
  le_store16(h + 20, 1);         // PCM
  le_store16(h + 22, 2);         // stereo
  le_store32(h + 24, rate);
  le_store32(h + 28, rate * 4);  // bytes per second
  le_store16(h + 32, 4);         // bytes per frame
  le_store16(h + 34, 16);        // bits per sample
  std::memcpy(h + 36, "data", 4);
  le_store32(h + 40, data_bytes);
  for (size_t i = 0; i < samples.size(); i++) le_store16(h + 44 + 2 * i, uint16_t(samples[i]));
  return headless_write_bytes(path, file.data(), file.size());
}

// Saves the state twice: the first pass, without a buffer, only measures its size, and the second
// fills a buffer of that size for hashing. An empty string means no machine or a failed save.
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
  // 64 digits and a terminator; each snprintf overwrites the terminator of the one before.
  char hex[65];
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}
