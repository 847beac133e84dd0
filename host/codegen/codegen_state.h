// The rebuild host's process-wide state shared by its units: written by
// apply on the main thread before any job starts, read by the job
// callbacks and the relaunch. Not for use outside host/codegen.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestrune_codegen {

// Path buffers hold 1,100 bytes: a path of 1,100 or more does not fit.
constexpr size_t kPathSize = 1100;

// The configuration in use, its texts copied so that the caller's record
// may go away once apply returns.
struct Config {
  std::string display = "Game";
  std::string project_root_env = "KESTRUNE_PROJECT_ROOT";
  std::string build_dir_env = "KESTRUNE_BUILD_DIR";
  std::string force_setup_env = "KESTRUNE_FORCE_SETUP";
  std::string cli_script = "kestrune/kestrune_cli.py";
  std::string project_marker = "zazuro/bank00.cfg";
  std::string generated_marker = "src/gen/dispatch_v2.c";
  std::string build_dir_name = "build";
  std::string expected_crc32, expected_sha256;
  std::string rebuild_help, manual_help;
};

extern Config g_cfg;
extern bool g_ready;                // the project tree was found and wired
extern char g_project_root[1024];
extern bool g_relaunch_is_helper;   // the next relaunch starts the rebuild script
extern char g_cli_path[kPathSize];
extern char g_build_dir[kPathSize];
extern char g_exe_path[kPathSize];
extern char g_helper_path[kPathSize];
extern char g_display[128];
extern char g_cfg_dir[kPathSize];
extern char g_out_dir[kPathSize];
extern char g_funcs_h[kPathSize];
extern bool g_has_funcs_h;
extern char g_cmake_target[256];
extern bool g_cfg_roots;
extern char g_exe_dir[kPathSize];

// The text fits a buffer of `size` bytes.
inline bool fits(const std::string &text, size_t size) { return text.size() < size; }
// Copies when it fits; otherwise empties `out` and answers false.
inline bool copy_fitting(char *out, size_t size, const std::string &text) {
  if (!out || size == 0) return false;
  if (!fits(text, size)) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The generator's log (in codegen_progress.cpp): opened on the first
// generate in the build folder and kept open; closing is for the reset.
bool step_log_open(const char *build_dir);
void step_log_close();
void step_log_write(const char *text);
const char *step_log_path();
// Forgets the kept error lines and the hint before a new run.
void step_log_clear_lines();
// The kept error lines (at most 6, oldest first) and the hint ("" for none).
int step_error_count();
const char *step_error(int index);
const char *step_hint();

}  // namespace kestrune_codegen
