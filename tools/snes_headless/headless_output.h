// The headless runner's output files: PNG pictures, WAV sound, raw memory
// dumps and the state hash. Every writer returns false (and prints why) when
// the file cannot be written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// XRGB8888 rows, `pitch` bytes apart.
bool headless_write_png(const char *path, const uint32_t *pixels, int width, int height, size_t pitch);
// Interleaved stereo signed 16-bit frames at `rate` Hz.
bool headless_write_wav(const char *path, const std::vector<int16_t> &samples, uint32_t rate);
bool headless_write_bytes(const char *path, const void *data, size_t size);
// SHA-256 of the machine's state stream as 64 lower-case hex digits; empty
// when the stream cannot be produced.
std::string headless_state_hash();
