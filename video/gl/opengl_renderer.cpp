/*
 * Shows each emulated frame in a window through OpenGL or OpenGL ES. BeginDraw hands out a CPU
 * buffer, and EndDraw fits the picture to the window, then either uploads that buffer or lets the
 * GPU renderer draw the pending HD frame. The result goes through a shader preset or a built-in
 * program, after which overlay, dim, pictures, flash and swap follow in that order. The setters
 * only leave requests in file-level state for a later call to pick up. Create must run before
 * Init, since it picks the GL flavour, and an HD frame must be set between BeginDraw and EndDraw,
 * since BeginDraw drops it.
 */
#include "video/gl/opengl_renderer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/config/config.h"
#include "host/crash/host_report.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/video/present.h"
#include "host/video/present_geometry.h"
#include "host/video/sdl_renderer.h"
#include "platform/posix/platform.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/hd/snes_hd_frame.h"
#include "video/gl/gl_api.h"
#include "video/gl/gl_services.h"
#include "video/gl/glsl_shader.h"
#include "video/gl/hd_speed_probe.h"
#include "video/gl/opengl_programs.h"
#include "video/gl/opengl_screenshot.h"
#include "video/gl/sdl_gl_context.h"
#include "video/hdm7/hd_m7_gpu.h"

const RendererFuncs kOpenGLRendererFuncs = {OpenGLRenderer_Init,      OpenGLRenderer_Destroy,
                                            OpenGLRenderer_GetOutputSize, OpenGLRenderer_BeginDraw,
                                            OpenGLRenderer_EndDraw,   OpenGLRenderer_Reconfigure};

namespace {

bool g_gles;
SDL_Window *g_window;
void *g_context;
// Width and height are those of the last upload, not of the current frame. They start at 0 by 0,
// so the first upload allocates storage.
GlTextureRecord g_texture;
GLuint g_VAO, g_vbo;
OpenGLPrograms g_programs;
char g_shader_path[1024];
// Tells "nothing looked up yet" from "looked up, and the path was empty", which compare alike by
// path alone.
bool g_shader_resolved;
GlslShader *g_glsl_shader;
// The HD frame and its overlay are kept as bare pointers, so the caller's data must stay valid
// until EndDraw has run.
const void *g_hd_frame;
const uint32_t *g_hd_overlay;
int g_hd_overlay_pitch;
SnesHdGpu *g_hd_gpu;
// Creation of the GPU renderer is tried once per context. A failure is remembered and not retried
// until Destroy clears this.
bool g_hd_tried;
OpenGLViewportHook g_compute_viewport;
int g_vsync_override;
// Needed besides the value because 0 is itself a valid override.
bool g_vsync_set;
bool g_want_screenshot;
uint32_t *g_screen_buffer;
// Capacity in pixels, not bytes.
size_t g_screen_buffer_size;
// Both are 0 when BeginDraw had no buffer to give; EndDraw then uploads and draws no picture.
int g_draw_width, g_draw_height;
int g_horizontal_scale = 1;
// Negative means that no flash is running.
double g_screenshot_flash_start_time = -1;
int g_viewport[4];
GLuint g_layer_texture;
int g_layer_tw, g_layer_th;
// Once per process: whether the GPU HD renderer keeps up here.
HdSpeedProbe g_hd_probe;

// Where the caller wants the next frame put. Null pixels mean no request; otherwise all three
// pointers must stay valid until EndDraw serves it.
struct CaptureRequest {
  std::vector<uint32_t> *pixels;
  int *width, *height;
};
CaptureRequest g_capture;

// The quad: x, y, z, u, v per vertex; texture row 0 lands at the top.
const float kQuad[20] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};

// CPU time of the whole process: a software rasterizer draws on threads
// of its own.
double ProcessCpuSeconds() {
  // A reading that is not positive becomes 0. If both ends of a span read so, the CPU cost is 0
  // and only the wall time can exceed the budget.
  const double s = platform_process_cpu_seconds();
  return s > 0 ? s : 0;
}

