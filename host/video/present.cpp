/*
 * Shared steps of a presentation: choosing between the renderer's surface and an intermediate
 * stage, blending, composing double-width lines, and recording what was shown. PresentPicture runs
 * them as a complete pass for a ready picture, while the emulated picture's own pass calls them
 * one by one. Blending needs the stage, and recording has to follow blending so that screenshots
 * and checksums describe the final rows. State such as the stage and the present log lives in
 * statics and lasts for the whole run.
 */
#include "host/video/present.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config/config.h"
#include "host/crash/host_report.h"
#include "host/services/hash/hash.h"
#include "host/services/process/host_process.h"
#include "host/video/frame_blend.h"
#include "host/video/present_geometry.h"
#include "host/video/sdl_renderer.h"

int g_snes_width = 256, g_snes_height = 224;
double g_simulation_hz = 60.0988;
int g_ws_extra;
bool g_ws_active;
uint32_t g_ppu_render_flags;
uint32_t g_present_frame;
float g_present_alpha;
ZazuroFrameBlend *g_blend;
// Starts at the largest value so that the first presented frame counts as new and is remembered by
// the blend.
uint32_t g_blend_frame = UINT32_MAX;

namespace {

constexpr size_t kStageLimit = 1966080;
constexpr size_t kBlendLimit = 8388608;

// The presentation's own log of what it showed, for comparing runs.
struct PresentLog {
  bool read = false;
  const char *path = nullptr;
  const char *dir = nullptr;
  long from = 0, to = INT_MAX;
  FILE *file = nullptr;
  uint32_t counter = 0;
};

// Reads the environment on the first call only. Base 0 lets the range be given in decimal or hex,
// so 0x10 means 16.
PresentLog &Log() {
  static PresentLog log;
  if (!log.read) {
    log.read = true;
    log.dir = HostGetenv("SCREENSHOT_DIR");
    log.path = HostGetenv("PRESENT_LOG");
    if (const char *v = HostGetenv("SCREENSHOT_FROM")) log.from = strtol(v, nullptr, 0);
    if (const char *v = HostGetenv("SCREENSHOT_TO")) log.to = strtol(v, nullptr, 0);
  }
  return log;
}

}  // namespace

// `pitch` is in bytes. The file holds red, green and blue taken from bits 16, 8 and 0; the top
// byte is dropped.
void WritePpm(const char *path, const uint32_t *pixels, int pitch, int w, int h, uint32_t frame, bool announce) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    host_report_breadcrumb("screenshot: cannot open %s", path);
    return;
  }
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; y++) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + size_t(pitch) * y);
    for (int x = 0; x < w; x++) {
      const uint8_t rgb[3] = {uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x])};
      fwrite(rgb, 1, 3, f);
    }
  }
  fclose(f);
  if (announce) host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, w, h, frame);
}

namespace {

// One picture of the run, at the first presented frame from SCREENSHOT_FRAME
// on (default 1, any base).
void SingleScreenshot(const uint32_t *target, int pitch, int w, int h) {
  static bool read = false, written = false;
  static unsigned long from = 1;
  if (!read) {
    read = true;
    if (const char *v = HostGetenv("SCREENSHOT_FRAME")) from = strtoul(v, nullptr, 0);
  }
  if (written) return;
  const char *path = HostGetenv("SCREENSHOT");
  if (!path || g_present_frame < from) return;
  WritePpm(path, target, pitch, w, h, g_present_frame, true);
  // Set after one attempt, even if the file could not be opened, so a bad path is not tried again
  // on each frame.
  written = true;
}

void RecordPresent(const uint32_t *target, int pitch, int w, int h) {
  PresentLog &log = Log();
  const bool dir = log.dir && *log.dir, path = log.path && *log.path;
  // Both ends of the range are included. log.counter advances only for recorded presents, so the
  // numbering starts at 0 whatever SCREENSHOT_FROM is, and repeats of one frame get separate
  // numbers.
  if ((!dir && !path) || long(g_present_frame) < log.from || long(g_present_frame) > log.to) return;
  if (!log.file) {
    char name[1024];
    if (path)
      snprintf(name, sizeof name, "%s", log.path);
    else
      snprintf(name, sizeof name, "%s/presents.csv", log.dir);
    log.file = fopen(name, "w");
    if (log.file) fputs("present,frame,alpha,crc32,luma\n", log.file);
  }
  if (log.file) {
    uint32_t crc = 0;
    uint64_t sum = 0;
    for (int y = 0; y < h; y++) {
      const uint32_t *row =
          reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(target) + size_t(pitch) * y);
      // The checksum runs on from row to row over w * 4 bytes, so row padding does not affect it
      // but the top byte of each pixel does.
      crc = crc32_update(crc, row, size_t(w) * 4);
      for (int x = 0; x < w; x++) sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
    }
    // An unweighted mean of the three channels from 0 to 255: a pure red picture gives 255 / 3 =
    // 85.
    const double luma = double(sum) / (double(w) * 3 * h);
    fprintf(log.file, "%u,%u,%.4f,%08x,%.3f\n", log.counter, g_present_frame, double(g_present_alpha), crc, luma);
    // Flushed after each line so that the log stays usable if the run ends abruptly.
    fflush(log.file);
  }
  if (dir) {
    char name[1024];
    snprintf(name, sizeof name, "%s/present_%06u.ppm", log.dir, log.counter);
    WritePpm(name, target, pitch, w, h, g_present_frame, false);
  }
  log.counter++;
}

}  // namespace

