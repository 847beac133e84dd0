// The generator's output as the launcher sees it: JSON-lines progress
// events, plain lines mirrored to standard error and the rebuild log, and
// the last few error lines kept so that a failure can say what went wrong.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/codegen/codegen_host.h"
#include "host/codegen/codegen_state.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_paths.h"

namespace kestrune_codegen {
namespace {

constexpr int kKeptErrors = 6;
constexpr size_t kErrorLineSize = 200;

FILE *g_step_log = nullptr;
char g_step_log_path[kPathSize];
char g_step_errs[kKeptErrors][kErrorLineSize];
int g_step_err_n = 0;
char g_step_hint[256];

// Matched as case-sensitive substrings, so a line such as "0 errors" is kept as well.
const char *const kErrorWords[] = {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal",
                                   "No such file", "ninja: build stopped"};

bool reads_as_error(const char *line) {
  for (const char *word : kErrorWords)
    if (std::strstr(line, word)) return true;
  return false;
}

// The newest line sits at index count - 1, which the failure report relies on. With six kept, a
// seventh drops slot 0, moves the other five down and lands in slot 5. Lines are cut to 199 bytes.
void keep_error(const char *line) {
  if (g_step_err_n == kKeptErrors) {
    std::memmove(g_step_errs[0], g_step_errs[1], sizeof g_step_errs[0] * (kKeptErrors - 1));
    g_step_err_n--;
  }
  std::snprintf(g_step_errs[g_step_err_n++], kErrorLineSize, "%s", line);
}

// "pct" as a number, blanks allowed before it; -1 when absent or not one.
float read_pct(const char *line) {
  const char *p = std::strstr(line, "\"pct\":");
  if (!p) return -1.0f;
  p += 6;
  while (*p == ' ' || *p == '\t') ++p;
  // Keeps strtod from accepting words such as "nan" or "inf"; a JSON null also ends here as -1.
  if (!(*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9'))) return -1.0f;
  char *end = nullptr;
  const double v = std::strtod(p, &end);
  // A lone "-" leaves end at p, and "1e999" or "-inf" gets past the first check but is not finite.
  if (end == p || !std::isfinite(v)) return -1.0f;
  return float(v);
}

}  // namespace

// An open log is kept even if another folder is passed; step_log_close must come first to switch.
// Opening appends, so earlier runs stay in the file.
bool step_log_open(const char *build_dir) {
  if (g_step_log) return true;
  if (!build_dir || !build_dir[0]) return false;
  const std::string path = std::string(build_dir) + "/kestrune_rebuild.log";
  if (!copy_fitting(g_step_log_path, sizeof g_step_log_path, path)) return false;
  if (!platform_make_dirs(build_dir)) return false;
  // Close-on-exec: the generator and the rebuild script get their own view
  // of the log, never this descriptor.
  g_step_log = std::fopen(g_step_log_path, "ae");
  return g_step_log != nullptr;
}

void step_log_close() {
  if (g_step_log) std::fclose(g_step_log);
  g_step_log = nullptr;
  g_step_log_path[0] = '\0';
}

// Flushed on each write so that the file is current while the step is still running.
void step_log_write(const char *text) {
  if (!g_step_log) return;
  std::fputs(text, g_step_log);
  std::fflush(g_step_log);
}

// The path buffer may be filled although opening failed, so it is shown only while the log is
// open.
const char *step_log_path() { return g_step_log ? g_step_log_path : ""; }

// Needed before each step, or a failure would be explained with the previous step's errors and
// hint.
void step_log_clear_lines() {
  g_step_err_n = 0;
  g_step_hint[0] = '\0';
}

int step_error_count() { return g_step_err_n; }
const char *step_error(int index) { return index >= 0 && index < g_step_err_n ? g_step_errs[index] : ""; }
const char *step_hint() { return g_step_hint; }

}  // namespace kestrune_codegen

using namespace kestrune_codegen;

void step_log_line(const char *line) {
  if (!line) return;
  std::fprintf(stderr, "  %s\n", line);
  if (g_step_log) {
    std::fprintf(g_step_log, "%s\n", line);
    std::fflush(g_step_log);
  }
  // The first match sets the hint, which then stays until the lines are cleared.
  if (!g_step_hint[0] && std::strstr(line, "still dirty after 100 tries"))
    std::snprintf(g_step_hint, sizeof g_step_hint, "%s",
                  "Files in this folder are dated in the future (zip from another time zone). In this folder run: "
                  "find . -exec touch {} +");
  if (reads_as_error(line)) keep_error(line);
}

// Plain lines are logged even without a callback, but JSON lines are then dropped, error events
// included. The buffers start uninitialised, so json_get_string has to leave a terminated text in
// each, also for an absent key.
void handle_progress_line(const char *line, ZazuroLauncherCProgressFn progress, void *user) {
  if (!line) return;
  if (line[0] != '{') {
    step_log_line(line);
    return;
  }
  if (!progress) return;
  char event[32], message[512], phase[256];
  json_get_string(line, "event", event, sizeof event);
  json_get_string(line, "message", message, sizeof message);
  if (std::strcmp(event, "phase") == 0) {
    json_get_string(line, "phase", phase, sizeof phase);
    // A phase without a message shows its phase name, and with neither the callback gets a null
    // text.
    const char *text = message[0] ? message : phase[0] ? phase : nullptr;
    progress(user, read_pct(line), text);
  } else if ((std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) && message[0]) {
    step_log_line(message);
    // -1 is the same "no percentage" value that read_pct gives.
    progress(user, -1.0f, message);
  }
}

std::vector<std::string> kestrune_codegen_step_errors() {
  std::vector<std::string> lines;
  for (int i = 0; i < g_step_err_n; i++) lines.emplace_back(g_step_errs[i]);
  return lines;
}

const char *kestrune_codegen_step_hint() { return g_step_hint; }
