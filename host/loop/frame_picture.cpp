#include "host/loop/frame_picture.h"

#include <vector>

#include "host/capture/headless_capture.h"
#include "host/config/config.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "host/video/sdl_renderer.h"
#include "video/gl/opengl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"

namespace {

// The renderer's target read back for capture.
struct Readback {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
};
Readback &Back() {
  static Readback b;
  return b;
}

}  // namespace

void SkipSimulationFrame(uint32_t) {
  if (g_ppu) PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
}

void PresentFramePicture(bool capture, uint32_t frame) {
  Readback &b = Back();
  g_present_frame = frame;
  const bool read_back = capture && HeadlessCapture_FrameWanted(frame);
  if (read_back) {
    if (g_config.output_method == 2)
      OpenGLRenderer_CaptureNextFrame(&b.pixels, &b.w, &b.h);
    else
      SdlRenderer_CaptureNextFrame(&b.pixels, &b.w, &b.h);
  }
  DrawPpuFrameWithPerf();
  if (read_back)
    HeadlessCapture_Present(b.h > 0 ? b.pixels.data() : nullptr, b.w * 4, b.w, b.h, 0, 0, b.w, b.h, frame);
}