// One drawn HD frame for the speed probe; its verdict is said once.
void NoteHdSpeed(bool timed, double wall_ms, double cpu_ms) {
  // Leaving early once a verdict stands is what keeps the message below to a single print.
  if (g_hd_probe.verdict() != HdSpeedVerdict::kMeasuring) return;
  // At 60 Hz the budget is 500 / 60, about 8.3 ms. The probe compares its medians with the budget
  // passed along with the last timed frame.
  const double budget = HdSpeedBudgetMs(g_simulation_hz);
  const HdSpeedVerdict verdict = g_hd_probe.NoteFrame(timed, wall_ms, cpu_ms, budget);
  if (verdict == HdSpeedVerdict::kMeasuring) return;
  const bool slow = verdict == HdSpeedVerdict::kFallBack;
  fprintf(stderr, "[snes-hd] GPU HD mode 7 %s: %.1f ms a frame, %.1f ms of CPU (budget %.1f ms)%s\n",
          slow ? "too slow here" : "keeps up", g_hd_probe.median_wall_ms(), g_hd_probe.median_cpu_ms(), budget,
          slow ? "; CPU hi-res mode 7 from now on" : "");
  // The game's own HD frames stop with the refusal, as after a failed one.
  if (slow) {
    kestrune_opengl_mark_hd_fallback();
    kestrune_opengl_mark_hd_refused();
  }
}

// The pending HD frame drawn by the GPU renderer for the viewport; false
// refuses it and the plain frame is shown instead.
bool DrawHdFrame(const int vp[4], GlTextureRecord *out) {
  // Created on the first HD frame rather than in Init, so a run without HD frames never pays for
  // it.
  if (!g_hd_tried) {
    g_hd_tried = true;
    g_hd_gpu = SnesHdGpuCreate();
  }
  const auto *frame = static_cast<const SnesHdFrame *>(g_hd_frame);
  SnesHdView view{};
  if (!g_hd_gpu || !SnesHdFrameView(frame, &view)) return false;
  // The frame buffer stands in for the console picture, one row per line.
  if (g_draw_width < int(view.width) || g_draw_height < int(view.line_count)) return false;
  // Too slow here: the frame drawing has turned to the CPU's hi-res mode 7,
  // and anything still handed over is shown as the plain frame.
  if (kestrune_opengl_hd_fallback()) return false;
  SnesHdGpuOutput hd{};
  // True only when neither linear filtering nor a preset will work on the result afterwards.
  const bool visible = !g_config.linear_filtering && !g_glsl_shader;
  // Asked before rendering, so that both clocks start ahead of the frame's GL work. A render that
  // fails returns before NoteHdSpeed and counts neither as warm-up nor as a sample.
  const bool timed = g_hd_probe.WantsTiming();
  const double wall0 = timed ? SdlGlNowSeconds() : 0, cpu0 = timed ? ProcessCpuSeconds() : 0;
  if (!SnesHdGpuRender(g_hd_gpu, frame, g_config.mode7_scale, uint32_t(vp[2] > 0 ? vp[2] : 0),
                       uint32_t(vp[3] > 0 ? vp[3] : 0), visible, 0x8000000, g_screen_buffer,
                       uint32_t(g_draw_width) * 4, g_hd_overlay, uint32_t(g_hd_overlay_pitch > 0 ? g_hd_overlay_pitch : 0),
                       &hd))
    return false;
  // The GPU works behind the caller's back; only a finished pipeline tells
  // what the frame cost.
  if (timed) gl.Finish();
  NoteHdSpeed(timed, timed ? (SdlGlNowSeconds() - wall0) * 1000 : 0, timed ? (ProcessCpuSeconds() - cpu0) * 1000 : 0);
  *out = GlTextureRecord{hd.texture, uint16_t(hd.width), uint16_t(hd.height)};
  return true;
}

// An explicit override wins; otherwise disable_frame_delay gives 0 and the normal case 1. A
// negative interval may be refused by the driver, and then plain vsync is set instead.
void ApplySwapInterval() {
  const int interval = g_vsync_set ? g_vsync_override : g_config.disable_frame_delay ? 0 : 1;
  if (!SdlGlSetSwapInterval(interval) && interval < 0) SdlGlSetSwapInterval(1);
}

// XRGB words as they are on desktop; ES has no BGRA upload, so red and blue
// trade places through the swizzle instead.
void SetSwizzle(bool alpha_from_texture) {
  // Acts on the texture bound at the moment. On a little-endian machine the word 0x00112233 lies
  // in memory as 33 22 11 00, so an ES upload as RGBA puts blue in the red slot, and red is read
  // back from the blue one. Without alpha_from_texture the unused top byte is ignored and the
  // picture is opaque.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, g_gles ? GL_BLUE : GL_RED);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, g_gles ? GL_RED : GL_BLUE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, alpha_from_texture ? GL_ALPHA : GL_ONE);
}