// One buffer shared by all callers. It only grows, its old contents are not cleared, and a larger
// request may move it, so an earlier pointer must not be used after that.
uint32_t *PresentStage(size_t pixels) {
  static std::vector<uint32_t> stage;
  if (stage.size() < pixels) stage.resize(pixels);
  return stage.data();
}

void CopyRows(uint32_t *dst, int dst_pitch, const uint32_t *src, int src_pitch, int w, int h) {
  for (int y = 0; y < h; y++)
    memcpy(reinterpret_cast<uint8_t *>(dst) + size_t(dst_pitch) * y,
           reinterpret_cast<const uint8_t *>(src) + size_t(src_pitch) * y, size_t(w) * 4);
}

bool PresentBlendApplies(size_t bytes) { return g_blend && g_config.frame_blend && bytes <= kBlendLimit; }

bool PresentUsesStage(size_t bytes, bool blend, bool geometry) {
  // Blending works in place and so always takes the stage, whatever the size. Otherwise small
  // frames use it, with a higher limit for games that have a geometry hook.
  return blend || bytes <= (geometry ? kBlendLimit : kStageLimit);
}

// Callers check PresentBlendApplies first, since g_blend is not tested here. If frame 100 is
// presented twice, the first pass blends and stores it; the second holds the stored frame, so the
// picture is not blended against itself.
void PresentBlend(uint32_t *target, int pitch, int w, int h) {
  if (g_present_frame == g_blend_frame) {
    zazuro_frame_blend_apply_holding(g_blend, target, w, h, pitch);
  } else {
    zazuro_frame_blend_apply(g_blend, target, w, h, pitch);
    g_blend_frame = g_present_frame;
  }
}

void PresentRecord(const uint32_t *target, int pitch, int w, int h) {
  SingleScreenshot(target, pitch, w, h);
  RecordPresent(target, pitch, w, h);
}

int ComposeHiresFrame(uint32_t *dst, int pitch, const uint32_t *raster, int raster_pitch, const uint32_t *hires,
                      int hires_pitch, const bool *line_flags, int snes_width, int d, int e) {
  // The bound on snes_width keeps eight bytes a pixel within an int: 268435455 * 8 = 2147483640.
  // An even difference in width is needed to centre the picture on whole source pixels.
  if (!dst || !raster || !hires || !line_flags || d <= 0 || e < 1 || e > 240 || d > snes_width ||
      snes_width > 268435455 || (snes_width - d) % 2 != 0 || int64_t(pitch) < int64_t(snes_width) * 8 ||
      int64_t(raster_pitch) < int64_t(d) * 4 || int64_t(hires_pitch) < int64_t(d) * 4)
    return 0;
  for (int y = 0; y < e; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + size_t(pitch) * y);
    const uint32_t *r = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(raster) + size_t(raster_pitch) * y);
    const uint32_t *h = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(hires) + size_t(hires_pitch) * y);
    memset(row, 0, size_t(snes_width) * 8);
    // The side margin is snes_width - d output pixels: for 400 and 256 that is 144 black pixels,
    // then 512 of picture, then 144 again, 800 in all.
    uint32_t *out = row + (snes_width - d);
    // On a flagged line the hi-res surface supplies the left pixel of each pair and the raster the
    // right one. On other lines both come from the raster, which simply doubles it.
    const uint32_t *first = line_flags[y] ? h : r;
    for (int i = 0; i < d; i++) {
      out[2 * i] = first[i];
      out[2 * i + 1] = r[i];
    }
  }
  return 1;
}

void PresentPicture(const uint32_t *picture, int width, int height, int pitch, int horizontal_scale) {
  if (!g_renderer_funcs.BeginDraw) return;
  g_present_horizontal_scale = horizontal_scale;
  g_present_square_pixels = 0;
  uint32_t *surface;
  int surface_pitch;
  g_renderer_funcs.BeginDraw(width, height, &surface, &surface_pitch);
  if (!surface) {
    g_renderer_funcs.EndDraw();
    return;
  }
  const size_t bytes = size_t(width) * size_t(height) * 4;
  const bool blend = PresentBlendApplies(bytes);
  uint32_t *target = surface;
  int target_pitch = surface_pitch;
  if (PresentUsesStage(bytes, blend, false)) {
    target = PresentStage(size_t(width) * size_t(height));
    target_pitch = width * 4;
  }
  CopyRows(target, target_pitch, picture, pitch, width, height);
  if (blend) PresentBlend(target, target_pitch, width, height);
  PresentRecord(target, target_pitch, width, height);
  if (target != surface) CopyRows(surface, surface_pitch, target, target_pitch, width, height);
  g_renderer_funcs.EndDraw();
}

bool PresentLiveLayout(int layout, const uint32_t *picture, int g, int h, const uint32_t *canvas, int cw, int ch) {
  LiveLayout l;
  // False means that nothing was begun, so the caller can still run its own pass. Once BeginDraw
  // has been called the result is true, even without a surface.
  if (!g_renderer_funcs.BeginDraw || !canvas || !LiveLayoutCompute(layout, g, h, cw, ch, &l)) return false;
  g_present_horizontal_scale = 1;
  g_present_square_pixels = l.square_pixels;
  uint32_t *surface;
  int surface_pitch;
  g_renderer_funcs.BeginDraw(l.surface_w, l.surface_h, &surface, &surface_pitch);
  if (surface) LiveLayoutCompose(l, picture, g, h, canvas, surface, surface_pitch);
  g_renderer_funcs.EndDraw();
  return true;
}
