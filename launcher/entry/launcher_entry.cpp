// The launcher entry's services that do not need a window.
#include "launcher/entry/launcher_entry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

char g_last_relaunch_exe[512];

namespace {

enum class Timing { kUnknown, kOff, kOn };

struct TimingState {
  Timing state = Timing::kUnknown;
  std::chrono::steady_clock::time_point first;
  std::chrono::steady_clock::time_point previous;
};

// Shared by all marks: the first one reads the environment and sets both time points, and later
// ones reuse that decision.
TimingState g_timing;

const char *timing_switch() {
  const char *v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
  // An empty first variable falls through to the second. A non-empty one wins, so "0" there
  // switches timing off whatever the other holds.
  if (v && *v) return v;
  return std::getenv("LNG_BOOT_TIMING");
}

}  // namespace

int launcher_run_finish(LauncherModel *model, int loop_result, ZazuroLauncherCSettings *settings, const char *rom_in,
                        char *out_path, size_t out_size) {
  // Any other result means quit: the settings and out_path stay as the caller had them.
  if (loop_result != kResultLaunch && loop_result != kResultRelaunch) return kLauncherQuit;
  launcher_model_commit(model, settings);
  if (out_path && out_size) {
    const char *rom = launcher_model_effective_rom_path(model);
    // An empty path from the model falls back to rom_in, and to an empty string when that is null,
    // so out_path is written either way.
    if (!rom[0]) rom = rom_in ? rom_in : "";
    launcher_text::copy_bounded(out_path, out_size, rom);
  }
  if (loop_result == kResultLaunch) return kLauncherPlay;
  // An empty relaunch_exe leaves the remembered path as it was, so a run has to begin by clearing
  // it.
  if (model && model->relaunch_exe[0]) launcher_text::copy_text(g_last_relaunch_exe, model->relaunch_exe);
  return kLauncherRelaunch;
}

int zazuro_launcher_relaunch_exe(char *buf, size_t size) {
  if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
  launcher_text::copy_bounded(buf, size, g_last_relaunch_exe);
  return 1;
}

void launcher_boot_timing_mark(const char *label) {
  using Clock = std::chrono::steady_clock;
  if (g_timing.state == Timing::kUnknown) {
    const char *v = timing_switch();
    // Only the first character counts: "1" and "yes" switch timing on, "0" and "01" switch it off.
    g_timing.state = (v && v[0] && v[0] != '0') ? Timing::kOn : Timing::kOff;
    // The steady clock needs no frequency query and cannot fail to read.
    g_timing.first = g_timing.previous = Clock::now();
  }
  if (g_timing.state != Timing::kOn) return;
  const Clock::time_point now = Clock::now();
  using Ms = std::chrono::duration<double, std::milli>;
  const double since_previous = Ms(now - g_timing.previous).count();
  const double since_first = Ms(now - g_timing.first).count();
  // Marks at 0, 40 and 100 ms print +40 total 40 for the second and +60 total 100 for the third.
  g_timing.previous = now;
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_previous, since_first,
               (label && *label) ? label : "?");
  std::fflush(stderr);
}

const char *launcher_i18n_language() { return "en"; }
const char *launcher_i18n_text(const char *text) { return text ? text : ""; }
const char *launcher_backend_name() { return "Dear ImGui"; }
