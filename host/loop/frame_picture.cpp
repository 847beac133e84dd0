#include "host/loop/frame_picture.h"

#include <vector>

#include "host/capture/headless_capture.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/video/present.h"
#include "host/video/sdl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"

namespace {

constexpr int kRasterCells = 800 * 240;

// The picture the PPU draws (raster width x 240), the second half-pixels of
// its double-width lines, and the interleaved picture.
struct FrameBuffers {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kRasterCells, 0);
  std::vector<uint32_t> hires = std::vector<uint32_t>(kRasterCells, 0);
  std::vector<uint32_t> wide = std::vector<uint32_t>(2 * kRasterCells, 0);
  // What the last drawn frame left for presentation.
  const uint32_t *picture = nullptr;
  int width = 0, height = 0, pitch = 0, horizontal_scale = 1;
  std::vector<uint32_t> readback;
  int readback_w = 0, readback_h = 0;
};

FrameBuffers &Buffers() {
  static FrameBuffers b;
  return b;
}

// Hi-res surface rows are as wide as the raster: the picture width for a
// widescreen-capable game, else 256 pixels.
int RasterWidth() { return g_game && g_game->widescreen_capable ? g_snes_width : 256; }

}  // namespace

void CaptureSimulationFrame(uint32_t frame) {
  FrameBuffers &b = Buffers();
  const int raster = RasterWidth();
  const int height = g_snes_height > 240 ? 240 : g_snes_height;
  const int hires_pitch = raster * 4;
  if (g_ppu) {
    PpuBeginDrawing(g_ppu, b.pixels.data(), uint32_t(raster) * 4, 0);
    PpuBindHiresSurface(g_ppu, b.hires.data(), uint32_t(hires_pitch));
  }
  if (g_game && g_game->begin_sim_frame) g_game->begin_sim_frame(frame);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (g_game && g_game->end_sim_frame) g_game->end_sim_frame(b.pixels.data(), frame);
  if (g_game && g_game->sim_frame_done) g_game->sim_frame_done(b.pixels.data(), frame);
  if (g_ppu && PpuHiresFrame(g_ppu)) {
    bool flags[240];
    for (int y = 0; y < height; y++) flags[y] = PpuHiresLine(g_ppu, (y + 1) % 240);
    if (!ComposeHiresFrame(b.wide.data(), raster * 8, b.pixels.data(), raster * 4, b.hires.data(), hires_pitch, flags,
                           raster, raster, height))
      Die("Invalid hi-res frame surface");
    b.picture = b.wide.data();
    b.width = 2 * raster;
    b.pitch = raster * 8;
    b.horizontal_scale = 2;
  } else {
    b.picture = b.pixels.data();
    b.width = raster;
    b.pitch = raster * 4;
    b.horizontal_scale = 1;
  }
  b.height = height;
  if (g_ppu) {
    PpuBindHiresSurface(g_ppu, nullptr, 0);
    PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  }
}

void SkipSimulationFrame(uint32_t) {
  if (g_ppu) PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
}

void PresentFramePicture(bool capture, uint32_t frame) {
  FrameBuffers &b = Buffers();
  if (!b.picture) return;
  g_present_frame = frame;
  const bool read_back = capture && HeadlessCapture_FrameWanted(frame);
  if (read_back) SdlRenderer_CaptureNextFrame(&b.readback, &b.readback_w, &b.readback_h);
  PresentPicture(b.picture, b.width, b.height, b.pitch, b.horizontal_scale);
  if (read_back)
    HeadlessCapture_Present(b.readback_h > 0 ? b.readback.data() : nullptr, b.readback_w * 4, b.readback_w,
                            b.readback_h, 0, 0, b.readback_w, b.readback_h, frame);
}
