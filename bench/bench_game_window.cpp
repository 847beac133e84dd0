// The game program in its own window on a mode-7 test ROM, as a user runs
// it: presented frames per second and CPU share (cores busy, all threads of
// the process, the GL rasterizer's included) with the built-in settings,
// which draw mode 7 through the GPU HD renderer; and, for comparison, with
// HD mode 7 off and with the CPU's hi-res mode 7 asked for. Each setting
// runs twice, to `warm` frames and to `warm` + `frames` frames: the whole
// longer run, and its steady part after the first `warm` frames (rate from
// the host's profile window; CPU share from the difference between the two
// runs). Needs a display server: run it under xvfb-run (Mesa's llvmpipe
// there), or through bench/game_window.
//
//   bench_game_window [frames (default 720)] [warm (default 120)] [rom]
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host/config/config_writer.h"

namespace {

struct Figures {
  bool ok = false;
  double seconds = 0, cpu_seconds = 0;
  unsigned long long presentations = 0;
  double window_seconds = 0;
  unsigned window_presentations = 0;
  std::string verdict;  // the HD renderer's speed line, if it gave one
};

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text after `key` on its line, or empty.
std::string After(const std::string &log, const std::string &key) {
  const size_t at = log.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return log.substr(from, log.find('\n', from) - from);
}

Figures RunGame(const std::string &dir, const std::string &rom, const std::string &extra, int exit_frame, int warm) {
  std::ofstream(dir + "/config.ini", std::ios::binary) << kDefaultConfigIniContent << extra;
  const std::string cmd = "cd '" + dir + "' && env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 "
                          "KESTRUNE_HOST_PROFILE=1 KESTRUNE_HOST_PROFILE_START_FRAME=" + std::to_string(warm) + " '" +
                          KESTRUNE_GAME "' --config '" + dir + "/config.ini' --rom '" + rom + "' --exit-at-frame " +
                          std::to_string(exit_frame) + " >/dev/null 2>'" + dir + "/err'";
  const int rc = std::system(cmd.c_str());
  Figures f;
  const std::string log = ReadText(dir + "/err");
  if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
    fprintf(stderr, "the game failed:\n%s\n", log.c_str());
    return f;
  }
  unsigned simulations = 0;
  double fps = 0;
  const bool totals = sscanf(After(log, "video totals: ").c_str(), "simulations=%u presentations=%llu", &simulations,
                             &f.presentations) == 2;
  const bool service = sscanf(After(log, "frame service: implementation=HLE ").c_str(),
                              "seconds=%lf fps=%lf cpu_seconds=%lf", &f.seconds, &fps, &f.cpu_seconds) == 3;
  unsigned first = 0, last = 0;
  const bool window = sscanf(After(log, "video profile window: ").c_str(),
                             "first=%u last=%u seconds=%lf presentations=%u", &first, &last, &f.window_seconds,
                             &f.window_presentations) == 4;
  f.verdict = After(log, "[snes-hd] GPU HD mode 7 ");
  f.ok = totals && service && window && f.seconds > 0;
  if (!f.ok) fprintf(stderr, "no figures in the game's log:\n%s\n", log.c_str());
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 720;
  const int warm = argc > 2 ? atoi(argv[2]) : 120;
  const std::string rom = argc > 3 ? argv[3] : KESTRUNE_ROM_DIR "/ppu_scene_mode7.sfc";
  if (!getenv("DISPLAY")) {
    printf("bench_game_window: needs a display server (run under xvfb-run, or bench/game_window)\n");
    return 0;
  }
  if (frames < 1 || warm < 1) {
    fprintf(stderr, "usage: bench_game_window [frames] [warm] [rom]\n");
    return 2;
  }
  char dir_template[] = "/tmp/bench_game_window_XXXXXX";
  const char *made = mkdtemp(dir_template);
  if (!made) return 1;
  const std::string dir = made;
  const struct {
    const char *name, *extra;
  } settings[] = {
      {"built-in settings (HD mode 7 on)", ""},
      {"HD mode 7 off", "[Graphics]\nMode7Enabled = 0\n"},
      {"CPU hi-res mode 7 asked for", "[Graphics]\nMode7Enabled = 0\nEnhancedMode7 = 1\nRenderer = opengl\n"},
  };
  printf("%s, %d frames after %d\n", rom.c_str(), frames, warm);
  int status = 0;
  for (const auto &s : settings) {
    const Figures shorter = RunGame(dir, rom, s.extra, warm, warm);
    const Figures longer = RunGame(dir, rom, s.extra, warm + frames, warm);
    if (!shorter.ok || !longer.ok) {
      status = 1;
      continue;
    }
    const double steady_seconds = longer.seconds - shorter.seconds;
    printf("%-34s whole run: %6.2f presented/s, %5.2f cores | after frame %d: %6.2f presented/s, %5.2f cores\n",
           s.name, double(longer.presentations) / longer.seconds, longer.cpu_seconds / longer.seconds, warm,
           longer.window_seconds > 0 ? longer.window_presentations / longer.window_seconds : 0.0,
           steady_seconds > 0 ? (longer.cpu_seconds - shorter.cpu_seconds) / steady_seconds : 0.0);
    if (!longer.verdict.empty()) printf("%-34s   GPU HD mode 7 %s\n", "", longer.verdict.c_str());
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
