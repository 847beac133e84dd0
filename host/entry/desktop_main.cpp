// Headless stand-in for the desktop host: the window, audio, menus and
// launcher are not part of this build yet. It checks the descriptor, finds
// and loads the ROM, builds the machine and runs frames without presenting
// them, so the game's entry path works end to end.
#include "host/entry/desktop_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/services/paths/exe_paths.h"
#include "host/services/state/host_state.h"
#include "platform/posix/platform.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"

namespace {
bool read_whole_file(const std::string &path, std::vector<uint8_t> *out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok && !out->empty();
}

void usage(const char *argv0) {
  std::printf(
      "usage: %s [<rom>] [--rom FILE] [--exit-at-frame N]\n"
      "  Runs the game headless (the desktop window is not part of this build).\n",
      argv0);
}
}  // namespace

int kestrune_desktop_main(const GameHostDescriptor *desc, int argc, char **argv) {
  if (!desc || !desc->display_name || !desc->game_info) {
    std::fprintf(stderr, "kestrune_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_game = desc;
  std::string rom_arg;
  long frames = 60;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      usage(argv[0]);
      return 0;
    } else if (!std::strcmp(a, "--rom") && i + 1 < argc) {
      rom_arg = argv[++i];
    } else if (!std::strcmp(a, "--exit-at-frame") && i + 1 < argc) {
      char *end = nullptr;
      frames = std::strtol(argv[++i], &end, 10);
      if (!end || *end || frames < 0) {
        std::fprintf(stderr, "--exit-at-frame needs a frame count\n");
        return 2;
      }
    } else if (a[0] != '-' && rom_arg.empty()) {
      rom_arg = a;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", a);
      usage(argv[0]);
      return 2;
    }
  }

  std::vector<std::string> candidates;
  if (!rom_arg.empty()) {
    candidates.push_back(rom_arg);
  } else if (desc->default_rom_name) {
    char beside[4096];
    if (kestrune_exe_dir_path(desc->default_rom_name, beside, sizeof beside)) candidates.push_back(beside);
    candidates.push_back(desc->default_rom_name);
  }
  std::vector<uint8_t> rom;
  std::string used;
  for (const std::string &c : candidates) {
    if (read_whole_file(c, &rom)) {
      used = c;
      break;
    }
  }
  if (used.empty()) {
    std::fprintf(stderr, "You must legally own a copy of %s.\n", desc->display_name);
    return 1;
  }
  if (desc->rom_loaded) desc->rom_loaded(rom.data(), rom.size());
  RtlRegisterGame(desc->game_info);
  if (!SnesInit(rom.data(), rom.size())) {
    std::fprintf(stderr, "[host] %s: this ROM image cannot be loaded\n", used.c_str());
    return 1;
  }
  if (desc->reset_view) desc->reset_view();
  uint64_t t0 = platform_monotonic_ns();
  for (long f = 0; f < frames; f++) {
    if (desc->before_frame) desc->before_frame(0.0);
    RtlRunFrame(0);
    uint32_t record = snes_frame_counter;
    if (desc->after_frame) desc->after_frame(&record, 0.0);
  }
  double secs = double(platform_monotonic_ns() - t0) / 1e9;
  std::printf("%s: ran %ld frames of %s headless in %.3f s (the desktop window is not part of this build)\n",
              desc->display_name, frames, used.c_str(), secs);
  if (desc->game_shutdown) desc->game_shutdown();
  return 0;
}
