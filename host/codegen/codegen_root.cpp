// Finding the port's project tree and wiring the launcher's set-up wizard
// to it: the configuration with its defaults, project-root discovery with
// its ownership check, the build folder and the two modes (rebuild and
// restart, or generate only when the paths do not fit).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/codegen/codegen_host.h"
#include "host/codegen/codegen_state.h"
#include "host/services/paths/exe_paths.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_dir.h"
#include "platform/posix/platform_paths.h"
#include "runtime/switches/switches.h"

namespace kestrune_codegen {

Config g_cfg;
bool g_ready = false;
char g_project_root[1024];
bool g_relaunch_is_helper = false;
char g_cli_path[kPathSize];
char g_build_dir[kPathSize];
char g_exe_path[kPathSize];
char g_helper_path[kPathSize];
char g_display[128];
char g_cfg_dir[kPathSize];
char g_out_dir[kPathSize];
char g_funcs_h[kPathSize];
bool g_has_funcs_h = false;
char g_cmake_target[256];
bool g_cfg_roots = false;
char g_exe_dir[kPathSize];

namespace {

// How many parents above a starting folder the walk looks at.
constexpr int kParentsWalked = 7;

bool empty(const char *s) { return !s || !*s; }
std::string or_default(const char *value, const char *fallback) { return empty(value) ? fallback : value; }

void forget_paths() {
  g_cfg = Config();
  g_ready = false;
  g_relaunch_is_helper = false;
  g_has_funcs_h = false;
  g_cfg_roots = false;
  for (char *buffer : {g_project_root, g_cli_path, g_build_dir, g_exe_path, g_helper_path, g_display, g_cfg_dir,
                       g_out_dir, g_funcs_h, g_cmake_target, g_exe_dir})
    buffer[0] = '\0';
  toolchain_set_project_root("");
}

// The registry entry named by a configured variable name; null for a name
// it does not hold, which then reads as unset.
const SwitchInfo *switch_named(const std::string &name) {
  for (const SwitchInfo &info : switch_registry())
    if (name == info.name) return &info;
  return nullptr;
}

const char *switch_text_named(const std::string &name) {
  const SwitchInfo *info = switch_named(name);
  if (!info) return nullptr;
  if (info->kind == SwitchKind::Text) return switch_text(info->id);
  return nullptr;
}

bool switch_on_named(const std::string &name) {
  const SwitchInfo *info = switch_named(name);
  return info && info->kind == SwitchKind::Flag && switch_on(info->id);
}

std::string joined(const std::string &folder, const std::string &tail) {
  if (!folder.empty() && folder.back() == '/') return folder + tail;
  return folder + "/" + tail;
}

// The folder above: trailing separators and the last name removed, "."
// when nothing remains of a relative path, "/" at the top.
std::string parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  path.resize(slash);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

// Owned by the user or by root and writable by nobody else.
bool trusted(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return (st.st_uid == getuid() || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

bool store_root(const std::string &folder) {
  char absolute[1024];
  if (!kestrune_abspath(folder.c_str(), absolute, sizeof absolute)) return false;
  std::string root = absolute;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return copy_fitting(g_project_root, sizeof g_project_root, root);
}

// The folder itself and up to 7 parents, stopping at the top.
bool walk_up_from(const std::string &start) {
  std::string folder = start;
  for (int i = 0; i <= kParentsWalked; i++) {
    if (looks_like_project_root(folder.c_str())) {
      if (trusted(folder) && trusted(joined(folder, g_cfg.cli_script))) return store_root(folder);
      std::fprintf(stderr,
                   "kestrune-codegen: ignoring project tree at %s (it or its generator is writable by others "
                   "or owned by someone else)\n",
                   folder.c_str());
    }
    const std::string up = parent_of(folder);
    if (up == folder) break;
    folder = up;
  }
  return false;
}

void take_config(const KestruneCodegenHostConfig &c) {
  g_cfg.display = or_default(c.display_name, "Game");
  if (g_cfg.display.size() > sizeof g_display - 1) g_cfg.display.resize(sizeof g_display - 1);
  g_cfg.project_root_env = or_default(c.project_root_env, "KESTRUNE_PROJECT_ROOT");
  g_cfg.build_dir_env = or_default(c.build_dir_env, "KESTRUNE_BUILD_DIR");
  g_cfg.force_setup_env = or_default(c.force_setup_env, "KESTRUNE_FORCE_SETUP");
  g_cfg.cli_script = or_default(c.cli_script, "kestrune/kestrune_cli.py");
  g_cfg.project_marker = or_default(c.project_marker, "zazuro/bank00.cfg");
  g_cfg.generated_marker = or_default(c.generated_marker, "src/gen/dispatch_v2.c");
  g_cfg.build_dir_name = or_default(c.build_dir_name, "build");
  g_cfg.expected_crc32 = or_default(c.expected_crc32, "");
  g_cfg.expected_sha256 = or_default(c.expected_sha256, "");
  g_cfg.rebuild_help = or_default(c.rebuild_help,
                                  "Regenerates sources with the local kestrune SDK, then quits and rebuilds via a "
                                  "helper so the running program is not replaced while it runs. You must legally "
                                  "own this ROM.");
  g_cfg.manual_help = or_default(c.manual_help,
                                 "Regenerates sources with the local kestrune SDK. CMake/build dir not found "
                                 "\u2014 rebuild manually with cmake --build, then relaunch.");
  copy_fitting(g_display, sizeof g_display, g_cfg.display);
  copy_fitting(g_cfg_dir, sizeof g_cfg_dir, or_default(c.cfg_dir, "zazuro"));
  copy_fitting(g_out_dir, sizeof g_out_dir, or_default(c.out_dir, "src/gen"));
  const std::string funcs = c.funcs_h ? c.funcs_h : "zazuro/funcs.h";
  g_has_funcs_h = !funcs.empty() && copy_fitting(g_funcs_h, sizeof g_funcs_h, funcs);
  copy_fitting(g_cmake_target, sizeof g_cmake_target, c.cmake_target);
  g_cfg_roots = c.cfg_roots != 0;
}

bool names_given(const KestruneCodegenHostConfig *c) { return c && !empty(c->cmake_target) && !empty(c->exe_name); }

void wire_rebuild(ZazuroLauncherCSpec *spec) {
  spec->prepare_button_label = "Generate & rebuild\u2026";
  spec->prepare_step_text = g_cfg.rebuild_help.c_str();
  spec->rebuild_status_text = "Scheduling rebuild\u2026";
  spec->rebuild_done_text = "Exiting to rebuild \u2014 a helper will finish the build\u2026";
  spec->rebuild = host_rebuild_game;
  spec->auto_build_after_prepare = 1;
  spec->auto_restart_after_build = 1;
}

void wire_manual(ZazuroLauncherCSpec *spec) {
  spec->prepare_button_label = "Generate sources\u2026";
  spec->prepare_step_text = g_cfg.manual_help.c_str();
  spec->prepare_done_text = "Sources generated. Rebuild manually, then relaunch.";
  spec->rebuild = nullptr;
  spec->auto_build_after_prepare = 0;
  spec->auto_restart_after_build = 0;
}

}  // namespace
}  // namespace kestrune_codegen

using namespace kestrune_codegen;

bool looks_like_project_root(const char *folder) {
  if (empty(folder)) return false;
  for (const std::string *tail : {&g_cfg.cli_script, &g_cfg.project_marker}) {
    const std::string path = joined(folder, *tail);
    if (!fits(path, kPathSize) || !platform_is_regular_file(path.c_str())) return false;
  }
  return true;
}

bool discover_project_root() {
  g_project_root[0] = '\0';
  // A folder the user names is theirs: no ownership check.
  const char *named = switch_text_named(g_cfg.project_root_env);
  if (!empty(named) && looks_like_project_root(named) && store_root(named)) return true;
  if (g_exe_dir[0] && walk_up_from(g_exe_dir)) return true;
  char cwd[kPathSize];
  return platform_current_dir(cwd, sizeof cwd) && walk_up_from(cwd);
}

bool kestrune_codegen_host_sources_missing(const KestruneCodegenHostConfig *config) {
  if (!names_given(config) || !g_project_root[0]) return false;
  const std::string path = joined(g_project_root, or_default(config->generated_marker, "src/gen/dispatch_v2.c"));
  return !fits(path, kPathSize) || !platform_is_regular_file(path.c_str());
}

bool kestrune_codegen_host_apply(ZazuroLauncherCSpec *spec, const KestruneCodegenHostConfig *config) {
  if (!spec || !names_given(config)) return false;
  forget_paths();
  take_config(*config);
  char exe_dir[kPathSize];
  if (kestrune_exe_dir_path("", exe_dir, sizeof exe_dir)) {
    std::string dir = exe_dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    copy_fitting(g_exe_dir, sizeof g_exe_dir, dir);
  }
  if (!discover_project_root()) return false;
  if (!copy_fitting(g_cli_path, sizeof g_cli_path, joined(g_project_root, g_cfg.cli_script)) ||
      !platform_is_regular_file(g_cli_path)) {
    g_project_root[0] = '\0';
    return false;
  }
  toolchain_set_project_root(g_project_root);
  // A missing tool is not fatal here: the wizard's tool-chain step fetches it.
  char ignored[256];
  resolve_tools(ignored, sizeof ignored);
  g_ready = true;

  spec->setup_offered = 1;
  spec->toolchain_required = 1;
  spec->toolchain_ready = host_toolchain_is_ready;
  spec->toolchain_ensure = host_ensure_toolchain_with_progress;
  spec->toolchain_update = host_toolchain_update_available;
  spec->prepare_to_output = host_prepare_generate;
  // The generator reads the ROM the user chose on the media page.
  spec->prepare_uses_media = 1;
  spec->prepare_step_label = "Generate C sources & rebuild";
  spec->prepare_status_text = "Generating sources\u2026";
  spec->prepare_done_text = "Sources ready \u2014 building\u2026";

  // The script changes to the project root before it builds, so a build
  // folder named relative to the working folder is made absolute first.
  const char *build_env = switch_text_named(g_cfg.build_dir_env);
  std::string build = !empty(build_env) ? std::string(build_env) : joined(g_project_root, g_cfg.build_dir_name);
  char absolute[4096];
  if (platform_full_path(build.c_str(), absolute, sizeof absolute)) build = absolute;
  std::string trimmed = build;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // Without room for the new program's path or the script's, the sources
  // are still generated (the log goes into the build folder when that
  // fits), but the rebuild is left to the user.
  const bool have_build = copy_fitting(g_build_dir, sizeof g_build_dir, trimmed);
  const std::string exe = joined(trimmed, config->exe_name);
  if (have_build && fits(exe, kPathSize) && fits(joined(trimmed, "zazuro_deferred_rebuild.sh"), kPathSize)) {
    copy_fitting(g_exe_path, sizeof g_exe_path, exe);
    wire_rebuild(spec);
  } else {
    wire_manual(spec);
  }

  if (kestrune_codegen_host_sources_missing(config) || switch_on_named(g_cfg.force_setup_env)) {
    spec->setup_forced = 1;
    spec->sources_required = 1;
  }
  return true;
}

void kestrune_codegen_host_autowire(ZazuroLauncherCSpec *spec, const char *title) {
  char name[256];
  if (!spec || !kestrune_exe_basename(name, sizeof name) || !name[0]) return;
  KestruneCodegenHostConfig config = {};
  config.display_name = title;
  config.cmake_target = name;
  config.exe_name = name;
  config.cfg_roots = 1;
  kestrune_codegen_host_apply(spec, &config);
}

void kestrune_codegen_host_reset() {
  forget_paths();
  step_log_close();
  step_log_clear_lines();
}

const char *kestrune_codegen_project_root() { return g_project_root; }
const char *kestrune_codegen_build_dir() { return g_build_dir; }
const char *kestrune_codegen_exe_path() { return g_exe_path; }
