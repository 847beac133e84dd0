// The regenerate-and-rebuild host: when the port's project tree (generator
// configuration, the framework's generator script, the CMake project) is on
// the user's machine, the launcher's set-up wizard regenerates the sources
// from the user's own ROM and rebuilds and restarts the program.
//
// The running program must not be replaced while it runs, so the rebuild is
// deferred: the launcher writes "zazuro_deferred_rebuild.sh" into the build
// folder and the host exits; the script waits for that exit, builds with
// cmake and Ninja and starts the new program with --launcher.
//
// Apply, autowire and the relaunch run on the main thread while no job runs;
// the generate and rebuild callbacks run on the launcher's job thread. The
// process-wide state is written by apply before any job can start, so
// nothing here takes a lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/zazuro_launcher.h"

// What a host tells the rebuild host about its project. Texts may be null or
// empty for their default; only the build target and the executable name
// are required.
struct KestruneCodegenHostConfig {
  const char *display_name;      // "Game"; shown by the script (127 bytes kept)
  const char *project_root_env;  // "KESTRUNE_PROJECT_ROOT"
  const char *build_dir_env;     // "KESTRUNE_BUILD_DIR"
  const char *force_setup_env;   // "KESTRUNE_FORCE_SETUP"
  const char *cli_script;        // "kestrune/kestrune_cli.py", relative to the root
  const char *project_marker;    // "zazuro/bank00.cfg", relative to the root
  const char *cfg_dir;           // "zazuro"
  const char *out_dir;           // "src/gen"
  const char *funcs_h;           // null: "zazuro/funcs.h"; "": none
  const char *generated_marker;  // "src/gen/dispatch_v2.c", relative to the root
  const char *build_dir_name;    // "build"
  const char *cmake_target;      // required
  const char *exe_name;          // required; the file name in the build folder
  const char *expected_crc32;    // passed to the generator when set
  const char *expected_sha256;   // passed to the generator when set
  int32_t cfg_roots;             // passes --cfg-roots
  const char *rebuild_help;      // the wizard's help text with a rebuild
  const char *manual_help;       // the same without one (manual mode)
};

// The three variable fields name switches of the registry; a name the
// registry does not hold reads as unset.

// While the host fills the descriptor: the executable's base name as build
// target and executable name, the title as display name and --cfg-roots on.
// Nothing when the base name is unknown.
void kestrune_codegen_host_autowire(ZazuroLauncherCSpec *spec, const char *title);
// Sets up the host and wires the descriptor; false (descriptor untouched)
// without the required names or a project tree.
bool kestrune_codegen_host_apply(ZazuroLauncherCSpec *spec, const KestruneCodegenHostConfig *config);
// True when the generated marker is not a file under the project root (or
// its path does not fit); false without the required names or a root.
bool kestrune_codegen_host_sources_missing(const KestruneCodegenHostConfig *config);
// After the launcher ended with "relaunch": writes the ROM to "rom.cfg" in
// the working folder and starts the rebuild script (or the program the
// launcher named) in the project root, then ends the process. Never returns.
[[noreturn]] void kestrune_codegen_host_relaunch_or_exit(const char *rom_path);

// Finds and stores the project root: the root variable; else the
// executable's folder and up to 7 parents; else the working folder and up
// to 7 parents. A root found by walking is taken only when it and its
// generator script belong to the user (or root) and are not writable by
// group or others, since a planted generator in a parent folder would run.
bool discover_project_root();
// Whether both the generator script and the project marker are files under
// `folder` (each path at most 1,099 bytes).
bool looks_like_project_root(const char *folder);

// The descriptor's prepare-to-output and rebuild callbacks, in the launcher's
// job form; the rebuild ignores its input and returns the script's path.
int host_prepare_generate(const char *rom, char *out, size_t out_size, char *error, size_t error_size,
                          ZazuroLauncherCProgressFn progress, void *user);
int host_rebuild_game(const char *input, char *out, size_t out_size, char *error, size_t error_size,
                      ZazuroLauncherCProgressFn progress, void *user);
// Runs the generator (argument vector, no shell) and reads its progress.
bool run_generate(const char *rom, ZazuroLauncherCProgressFn progress, void *user, char *error, size_t error_size);

// One line of the generator's standard output: JSON progress or plain text.
void handle_progress_line(const char *line, ZazuroLauncherCProgressFn progress, void *user);
// Plain output: to standard error and the rebuild log, remembered when it
// reads as an error.
void step_log_line(const char *line);

// --- Test seams ---

// Forgets every setting, path and remembered line and closes the log.
void kestrune_codegen_host_reset();
// The error lines kept from the generator's output, oldest first, and the hint.
std::vector<std::string> kestrune_codegen_step_errors();
const char *kestrune_codegen_step_hint();
// The project root found, the build folder and the new executable's path
// ("" when unset).
const char *kestrune_codegen_project_root();
const char *kestrune_codegen_build_dir();
const char *kestrune_codegen_exe_path();
// The argument vector the relaunch gives /bin/sh for the script at `script`.
std::vector<std::string> kestrune_codegen_helper_argv(const char *script);
// The fixed text of the rebuild script.
const char *kestrune_codegen_helper_script();
