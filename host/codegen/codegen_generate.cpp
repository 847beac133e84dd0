// The generate step: the framework's Python generator run as a child
// program (an argument vector, never a shell, so a ROM path is one argument
// whatever it holds), its standard output read line by line as progress,
// and a failure told with the generator's last error lines and the log.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/codegen/codegen_host.h"
#include "host/codegen/codegen_state.h"
#include "launcher/model/model_jobs.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_paths.h"

extern char **environ;

namespace kestrune_codegen {
namespace {

constexpr size_t kReadChunk = 512;
constexpr size_t kLineMax = 1023;
constexpr size_t kShownLine = 120;
const char *const kStepName = "kestrune generate";

void set_error(char *error, size_t size, const char *text) {
  if (error && size) std::snprintf(error, size, "%s", text);
}

std::vector<std::string> generator_argv(const char *rom) {
  std::vector<std::string> argv = {g_python,       g_cli_path, "generate", "--project-root", g_project_root,
                                    "--rom",        rom,        "--cfg-dir", g_cfg_dir,        "--out-dir",
                                    g_out_dir};
  if (g_has_funcs_h) {
    argv.push_back("--funcs-h");
    argv.push_back(g_funcs_h);
  }
  if (g_cfg_roots) argv.push_back("--cfg-roots");
  if (!g_cfg.expected_crc32.empty()) {
    argv.push_back("--expected-crc32");
    argv.push_back(g_cfg.expected_crc32);
  }
  if (!g_cfg.expected_sha256.empty()) {
    argv.push_back("--expected-sha256");
    argv.push_back(g_cfg.expected_sha256);
  }
  argv.push_back("--json-progress");
  return argv;
}

// Splits the pipe's bytes into lines: LF ends a line, CR is dropped, and a
// line longer than 1,023 bytes loses the rest up to its LF.
struct LineSplitter {
  char line[kLineMax + 1];
  size_t n = 0;
  ZazuroLauncherCProgressFn progress;
  void *user;

  void feed(const char *bytes, size_t count) {
    for (size_t i = 0; i < count; i++) {
      const char c = bytes[i];
      if (c == '\r') continue;
      if (c == '\n') {
        flush();
        continue;
      }
      if (n < kLineMax) line[n++] = c;
    }
  }
  void flush() {
    line[n] = '\0';
    n = 0;
    handle_progress_line(line, progress, user);
  }
};

// Appends "\n" and the text (cut to 120 bytes) while the buffer has room.
void append_line(char *error, size_t size, const char *text) {
  if (!text || !text[0]) return;
  const size_t used = std::strlen(error);
  if (used + 1 >= size) return;
  std::snprintf(error + used, size - used, "\n%.*s", int(kShownLine), text);
}

void tell_failure(int code, char *error, size_t size) {
  std::snprintf(error, size, "%s failed (exit %d).", kStepName, code);
  const int kept = step_error_count();
  append_line(error, size, step_hint());
  if (kept > 0) append_line(error, size, step_error(kept - 1));
  if (kept > 1) append_line(error, size, step_error(kept - 2));
  if (step_log_path()[0]) {
    const size_t used = std::strlen(error);
    if (used + 1 < size) std::snprintf(error + used, size - used, "\nLog: %s", step_log_path());
  }
  std::fprintf(stderr, "kestrune-codegen: %s failed (exit %d)\n", kStepName, code);
  if (step_hint()[0]) std::fprintf(stderr, "kestrune-codegen: %s\n", step_hint());
  for (int i = 0; i < kept; i++) std::fprintf(stderr, "kestrune-codegen:   %s\n", step_error(i));
  std::fprintf(stderr, "kestrune-codegen: full log: %s\n", step_log_path());
}

int wait_exit_code(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace
}  // namespace kestrune_codegen

using namespace kestrune_codegen;

bool run_generate(const char *rom, ZazuroLauncherCProgressFn progress, void *user, char *error, size_t error_size) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    set_error(error, error_size, "Could not create a pipe.");
    return false;
  }
  // The generator runs in the project root, so a ROM named relative to the
  // launcher's working folder is handed over in full.
  char full_rom[4096];
  const std::vector<std::string> argv =
      generator_argv(rom[0] != '/' && platform_full_path(rom, full_rom, sizeof full_rom) ? full_rom : rom);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, g_project_root);
  // Only standard output is redirected; dup2 clears close-on-exec on the
  // copy, so no other descriptor of ours reaches the generator.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (err != 0) {
    close(out[0]);
    set_error(error, error_size, "Failed to spawn kestrune generate.");
    return false;
  }
  launcher_job_set_child(int(pid));

  LineSplitter splitter;
  splitter.progress = progress;
  splitter.user = user;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    splitter.feed(chunk, size_t(got));
  }
  if (splitter.n > 0) splitter.flush();
  close(out[0]);
  const int code = wait_exit_code(pid);
  launcher_job_set_child(0);

  if (code == 0) return true;
  if (code == 3) {
    set_error(error, error_size, "ROM verification failed (wrong dump).");
    return false;
  }
  if (error && error_size) tell_failure(code, error, error_size);
  return false;
}

int host_prepare_generate(const char *rom, char *out, size_t out_size, char *error, size_t error_size,
                          ZazuroLauncherCProgressFn progress, void *user) {
  if (error && error_size) error[0] = '\0';
  if (out && out_size) out[0] = '\0';
  if (!g_ready) {
    set_error(error, error_size, "Local codegen tools are not available.");
    return 0;
  }
  if (!rom || !rom[0]) {
    set_error(error, error_size, "No ROM selected.");
    return 0;
  }
  char tools[256];
  if (!resolve_tools(tools, sizeof tools)) {
    set_error(error, error_size, tools);
    return 0;
  }
  step_log_clear_lines();
  step_log_open(g_build_dir);
  char banner[96];
  std::snprintf(banner, sizeof banner, "\n==== %s ====\n", kStepName);
  step_log_write(banner);
  std::fprintf(stderr, "kestrune-codegen: ==== %s ====\n", kStepName);

  if (progress) progress(user, 0.02f, "Starting kestrune generate\u2026");
  if (!run_generate(rom, progress, user, error, error_size)) return 0;
  if (out && out_size) std::snprintf(out, out_size, "%s", rom);
  if (progress) progress(user, 1.0f, "Generate complete");
  return 1;
}