// Fills the bound texture from tightly packed rows. same_size may be true only if the texture
// already has storage of exactly w by h, because the sub-image call allocates nothing.
void Upload(const uint32_t *pixels, int w, int h, bool same_size) {
  const GLenum format = g_gles ? GL_RGBA : GL_BGRA;
  const GLenum type = g_gles ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8_REV;
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (same_size)
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, pixels);
  else
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, format, type, pixels);
}

// The overlay frame layer is composed by the built-in path alone, with the
// sharp filter, and gives way to the live layouts.
void SwitchFrameLayer() {
  // Run in Init and again at the end of each EndDraw, so a changed layout or preset takes effect
  // for the following frame.
  snes_ovl_frame_layer_enable(g_config.lumerai_layout < 1 && g_programs.sharp && !g_glsl_shader);
}

// The pending overlay layer over the picture in viewport vp; its rectangle
// is in frame pixels and its colours are premultiplied.
void DrawFrameLayer(const int vp[4]) {
  const uint32_t *px = nullptr;
  int iw = 0, ih = 0;
  SnesOvlFrameLayerRect r{};
  // The take stands first in the condition, so the pending layer is asked for even when a missing
  // program or an empty frame rules out drawing it.
  if (!snes_ovl_frame_layer_take(&px, &iw, &ih, &r) || !g_programs.sharp || g_draw_width <= 0 || g_draw_height <= 0)
    return;
  if (!g_layer_texture) gl.GenTextures(1, &g_layer_texture);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, g_layer_texture);
  SetSwizzle(true);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The sharp program places its sample points itself and relies on the hardware's bilinear blend
  // at the seams; nearest sampling would lose that band.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  Upload(px, iw, ih, iw == g_layer_tw && ih == g_layer_th);
  g_layer_tw = iw;
  g_layer_th = ih;
  // Both edges are scaled and the size is taken from their difference, so rectangles that touch in
  // the frame still touch on screen. With a 256-pixel frame in a 1024-pixel viewport, x 10 and
  // width 20 give edges 40 and 120. The 64-bit type keeps the products from overflowing.
  const int64_t vw = vp[2], vh = vp[3];
  const int x0 = int(vw * r.x / g_draw_width), x1 = int(vw * (int64_t(r.x) + r.w) / g_draw_width);
  const int y0 = int(vh * r.y / g_draw_height), y1 = int(vh * (int64_t(r.y) + r.h) / g_draw_height);
  // The rectangle counts rows from the top and GL from the bottom. In a viewport 896 high, a layer
  // over rows 0 to 32 starts at vp[1] + 864.
  gl.Viewport(vp[0] + x0, vp[1] + int(vh) - y1, x1 - x0, y1 - y0);
  gl.Enable(GL_BLEND);
  // The source factor is one because the colours already carry their alpha; GL_SRC_ALPHA would
  // apply it twice and darken soft edges.
  gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.UseProgram(g_programs.sharp);
  gl.Uniform1i(gl.GetUniformLocation(g_programs.sharp, "texture1"), 0);
  gl.Uniform2f(gl.GetUniformLocation(g_programs.sharp, "uSrc"), float(iw), float(ih));
  gl.BindVertexArray(g_VAO);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  gl.Disable(GL_BLEND);
  gl.BindTexture(GL_TEXTURE_2D, g_texture.name);
}

// Does nothing while the configured path is unchanged, including a path that failed to load, so a
// broken preset is not retried on every Reconfigure. Without a preset EndDraw uses the built-in
// programs.
void LoadShaderFromConfig() {
  const char *want = g_config.shader ? g_config.shader : "";
  if (g_shader_resolved && strcmp(want, g_shader_path) == 0) return;
  if (g_glsl_shader) GlslShader_Destroy(g_glsl_shader);
  g_glsl_shader = nullptr;
  snprintf(g_shader_path, sizeof g_shader_path, "%s", want);
  g_shader_resolved = true;
  if (g_shader_path[0]) g_glsl_shader = GlslShader_CreateFromFile(g_shader_path);
}

