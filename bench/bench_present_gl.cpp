// Cost of presenting one 256 x 224 frame through the OpenGL back end into a
// 1920 x 1080 window: plain, with each scaling filter, and through two-pass
// presets (identity, and a source-doubling first pass). Each frame is timed
// from BeginDraw to a finished swap with the swap interval at 0 (median of
// seven blocks of frames). Needs a
// display server: run it under xvfb-run (Mesa's llvmpipe there).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/video/present_geometry.h"
#include "host/video/sdl_platform.h"
#include "host/video/sdl_renderer.h"
#include "video/gl/opengl_renderer.h"

namespace {

const char kIdentity[] =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 vTex;\nuniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 vTex;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
    "void main() { FragColor = texture(Texture, vTex); }\n#endif\n";

double MsPerFrame(int frames) {
  std::vector<uint32_t> picture(256 * 224);
  auto one = [&](int n) {
    uint32_t *px;
    int pitch;
    g_renderer_funcs.BeginDraw(256, 224, &px, &pitch);
    for (size_t i = 0; i < picture.size(); i++) px[i] = uint32_t(i * 2654435761u + n * 40503u) & 0xFFFFFF;
    g_renderer_funcs.EndDraw();
  };
  for (int i = 0; i < 10; i++) one(i);  // shaders compiled, buffers grown
  // The median of seven blocks: the machine is shared, and a busy moment
  // should not decide the figure.
  std::vector<double> blocks;
  for (int b = 0; b < 7; b++) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) one(i);
    blocks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames);
  }
  std::sort(blocks.begin(), blocks.end());
  return blocks[3];
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 60;
  if (!getenv("DISPLAY")) {
    printf("bench_present_gl: needs a display server (run under xvfb-run)\n");
    return 0;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  char dir_template[] = "/tmp/bench_present_gl_XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  std::ofstream(dir + "/identity.glsl") << kIdentity;
  std::ofstream(dir + "/identity2.glslp") << "shaders = 2\nshader0 = identity.glsl\nscale_type0 = source\n"
                                             "shader1 = identity.glsl\n";
  std::ofstream(dir + "/double2.glslp") << "shaders = 2\nshader0 = identity.glsl\nscale_type0 = source\nscale0 = 2\n"
                                           "filter_linear1 = true\nshader1 = identity.glsl\n";
  const struct {
    const char *name;
    int filter;
    std::string preset;
  } runs[] = {
      {"none", 0, ""},
      {"sharp", 1, ""},
      {"smooth", 2, ""},
      {"preset identity x2", 0, dir + "/identity2.glslp"},
      {"preset 2x source", 0, dir + "/double2.glslp"},
  };
  if (!PlatformSdlInit(true)) return 1;
  for (const auto &r : runs) {
    ConfigClear();
    g_config.display_aspect = 0;
    StrSet(&g_config.shader, r.preset.empty() ? nullptr : r.preset.c_str());
    PresentFilter_Set(unsigned(r.filter));
    kestrune_opengl_set_vsync(0);
    OpenGLRenderer_Create(&g_renderer_funcs);
    SDL_Window *window = PlatformCreateWindow("bench", 1920, 1080, kWinOpenGL);
    if (!window || !g_renderer_funcs.Init(window)) {
      fprintf(stderr, "no OpenGL window: %s\n", PlatformSdlError());
      return 1;
    }
    printf("%-20s %7.3f ms/frame at 1920x1080\n", r.name, MsPerFrame(frames));
    g_renderer_funcs.Destroy();
    PlatformDestroyWindow(window);
  }
  PlatformSdlQuit();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
