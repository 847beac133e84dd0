// A trusted plug-in compiled only into the world renderer's test programs:
// once a package's enabled feature names it, it counts the frames its frame
// callback sees and reports the count on standard error when the program
// exits, so a test can set it against the frames the program ran.
#include <cstdio>
#include <cstdlib>

#include "modruntime/mod_plugins_c.h"

namespace {

unsigned s_frames;

void count_frame() { s_frames++; }

void report() { std::fprintf(stderr, "[test-plugin] frames=%u\n", s_frames); }

void activate() {
  snes_mod_register_frame_callback(count_frame);
  // A second activation (a relaunch in the same process) reports once.
  static bool reporting = false;
  if (!reporting) reporting = std::atexit(report) == 0;
}

const int kRegistered = snes_mod_register_activation_plugin("kestrune.test.frames", activate);

}  // namespace
