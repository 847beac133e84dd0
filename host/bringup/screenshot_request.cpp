#include "host/bringup/screenshot_request.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "platform/posix/platform.h"
#include "runtime/snapshot/snapshot.h"
#include "video/gl/opengl_renderer.h"

namespace {

// With the diagnostics switch file beside the program, a screenshot also
// marks the moment with a state to come back to, numbered by the time so
// that marks sort as they were taken (two in one second still differ).
void MarkDiagnosticsMoment() {
  char path[4096];
  if (!kestrune_exe_dir_path("diagnostics/on.txt", path, sizeof path) || !platform_file_exists(path)) return;
  uint32_t mark = uint32_t(std::time(nullptr));
  if (g_kestrune_diag_mark + 1 >= mark) mark = g_kestrune_diag_mark + 1;
  char name[64];
  std::snprintf(name, sizeof name, "diagnostics/mark-%u.sav", mark);
  if (kestrune_exe_dir_path(name, path, sizeof path)) RtlSaveSnapshot(path);
  g_kestrune_diag_mark = mark;
}

}  // namespace

void RequestScreenshot() {
  static double last = -1;
  const double now = MonotonicSeconds();
  if (last >= 0 && now - last < 0.5) return;
  last = now;
  MarkDiagnosticsMoment();
  if (g_config.output_method == 2)
    OpenGLRenderer_RequestScreenshot();
  else
    fprintf(stderr, "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
}

void HostScreenshotCommand(int command) {
  if (command == kCmdScreenshot) RequestScreenshot();
}