// glGetString may return null, which must not reach a %s.
const char *OrUnavailable(const GLubyte *s) { return s ? reinterpret_cast<const char *>(s) : "<unavailable>"; }

void LogStartFacts() {
  const SdlGlWindowFacts f = SdlGlDescribeWindow(g_window);
  host_report_breadcrumb("video GL display: %s width=%d height=%d refresh_hz=%.3f",
                         f.display_name ? f.display_name : "<unavailable>", f.mode_w, f.mode_h, f.refresh_hz);
  host_report_breadcrumb("video GL vendor: %s", OrUnavailable(gl.GetString(GL_VENDOR)));
  host_report_breadcrumb("video GL renderer: %s", OrUnavailable(gl.GetString(GL_RENDERER)));
  host_report_breadcrumb("video GL version: %s", OrUnavailable(gl.GetString(GL_VERSION)));
  // The same choice as in ApplySwapInterval; keep the two in step. This logs the interval asked
  // for, which can differ from the one in force if a negative value was refused.
  const int interval = g_vsync_set ? g_vsync_override : g_config.disable_frame_delay ? 0 : 1;
  host_report_breadcrumb(
      "video GL window: swap_interval=%d swap_query=%s window_flags=0x%llx visible=%u minimized=%u focused=%u",
      interval, SdlGlSwapIntervalQuery() ? "ok" : "failed", f.flags, unsigned(f.visible), unsigned(f.minimized),
      unsigned(f.focused));
}

// "3.3 (Core Profile) Mesa ..." or "OpenGL ES 3.0 Mesa ...": major and minor.
bool VersionAtLeast(const GLubyte *version, int major, int minor) {
  // Skips to the first digit and reads two numbers from there. Against 3.3, "4.1 ..." passes on
  // its major number, while "3.2 ..." fails on its minor. A text without two numbers counts as too
  // old.
  if (!version) return false;
  const char *v = reinterpret_cast<const char *>(version);
  while (*v && (*v < '0' || *v > '9')) v++;
  int ma = 0, mi = 0;
  if (sscanf(v, "%d.%d", &ma, &mi) != 2) return false;
  return ma > major || (ma == major && mi >= minor);
}

// Rows arrive bottom first, and out must hold w * h * 4 bytes. It has to run before the swap,
// after which the back buffer's contents are undefined.
void ReadWindow(int w, int h, GLenum format, void *out) {
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, w, h, format, GL_UNSIGNED_BYTE, out);
}

void ServeCapture(int w, int h) {
  const CaptureRequest c = g_capture;
  // Cleared before the read, so a request is served once even when reading fails.
  g_capture = {};
  std::vector<uint32_t> raw(size_t(w) * size_t(h));
  // Empties errors left by earlier calls, so the check after the read speaks for the read alone.
  // The limit of 16 keeps a context that reports errors endlessly from hanging the loop.
  for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; i++) {
  }
  ReadWindow(w, h, GL_RGBA, raw.data());
  if (w <= 0 || h <= 0 || gl.GetError() != GL_NO_ERROR) {
    // Failure is told to the caller by an empty vector and a size of 0 by 0.
    c.pixels->clear();
    *c.width = *c.height = 0;
    return;
  }
  c.pixels->resize(raw.size());
  // Turns the rows over: for a height of 224, output row 0 comes from raw row 223. Bytes 11 22 33
  // become the word 0x00112233, with the top byte left at 0.
  for (int y = 0; y < h; y++) {
    const uint8_t *src = reinterpret_cast<const uint8_t *>(&raw[size_t(h - 1 - y) * w]);
    uint32_t *dst = &(*c.pixels)[size_t(y) * w];
    for (int x = 0; x < w; x++) dst[x] = uint32_t(src[4 * x]) << 16 | uint32_t(src[4 * x + 1]) << 8 | src[4 * x + 2];
  }
  *c.width = w;
  *c.height = h;
}

