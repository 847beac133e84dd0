#include "host/loop/frame_picture.h"

#include <cstdint>
#include <vector>

#include "host/capture/headless_capture.h"
#include "host/config/config.h"
#include "host/loop/host_profile.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "host/video/sdl_renderer.h"
#include "video/gl/opengl_renderer.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/machine/snes.h"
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

// While the profile records, the presentation pass's renderer calls are
// timed one by one: acquiring the surface, composing into it, and handing it
// to the screen are separate costs worth telling apart.
RendererFuncs s_untimed;
double s_compose_stamp;

void TimedBeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  const double stamp = ProfileStart();
  s_untimed.BeginDraw(width, height, pixels, pitch);
  ProfileEnd(kStageSurfaceAcquire, stamp);
  s_compose_stamp = ProfileStart();
}

void TimedEndDraw() {
  ProfileEnd(kStageCompose, s_compose_stamp);
  const double stamp = ProfileStart();
  s_untimed.EndDraw();
  ProfileEnd(kStageUploadPresent, stamp);
}

void DrawTimed() {
  if (!g_profile || !g_renderer_funcs.BeginDraw || !g_renderer_funcs.EndDraw) {
    DrawPpuFrameWithPerf();
    return;
  }
  s_untimed = g_renderer_funcs;
  g_renderer_funcs.BeginDraw = TimedBeginDraw;
  g_renderer_funcs.EndDraw = TimedEndDraw;
  DrawPpuFrameWithPerf();
  // A renderer switched during the pass installed its own calls; keep them.
  if (g_renderer_funcs.BeginDraw == TimedBeginDraw) g_renderer_funcs.BeginDraw = s_untimed.BeginDraw;
  if (g_renderer_funcs.EndDraw == TimedEndDraw) g_renderer_funcs.EndDraw = s_untimed.EndDraw;
}

}  // namespace

void SkipSimulationFrame(uint32_t) {
  if (g_ppu) PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
}

bool RedrawFramePicture(uint32_t frame) {
  if (!g_snes) return false;
  // A game that cannot take its execution position back cannot be drawn
  // and then put back either.
  const GameInfo *game = g_rtl_game_info;
  if (game && game->rollback_extra_bound && game->rollback_extra_bound() == 0) return false;
  const uint64_t bound = RtlRollbackSnapshotBound();
  if (bound == 0 || bound > (uint64_t(1) << 31)) return false;
  static std::vector<uint8_t> blob;
  if (blob.size() < bound) blob.resize(size_t(bound));
  const size_t size = RtlRollbackSaveToMemory(blob.data(), blob.size());
  if (size == 0) return false;
  const uint32_t counter = snes_frame_counter;
  const uint32_t cursor = RtlAudioProducerCursor();
  RtlSetSpeculativeFrame(true);
  CaptureSimulationFrame(frame);
  RtlAudioRewindProducer(cursor);
  const bool back = RtlRollbackLoadFromMemory(blob.data(), size) != 0;
  snes_frame_counter = counter;
  RtlSetSpeculativeFrame(false);
  return back;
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
  DrawTimed();
  if (read_back)
    HeadlessCapture_Present(b.h > 0 ? b.pixels.data() : nullptr, b.w * 4, b.w, b.h, 0, 0, b.w, b.h, frame);
}
