// A stand-in host for the launcher window: a hand-filled SNES descriptor
// with a small mod provider of one package, the settings block at its
// defaults, and the ROM path from the command line. It prints what the
// launcher handed back so that tests can check it.
// Usage: launcher_demo [ROM]
// DEMO_CRC32=hex names the ROM's CRC-32 in the descriptor; DEMO_COMMIT_FAIL=1
// makes the provider's commit fail, with DEMO_COMMIT_ERROR as its error text;
// DEMO_SKIP=1 starts with the skip-launcher switch on. After a relaunch
// request it also prints the program to relaunch.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/services/paths/exe_paths.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/window/launcher_model_hook.h"
#include "launcher/zazuro_launcher.h"
#include "platform/posix/platform_spawn.h"
#include "tests/launcher/launcher_demo_netplay.h"
#include "tests/launcher/mods/fake_mod_provider.h"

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
// LNG_DEMO_REAL_JOB=1 starts a real rebuild whose callback waits on a child
// program ("sleep 30") that a cancel can end (the close-while-busy tests);
// how the child ended goes to standard error.
int demo_sleeping_rebuild(const char *, char *, size_t, char *, size_t, ZazuroLauncherCProgressFn, void *) {
  PlatformSpawnOptions options;
  options.on_started = [](int pid) { launcher_job_set_child(pid); };
  PlatformSpawnResult result;
  platform_spawn({"sleep", "30"}, options, &result);
  launcher_job_set_child(0);
  std::fprintf(stderr, "demo job: child ended (exit %d)\n", result.exit_code);
  return 0;
}
void demo_job_hook(LauncherModel *model) {
  const char *real = std::getenv("LNG_DEMO_REAL_JOB");
  if (real && real[0] == '1') {
    model->setup_offered = true;
    model->rebuild = demo_sleeping_rebuild;
    std::snprintf(model->rom_path, sizeof model->rom_path, "%s", "/demo/game.sfc");
    launcher_model_start_rebuild(model);
    return;
  }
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

// ---- Mods page switches (the Mods page's tests)
// LNG_DEMO_MODS=1 hands over a fake provider with four packages (one with
// two versions, one removable, one needing attention, one with options of
// every kind and an author with two links), six features in three groups
// and one package that failed to load. LNG_DEMO_PATCHES=1 offers ROM
// patches, with a note.
template <size_t N>
void put(char (&dst)[N], const char *text) {
  std::snprintf(dst, N, "%s", text);
}
FakeModOption choice_option(const char *id, const char *label, const char *value) {
  FakeModOption o;
  put(o.row.id, id);
  put(o.row.label, label);
  put(o.row.value, value);
  o.row.kind = kZazuroLauncherOptionChoice;
  for (const char *c : {"low", "high"}) {
    ZazuroLauncherCModChoice ch{};
    put(ch.value, c);
    put(ch.label, c[0] == 'l' ? "Low" : "High");
    o.choices.push_back(ch);
  }
  o.row.choice_count = 2;
  return o;
}
void fill_demo_mods(FakeModProvider &f) {
  FakeModPackage &palette = f.add_package("demo-palette", "Demo Palette", "1.1.0");
  palette.row.enabled = 1;
  put(palette.row.description, "Warmer colours for the demo.");
  for (const char *v : {"1.0.0", "1.1.0"}) {
    ZazuroLauncherCModVersion ver{};
    put(ver.version, v);
    ver.selected = v[2] == '1';
    palette.versions.push_back(ver);
  }
  FakeModPackage &sprites = f.add_package("demo-sprites", "Sprite Pack", "0.3.0");
  sprites.row.removable = 1;
  put(sprites.row.description, "Redrawn enemy sprites.");
  FakeModPackage &broken = f.add_package("demo-music", "Music Swap", "2.0.0");
  broken.row.needs_attention = 1;
  put(broken.row.status, "Needs attention: a required file is missing");
  FakeModPackage &tuning = f.add_package("demo-tuning", "Tuning Kit", "1.4.2");
  put(tuning.row.author, "Ada Lovelace and Alan Turing");
  put(tuning.row.author_links[0].name, "Alan Turing");
  put(tuning.row.author_links[0].url, "https://example.org/alan");
  put(tuning.row.author_links[1].name, "Ada Lovelace");
  put(tuning.row.author_links[1].url, "https://example.org/ada");
  tuning.row.author_link_count = 2;
  put(tuning.row.description, "Difficulty and speed knobs for the demo.");
  put(tuning.row.license, "MIT");
  put(tuning.row.source_label, "Project repository");
  put(tuning.row.source_url, "https://example.org/tuning");
  tuning.row.removable = 1;
  tuning.options.push_back(FakeModProvider::integer_option("lives", "Lives", 1, 9, 1, "3"));
  tuning.options.push_back(FakeModProvider::text_option("greeting", "Greeting", "Hello"));
  tuning.options.push_back(choice_option("speed", "Speed", "high"));
  FakeModOption hard;
  put(hard.row.id, "hard");
  put(hard.row.label, "Hard mode");
  put(hard.row.value, "true");
  hard.row.kind = kZazuroLauncherOptionBoolean;
  tuning.options.push_back(hard);
  tuning.row.option_count = int32_t(tuning.options.size());
  for (auto &o : tuning.options) put(o.row.group, "Gameplay");

  f.add_feature("demo-palette", "warm", "Warm palette", "");
  f.add_feature("demo-palette", "night", "Night palette", "").row.maturity = 1;
  FakeModFeature &cam = f.add_feature("demo-tuning", "camera", "Free camera", "Camera");
  cam.row.camera_controls = 1;
  FakeModFeature &music = f.add_feature("demo-music", "swap", "Music swap", "Audio");
  ZazuroLauncherCModResource res{};
  put(res.id, "tracks");
  put(res.label, "Music folder");
  put(res.format, "folder");
  music.resources.push_back(res);
  ZazuroLauncherCModDiagnostic diag{};
  diag.severity = 2;
  put(diag.message, "The music folder is missing.");
  music.diagnostics.push_back(diag);
  music.options.push_back(FakeModProvider::integer_option("boost", "Volume boost", 0, 12, 2, "4"));
  music.options.push_back(choice_option("quality", "Quality", "low"));
  for (auto &o : music.options) put(o.row.group, "Mixing");
  music.row.option_count = int32_t(music.options.size());
  put(music.row.description, "Swaps the soundtrack for the tracks in a folder of your own.");
  put(music.row.status, "Needs attention");
  music.row.needs_attention = 1;
  f.add_feature("demo-music", "fade", "Track fades", "Audio");
  f.add_feature("demo-tuning", "speed", "Game speed", "Camera");
  // "General" (empty), "Camera" and "Audio"; the empty one is the first.
  for (auto &x : f.features) {
    for (const auto &p : f.packages)
      if (!std::strcmp(p.row.id, x.row.package_id)) {
        put(x.row.package_name, p.row.name);
        put(x.row.version, p.row.version);
      }
  }
  ZazuroLauncherCModDiagnostic failed{};
  failed.severity = 2;
  put(failed.message, "manifest.json: missing \"id\"");
  put(failed.resource, "mods/broken.snesmod");
  f.load_failures.push_back(failed);
}
bool switch_on(const char *name) {
  const char *v = std::getenv(name);
  return v && v[0] == '1';
}
// ---- end of the Mods page switches

// ---- Set-up wizard switch (the wizard's window tests)
// LNG_DEMO_SETUP=1 offers the set-up wizard forced open: the tool-chain
// step required, the pack ready and an update offered ("v1" installed, "v2"
// latest), and source generation required. Generating (about three seconds,
// held at half way) and rebuilding (about one second) are stand-ins: the
// generate hands the ROM back, the rebuild names a built program; with
// auto-build and auto-restart on, "Generate & rebuild..." ends the run with
// a relaunch of that program.
int demo_toolchain_ready() { return 1; }
int demo_toolchain_update(char *local, size_t local_size, char *remote, size_t remote_size) {
  std::snprintf(local, local_size, "v1");
  std::snprintf(remote, remote_size, "v2");
  return 1;
}
int demo_generate(const char *input, char *out, size_t out_size, char *, size_t, ZazuroLauncherCProgressFn progress,
                  void *user) {
  if (progress) progress(user, 0.5f, "Generating sources\xE2\x80\xA6");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::snprintf(out, out_size, "%s", input);
  return 1;
}
constexpr const char *kDemoBuiltProgram = "/demo/build/demo_quest";
int demo_rebuild(const char *, char *out, size_t out_size, char *, size_t, ZazuroLauncherCProgressFn progress,
                 void *user) {
  if (progress) progress(user, 0.5f, "Building game\xE2\x80\xA6");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::snprintf(out, out_size, "%s", kDemoBuiltProgram);
  return 1;
}
void demo_setup(ZazuroLauncherCSpec *spec) {
  if (!switch_on("LNG_DEMO_SETUP")) return;
  spec->setup_offered = 1;
  spec->setup_forced = 1;
  spec->toolchain_required = 1;
  spec->toolchain_ready = demo_toolchain_ready;
  spec->toolchain_update = demo_toolchain_update;
  spec->sources_required = 1;
  spec->prepare_to_output = demo_generate;
  spec->prepare_uses_media = 1;
  spec->prepare_button_label = "Generate & rebuild\xE2\x80\xA6";
  spec->prepare_step_label = "Generate C sources & rebuild";
  spec->prepare_step_text = "Generates the game's sources from your ROM, then rebuilds and relaunches this program.";
  spec->prepare_status_text = "Generating sources\xE2\x80\xA6";
  spec->rebuild = demo_rebuild;
  spec->auto_build_after_prepare = 1;
  spec->auto_restart_after_build = 1;
}
// ---- end of the set-up wizard switch

// ---- Console switch (the other consoles' panels' tests)
// LNG_DEMO_CONSOLE=psx|n64|gba gives the descriptor that console and offers
// the panels its profile lists. psx: two memory cards whose fake inspector
// reads the used-block count from the card's name, LNG_DEMO_CARDS="a,b"
// (default "1,3") blocks in slots 1 and 2, and the BIOS choice. n64: four
// Transfer Paks, the first holding a cartridge the fake inspector
// identifies, the second one it does not. gba: the solar sensor and the
// BIOS choice.
const char *demo_console() {
  const char *c = std::getenv("LNG_DEMO_CONSOLE");
  return c ? c : "";
}
const char *demo_cards() {
  const char *c = std::getenv("LNG_DEMO_CARDS");
  return c && c[0] ? c : "1,3";
}
// "cards/used<N>.mcd": the first N blocks in use.
int demo_memcard_inspect(const char *path, ZazuroLauncherCMemcardInfo *info) {
  const char *used = path ? std::strstr(path, "used") : nullptr;
  if (!used) return 0;
  const int n = std::atoi(used + 4);
  std::memset(info, 0, sizeof *info);
  info->valid = 1;
  for (int k = 0; k < 15; ++k) info->used[k] = k < n;
  return 1;
}
// A ".gb" cartridge is known to the fake inspector, a ".gbc" one is not.
int demo_tpak_inspect(const char *rom, const char *, void *record152) {
  const size_t len = rom ? std::strlen(rom) : 0;
  if (len < 3 || std::strcmp(rom + len - 3, ".gb") != 0) return 0;
  char *r = static_cast<char *>(record152);
  std::memset(r, 0, 152);
  std::snprintf(r, 64, "DEMO MONSTERS");      // title
  std::snprintf(r + 64, 32, "RED");           // trainer name
  std::snprintf(r + 96, 16, "04217");         // trainer id
  const int32_t kind = 2;
  std::memcpy(r + 112, &kind, sizeof kind);
  return 1;
}
void demo_console_spec(ZazuroLauncherCSpec *spec, ZazuroLauncherCSettings *s) {
  const std::string console = demo_console();
  if (console == "psx") {
    spec->console_name = "PLAYSTATION";
    spec->memcard_inspect = demo_memcard_inspect;
    spec->bios_required = 1;
    int a = 0, b = 0;
    std::sscanf(demo_cards(), "%d,%d", &a, &b);
    std::snprintf(s->memcard_path[0], sizeof s->memcard_path[0], "cards/used%d.mcd", a);
    std::snprintf(s->memcard_path[1], sizeof s->memcard_path[1], "cards/used%d.mcd", b);
  } else if (console == "n64") {
    spec->console_name = "NINTENDO 64";
    spec->tpak_count = 4;
    spec->tpak_inspect = demo_tpak_inspect;
    std::snprintf(s->tpak_rom[0], sizeof s->tpak_rom[0], "%s", "carts/monsters.gb");
    std::snprintf(s->tpak_rom[1], sizeof s->tpak_rom[1], "%s", "carts/homebrew.gbc");
  } else if (console == "gba") {
    spec->console_name = "GAME BOY ADVANCE";
    spec->solar_offered = 1;
    spec->bios_required = 1;
  }
}
// ---- end of the console switch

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
  FakeModProvider fake;
  ZazuroLauncherCModProvider fake_table{};
  if (switch_on("LNG_DEMO_MODS")) {
    fill_demo_mods(fake);
    fake_table = fake.table();
    spec.mods = &fake_table;
  }
  if (switch_on("LNG_DEMO_PATCHES")) {
    spec.rom_patch_offered = 1;
    spec.rom_patch_note = "Patches are applied to a copy; the original ROM is never changed.";
  }
  if (const char *crc = std::getenv("DEMO_CRC32")) {
    spec.crc32 = uint32_t(std::strtoul(crc, nullptr, 16));
    spec.has_crc32 = 1;
  }

  demo_identity(&spec);
  demo_setup(&spec);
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
  demo_console_spec(&spec, &settings);
  demo_netplay(&spec, &settings);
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
  char relaunch[1024];
  if (zazuro_launcher_relaunch_exe(relaunch, sizeof relaunch)) std::printf("relaunch=%s\n", relaunch);
  return 0;
}