// The environment's picture: a trigger file any number of times, or once
// at a frame.
void MaybeGpuScreenshot(int w, int h) {
  // Covers only the one-time picture; the trigger file goes on working after it is set.
  static bool done = false;
  char path[1024] = "";
  // The trigger file's content is the path to write to. The file is removed after reading, so each
  // time it is created it gives one picture.
  if (const char *trigger = switch_text(SwitchId::GlScreenshotTrigger)) {
    if (FILE *f = fopen(trigger, "rb")) {
      const size_t n = fread(path, 1, sizeof path - 1, f);
      fclose(f);
      remove(trigger);
      path[n] = 0;
      // Strips the line end and blanks that a shell or an editor leaves after the path.
      for (size_t len = strlen(path); len > 0 && strchr(" \r\n", path[len - 1]); len--) path[len - 1] = 0;
    }
  }
  if (!path[0] && !done) {
    const char *target = switch_text(SwitchId::GlScreenshot);
    if (!target || !*target) {
      // No target is set, so later frames skip the lookup.
      done = true;
    } else if (!switch_set(SwitchId::GlScreenshotFrame) ||
               int64_t(snes_frame_counter) >= switch_int(SwitchId::GlScreenshotFrame)) {
      // Set before the picture is written, so a failed write is reported once and not tried again
      // on each frame.
      done = true;
      snprintf(path, sizeof path, "%s", target);
    }
  }
  if (!path[0] || w <= 0 || h <= 0) return;
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  ReadWindow(w, h, GL_RGBA, rgba.data());
  std::string failure;
  if (!ScreenshotWritePpmFromGl(path, rgba.data(), w, h, &failure)) {
    fprintf(stderr, "[gl] screenshot: %s\n", failure.c_str());
    return;
  }
  fprintf(stderr, "[gl] screenshot %dx%d -> %s (frame %d)\n", w, h, path, int(snes_frame_counter));
}

void TakeRequestedScreenshot(int w, int h) {
  // Cleared first, so a request that fails below is dropped rather than repeated on each frame.
  g_want_screenshot = false;
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> bgra;
  // Running out of memory costs only the picture; the game goes on.
  try {
    bgra.resize(size_t(w) * size_t(h) * 4);
  } catch (...) {
    return;
  }
  // ES guarantees RGBA for reading but not BGRA, so red and blue are swapped by hand into the
  // order the desktop path delivers.
  if (g_gles) {
    ReadWindow(w, h, GL_RGBA, bgra.data());
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  } else {
    ReadWindow(w, h, GL_BGRA, bgra.data());
  }
  const time_t now = time(nullptr);
  struct tm local;
  char name[128];
  std::string failure;
  if (!ScreenshotSaveBmp(localtime_r(&now, &local) ? &local : nullptr, bgra.data(), w, h, name, sizeof name,
                         &failure)) {
    fprintf(stderr, "Screenshot: %s\n", failure.c_str());
    return;
  }
  printf("Screenshot saved: %s\n", name);
  // Started only after a successful save, so the flash also tells the player that the file was
  // written.
  g_screenshot_flash_start_time = SdlGlNowSeconds();
}

// The still picture of a dimmed pause: black over the whole target.
void DrawDim(int w, int h) {
  // g_present_dim serves as an alpha out of 255: 128 covers the picture with about half black.
  if (g_present_dim <= 0 || !g_programs.fill) return;
  gl.Viewport(0, 0, w, h);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.UseProgram(g_programs.fill);
  gl.Uniform4f(gl.GetUniformLocation(g_programs.fill, "color"), 0, 0, 0, float(g_present_dim) / 255.0f);
  gl.BindVertexArray(g_VAO);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  gl.Disable(GL_BLEND);
}

// White fades linearly from half strength to nothing within 0.15 seconds; at 0.075 seconds its
// alpha is 0.25. The end is checked before the fill program, so the timer stops even when that
// program was not built.
void DrawFlash(int w, int h) {
  if (g_screenshot_flash_start_time < 0) return;
  const double t = SdlGlNowSeconds() - g_screenshot_flash_start_time;
  if (t >= 0.15) {
    g_screenshot_flash_start_time = -1;
    return;
  }
  if (!g_programs.fill) return;
  gl.Viewport(0, 0, w, h);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.UseProgram(g_programs.fill);
  gl.Uniform4f(gl.GetUniformLocation(g_programs.fill, "color"), 1, 1, 1, float((1 - t / 0.15) * 0.5));
  gl.BindVertexArray(g_VAO);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.Disable(GL_BLEND);
}

}  // namespace

