// Small helpers shared by the test suites.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// KESTRUNE_TSAN is 1 in a ThreadSanitizer build, KESTRUNE_SANITIZED in one
// with any sanitizer that brings its own allocator and shadow memory
// (address, thread, memory), GCC or Clang; both are 0 otherwise.
#if defined(__SANITIZE_THREAD__)
#define KESTRUNE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRUNE_TSAN 1
#endif
#endif
#ifndef KESTRUNE_TSAN
#define KESTRUNE_TSAN 0
#endif
#if KESTRUNE_TSAN || defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KESTRUNE_SANITIZED 1
#endif
#endif
#ifndef KESTRUNE_SANITIZED
#define KESTRUNE_SANITIZED 0
#endif

namespace testsupport {
// An 8-bit RGB picture, as a screenshot or a reference reads in.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};
// A binary PPM as ImageMagick writes it (maxval 255); empty when not one.
Picture read_ppm(const std::string &path);
// The X window id ("0x...") of the game's window, when the display shows
// one now; empty otherwise.
std::string game_window_id();
// Full path of a test ROM assembled by the build.
std::string rom_path(const std::string &name);
// Whole file contents; empty on failure.
std::vector<uint8_t> read_file(const std::string &path);
std::string read_text(const std::string &path);
// Writes the whole file (replacing it); false when it could not.
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);
bool write_text(const std::string &path, const std::string &text);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);
// A fresh temporary directory, removed when the process that made it exits
// (a test may remove it sooner).
std::string make_temp_dir();
// Runs a shell command line, appends what it writes to standard output to
// `output` (may be null), and gives its exit status (-1 when it did not exit).
int run_command(const std::string &cmd, std::string *output);
// Standard error without the host's breadcrumb lines ("[host +..."), which
// every host step also prints there.
std::string without_breadcrumbs(const std::string &err);
// A copy of the program at `original` in a folder of its own, made once per
// test process and removed at exit. The program keeps its configuration,
// "rom.cfg", logs and reports beside itself, so runs of a shared copy would
// read what other tests left there.
const std::string &private_program(const std::string &original);
}  // namespace testsupport
