#include "host/bringup/screenshot_request.h"

#include <cstdio>

#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/services/process/host_process.h"
#include "video/gl/opengl_renderer.h"

void RequestScreenshot() {
  static double last = -1;
  const double now = MonotonicSeconds();
  if (last >= 0 && now - last < 0.5) return;
  last = now;
  if (g_config.output_method == 2)
    OpenGLRenderer_RequestScreenshot();
  else
    fprintf(stderr, "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
}

void HostScreenshotCommand(int command) {
  if (command == kCmdScreenshot) RequestScreenshot();
}
