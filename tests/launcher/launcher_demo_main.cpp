// A stand-in host for the launcher window: a hand-filled SNES descriptor
// with a small mod provider of one package, the settings block at its
// defaults, and the ROM path from the command line. It prints what the
// launcher handed back so that tests can check it.
// Usage: launcher_demo [ROM]
// DEMO_CRC32=hex names the ROM's CRC-32 in the descriptor; DEMO_COMMIT_FAIL=1
// makes the provider's commit fail, with DEMO_COMMIT_ERROR as its error text;
// DEMO_SKIP=1 starts with the skip-launcher switch on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/services/paths/exe_paths.h"
#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_model_hook.h"
#include "launcher/zazuro_launcher.h"

namespace {

int package_count(void *) { return 1; }
int package_get(void *, int index, ZazuroLauncherCModPackage *out) {
  if (index != 0) return 0;
  std::memset(out, 0, sizeof *out);
  std::snprintf(out->id, sizeof out->id, "demo-palette");
  std::snprintf(out->version, sizeof out->version, "1.0.0");
  std::snprintf(out->name, sizeof out->name, "Demo Palette");
  std::snprintf(out->author, sizeof out->author, "Demo Author");
  std::snprintf(out->description, sizeof out->description, "Warmer colours for the demo.");
  out->enabled = 1;
  return 1;
}
int commits = 0;
std::string committed = "(none)";
int commit(void *, const char *rom) {
  commits++;
  committed = rom ? rom : "(null)";
  const char *fail = std::getenv("DEMO_COMMIT_FAIL");
  return fail && fail[0] == '1' ? 0 : 1;
}
const char *commit_error(void *) {
  const char *e = std::getenv("DEMO_COMMIT_ERROR");
  return e ? e : "";
}

void fill_settings(ZazuroLauncherCSettings *s) {
  std::memset(s, 0, sizeof *s);
  s->output_method = 2;
  s->window_scale = 3;
  s->audio_enabled = 1;
  s->audio_freq = 48000;
  s->volume = 80;
  s->player_source[0] = 1;
  s->player_source[1] = 2;
  s->window_width = 1280;
  s->supersampling = 1;
  s->vsync = 1;
  s->rewind_depth = 100;
  s->rewind_interval = 4;
  s->fast_forward_speed = 2;
}


// ---- Job and ROM identity switches (the panels' and progress dialog's tests)
// LNG_DEMO_JOB="status|fraction" starts the run with a job running: the
// set-up offered, that status and fraction (-1: none, the busy animation).
// LNG_DEMO_CRC32=hex gives the descriptor that CRC of the ROM.
void demo_job_hook(LauncherModel *model) {
  const char *job = std::getenv("LNG_DEMO_JOB");
  if (!job) return;
  const char *bar = std::strrchr(job, '|');
  const size_t len = bar ? size_t(bar - job) : std::strlen(job);
  std::snprintf(model->job_status, sizeof model->job_status, "%.*s", int(len), job);
  model->job_fraction = bar ? std::strtof(bar + 1, nullptr) : -1.0f;
  model->job_phase = 0.0f;
  model->job_running = true;
  model->setup_offered = true;
}
void demo_identity(ZazuroLauncherCSpec *spec) {
  const char *crc = std::getenv("LNG_DEMO_CRC32");
  if (!crc || !crc[0]) return;
  spec->crc32 = uint32_t(std::strtoul(crc, nullptr, 16));
  spec->has_crc32 = 1;
}
// ---- end of the job and ROM identity switches

// ---- Shader switches (the display section's tests)
// LNG_DEMO_SHADER=path starts with that shader chosen. The demo also prints
// the shader path it got back, so a pick can be checked after PLAY.
void demo_shader(ZazuroLauncherCSettings *s) {
  const char *shader = std::getenv("LNG_DEMO_SHADER");
  if (shader) std::snprintf(s->shader_path, sizeof s->shader_path, "%s", shader);
}
// ---- end of the shader switches

}  // namespace

int main(int argc, char **argv) {
  // The model looks for remembered media ("rom.cfg") in the working folder
  // and beside the executable: the demo keeps both in its working folder, so
  // a run never takes a file another program left in the build tree.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) kestrune_set_exe_path((std::string(cwd) + "/launcher_demo").c_str());
  static const char *const renderers[] = {"Auto", "OpenGL", "Software"};
  ZazuroLauncherCModProvider mods{};
  mods.package_count = package_count;
  mods.package_get = package_get;
  mods.commit = commit;
  mods.error = commit_error;
  mods.archive_extension = ".zip";

  ZazuroLauncherCSpec spec{};
  spec.title = "Demo Quest";
  spec.subtitle = "(USA)";
  spec.console_name = "SUPER NINTENDO";
  spec.renderer_offered = 1;
  spec.renderer_labels = renderers;
  spec.renderer_count = 3;
  spec.rewind_offered = 1;
  spec.vsync_offered = 1;
  spec.frame_blend_offered = 1;
  spec.run_ahead_offered = 1;
  spec.shader_offered = 1;
  spec.mods = &mods;
  if (const char *crc = std::getenv("DEMO_CRC32")) {
    spec.crc32 = uint32_t(std::strtoul(crc, nullptr, 16));
    spec.has_crc32 = 1;
  }

  demo_identity(&spec);
  // ---- Binding files (the controller view's tests)
  // The hot keys and pad profiles go to "config.ini" in the working folder,
  // where the host would read them back.
  spec.config_path = "config.ini";
  // ---- end of the binding files
  g_launcher_model_ready_hook = demo_job_hook;

  ZazuroLauncherCSettings settings;
  fill_settings(&settings);
  if (const char *skip = std::getenv("DEMO_SKIP")) settings.skip_launcher = skip[0] == '1';
  demo_shader(&settings);
  ZazuroLauncherCSettings before;
  std::memcpy(&before, &settings, sizeof before);

  char out[1024] = "(unwritten)";
  const char *rom = argc > 1 ? argv[1] : nullptr;
  const int result = zazuro_launcher_run_window("Demo Quest", &settings, &spec, ".", rom, out, sizeof out);
  std::printf("result=%d out=%s\n", result, out);
  std::printf("settings %s volume=%d window_scale=%d vsync=%d rewind_depth=%d skip_launcher=%d\n",
              std::memcmp(&before, &settings, sizeof before) == 0 ? "untouched" : "changed", settings.volume,
              settings.window_scale, settings.vsync, settings.rewind_depth, settings.skip_launcher);
  std::printf("commits=%d path=%s\n", commits, committed.c_str());
  std::printf("shader=%s\n", settings.shader_path);
  return 0;
}