void OpenGLRenderer_Create(RendererFuncs *out) {
  g_gles = g_config.opengl_es != 0;
  SdlGlRequest(g_gles, 3, g_gles ? 0 : 3);
  *out = kOpenGLRendererFuncs;
}

bool OpenGLRenderer_FallbackToGles() { return false; }

bool OpenGLRenderer_Init(SDL_Window *window) {
  g_window = window;
  if (g_gles) {
    g_context = SdlGlCreateContext(window);
  } else {
    // A 4.0 context is tried first and 3.3 is the fallback. ES has only the one attempt, with the
    // version requested in Create.
    SdlGlRequest(false, 4, 0);
    g_context = SdlGlCreateContext(window);
    if (!g_context) {
      SdlGlRequest(false, 3, 3);
      g_context = SdlGlCreateContext(window);
    }
  }
  if (!g_context) return false;
  ApplySwapInterval();
  const char *missing = nullptr;
  // Fills the gl function table, so no gl call may come before it. On failure the context is
  // deleted and cleared, which makes Destroy skip its GL deletions.
  if (!GlApiLoad(SdlGlProcAddress, &missing)) {
    fprintf(stderr, "[gl] missing entry point %s\n", missing ? missing : "?");
    SdlGlDeleteContext(g_context);
    g_context = nullptr;
    return false;
  }
  const GLubyte *version = gl.GetString(GL_VERSION);
  fprintf(stderr, "[gl] context: %s (%s)\n", OrUnavailable(version), OrUnavailable(gl.GetString(GL_RENDERER)));
  if (!g_gles && !VersionAtLeast(version, 3, 3)) {
    SdlGlDeleteContext(g_context);
    g_context = nullptr;
    return false;
  }
  LogStartFacts();

  GLuint tex = 0;
  gl.GenTextures(1, &tex);
  // Size 0 by 0 makes the first EndDraw allocate storage instead of updating a texture that has
  // none.
  g_texture = {tex, 0, 0};
  gl.GenBuffers(1, &g_vbo);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  gl.GenVertexArrays(1, &g_VAO);
  gl.BindVertexArray(g_VAO);
  // A vertex is five floats, so the stride is 20 bytes, and the texture coordinates start at byte
  // 12, after the three position floats. Locations 0 and 1 match the layout in the shared vertex
  // shader.
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void *>(0));
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void *>(12));
  gl.EnableVertexAttribArray(1);
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);

  // A program that fails to build is 0 and does not fail Init; the drawing code checks for it or
  // falls back to a simpler one.
  g_programs = OpenGLBuildPrograms(g_gles);
  GlslShader_SetGles(g_gles);
  LoadShaderFromConfig();
  SwitchFrameLayer();
  return true;
}

void OpenGLRenderer_Destroy() {
  // GL objects can only be deleted while their context exists, so this comes before the context is
  // deleted. After a failed Init there is no context and the block is skipped.
  if (g_context) {
    SnesHdGpuDestroy(g_hd_gpu);
    if (g_glsl_shader) GlslShader_Destroy(g_glsl_shader);
    if (g_texture.name) gl.DeleteTextures(1, &g_texture.name);
    OpenGLDeletePrograms(&g_programs);
    if (g_VAO) gl.DeleteVertexArrays(1, &g_VAO);
    if (g_vbo) gl.DeleteBuffers(1, &g_vbo);
    if (g_layer_texture) gl.DeleteTextures(1, &g_layer_texture);
  }
  snes_ovl_frame_layer_enable(0);
  // The names and sizes are reset because they mean nothing in a new context; a later Init starts
  // from zero. The speed probe is left alone, so its verdict holds across a restart of the
  // renderer.
  g_layer_texture = 0;
  g_layer_tw = g_layer_th = 0;
  g_hd_gpu = nullptr;
  g_hd_tried = false;
  g_glsl_shader = nullptr;
  g_shader_resolved = false;
  g_shader_path[0] = 0;
  g_texture = {};
  g_VAO = g_vbo = 0;
  free(g_screen_buffer);
  g_screen_buffer = nullptr;
  g_screen_buffer_size = 0;
  SdlGlDeleteContext(g_context);
  g_context = nullptr;
  g_window = nullptr;
}

bool OpenGLRenderer_GetOutputSize(int *width, int *height) {
  if (!g_window) {
    *width = *height = 0;
    return false;
  }
  SdlGlDrawableSize(g_window, width, height);
  return true;
}

void OpenGLRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  // An HD frame counts for one frame only; without a new kestrune_opengl_set_hd call the next
  // EndDraw shows the plain buffer.
  g_hd_frame = nullptr;
  g_hd_overlay = nullptr;
  g_hd_overlay_pitch = 0;
  // The host's presentation states the line width of each frame here.
  kestrune_opengl_set_horizontal_scale(g_present_horizontal_scale);
  const size_t need = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  // The buffer only grows and its old contents are not kept, so the caller has to draw the whole
  // frame. A frame of 256 by 224 needs 57344 pixels, or 229376 bytes. If malloc fails the capacity
  // becomes 0, and the next call tries again.
  if (need > g_screen_buffer_size) {
    free(g_screen_buffer);
    g_screen_buffer = static_cast<uint32_t *>(malloc(need * 4));
    g_screen_buffer_size = g_screen_buffer ? need : 0;
  }
  // Null pixels with a pitch of 0 tell the caller that there is nothing to draw into.
  if (!g_screen_buffer || need == 0) {
    *pixels = nullptr;
    *pitch = 0;
    g_draw_width = g_draw_height = 0;
    return;
  }
  g_draw_width = width;
  g_draw_height = height;
  *pixels = g_screen_buffer;
  *pitch = width * 4;
}

void OpenGLRenderer_EndDraw() {
  if (!g_context) return;
  int W = 0, H = 0;
  SdlGlDrawableSize(g_window, &W, &H);
  // The horizontal scale goes in as well, because a double-width frame holds twice the pixels per
  // line for the same picture shape.
  const PresentRect fit = PresentFitRect(W, H, g_draw_width, g_draw_height, g_horizontal_scale,
                                         g_present_square_pixels, g_config.ignore_aspect_ratio != 0,
                                         g_config.display_aspect >= 3 ? 0 : g_config.display_aspect);
  // GL counts rows from the bottom: the centred rectangle is symmetric.
  int vp[4] = {fit.x, fit.y, fit.w, fit.h};
  // The hook is given the width without the doubling: 512 pixels at scale 2 are passed as 256. It
  // can change the rectangle, and what it leaves there is used for everything drawn below.
  if (g_compute_viewport) {
    GameViewportRect r = {vp[0], vp[1], vp[2], vp[3]};
    g_compute_viewport(g_draw_width / g_horizontal_scale, g_draw_height, W, H, &r);
    vp[0] = r.x, vp[1] = r.y, vp[2] = r.w, vp[3] = r.h;
  }
  memcpy(g_viewport, vp, sizeof vp);

  GlTextureRecord frame_texture = g_texture;
  const bool hd_drawn = g_hd_frame && DrawHdFrame(vp, &frame_texture);
  // Reached when the GPU renderer is missing, refuses the frame or fails; the plain buffer is then
  // uploaded below as for an ordinary frame.
  if (g_hd_frame && !hd_drawn) kestrune_opengl_mark_hd_refused();

  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, frame_texture.name);
  // Only the presenter's own texture gets this swizzle; the HD texture comes from the GPU renderer
  // and keeps its own.
  if (!hd_drawn) SetSwizzle(false);
  if (!hd_drawn && g_draw_width > 0 && g_draw_height > 0) {
    const bool same = g_draw_width == g_texture.width && g_draw_height == g_texture.height;
    Upload(g_screen_buffer, g_draw_width, g_draw_height, same);
    g_texture.width = uint16_t(g_draw_width);
    g_texture.height = uint16_t(g_draw_height);
    frame_texture = g_texture;
  }
  gl.Viewport(0, 0, W > 0 ? W : 1, H > 0 ? H : 1);
  gl.ClearColor(0, 0, 0, 1);
  // A clear is not limited by the viewport, so it also blackens the bars around the picture.
  gl.Clear(GL_COLOR_BUFFER_BIT);

  if (g_glsl_shader) {
    GlslShader_Render(g_glsl_shader, &frame_texture, vp[0], vp[1], vp[2], vp[3]);
  } else if (g_draw_width > 0) {
    gl.Viewport(vp[0], vp[1], vp[2], vp[3]);
    // 0 is the plain blit, 1 sharp and 2 smooth. HD frames always take the blit.
    int filter = hd_drawn ? 0 : PresentFilter_Get();
    // The fallback runs in steps: smooth gives way to sharp when it was not built or the frame is
    // 641 pixels wide or more, and the next line turns sharp into the blit if that is missing too.
    // The order of the two lines matters.
    if (filter == 2 && (!g_programs.smooth || g_draw_width >= 641)) filter = 1;
    if (filter == 1 && !g_programs.sharp) filter = 0;
    const bool exact = hd_drawn && !g_config.linear_filtering;
    // If the plain variant was not built, the full blit does the same work with exactNearest at 0.
    const GLuint blit = !exact && g_programs.blit_plain ? g_programs.blit_plain : g_programs.blit;
    const GLuint program = filter == 1 ? g_programs.sharp : filter == 2 ? g_programs.smooth : blit;
    gl.UseProgram(program);
    gl.Uniform1i(gl.GetUniformLocation(program, "texture1"), 0);
    if (filter != 0) {
      gl.Uniform2f(gl.GetUniformLocation(program, "uSrc"), float(g_draw_width), float(g_draw_height));
    } else {
      // A program without these uniforms reports location -1, and GL ignores values set there, so
      // both blits can share this code.
      gl.Uniform1i(gl.GetUniformLocation(program, "exactNearest"), exact);
      gl.Uniform4i(gl.GetUniformLocation(program, "nearestViewport"), vp[0], vp[1], vp[2], vp[3]);
    }
    // Sharp needs linear sampling for its seams. Smooth fetches texels directly, so the filter
    // mode does not affect it.
    const GLint mode = filter == 1 ? GL_LINEAR : filter == 2 ? GL_NEAREST : g_config.linear_filtering ? GL_LINEAR
                                                                                                       : GL_NEAREST;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
    gl.BindVertexArray(g_VAO);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    DrawFrameLayer(vp);
  }
  // A layer the frame did not compose (a preset is loaded) is not kept for
  // the next one.
  SwitchFrameLayer();
  snes_ovl_frame_layer_take(nullptr, nullptr, nullptr, nullptr);
  DrawDim(W, H);

  // Pictures are taken after the dim and before the flash and the swap: they show a dimmed pause
  // as the player sees it, but never the flash of an earlier screenshot.
  if (g_capture.pixels) ServeCapture(W, H);
  MaybeGpuScreenshot(W, H);
  if (g_want_screenshot) TakeRequestedScreenshot(W, H);
  DrawFlash(W, H);
  SdlGlSwap(g_window);
}

void OpenGLRenderer_Reconfigure() {
  if (!g_context) return;
  // The GL calls below act on the current context, so this one is made current first.
  SdlGlMakeCurrent(g_window, g_context);
  ApplySwapInterval();
  LoadShaderFromConfig();
}

// Served by the next EndDraw that has a context; several requests before it give a single picture.
void OpenGLRenderer_RequestScreenshot() { g_want_screenshot = true; }

// Any value but 2 means 1, so EndDraw can divide by the scale. BeginDraw sets it anew from the
// host's value, so a call made before BeginDraw does not last.
int kestrune_opengl_set_horizontal_scale(int scale) {
  g_horizontal_scale = scale == 2 ? 2 : 1;
  return g_horizontal_scale;
}

void kestrune_opengl_set_hd(const void *frame, const uint32_t *overlay, int overlay_pitch) {
  g_hd_frame = frame;
  g_hd_overlay = overlay;
  g_hd_overlay_pitch = overlay_pitch;
}

// A null hook brings back the built-in fit.
void kestrune_opengl_set_viewport(OpenGLViewportHook hook) { g_compute_viewport = hook; }

// Only stores the value; it reaches the driver at the next Init or Reconfigure. From then on the
// configuration no longer decides the interval.
void kestrune_opengl_set_vsync(int interval) {
  g_vsync_override = interval;
  g_vsync_set = true;
}

// A second call before the frame is drawn replaces the first, whose vector then stays untouched.
void OpenGLRenderer_CaptureNextFrame(std::vector<uint32_t> *pixels, int *width, int *height) {
  g_capture = {pixels, width, height};
}

// The rectangle of the last EndDraw, with y counted from the bottom as GL does; all zeros before
// the first one.
void OpenGLRenderer_Viewport(int out[4]) { memcpy(out, g_viewport, sizeof g_viewport); }
