// The picture side of run-ahead and speculative capture: both draw through
// the same frame capture the main loop uses.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/runahead/runahead.h"
#include "host/video/frame_draw.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/switches/host_getenv.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

void (*s_spec_grab)(void *user);

// Separate from the run-ahead's own buffer, so a speculative capture does not overwrite the state
// saved there.
struct SpecBuffer {
  uint8_t *blob = nullptr;
  size_t cap = 0;
};
SpecBuffer &Spec() {
  static SpecBuffer b;
  return b;
}

bool spec_grow(uint64_t bound) {
  SpecBuffer &b = Spec();
  if (bound <= b.cap) return true;
  if (bound > SIZE_MAX) return false;
  uint8_t *bigger = static_cast<uint8_t *>(std::realloc(b.blob, size_t(bound)));
  if (!bigger) return false;
  b.blob = bigger;
  b.cap = size_t(bound);
  return true;
}

}  // namespace

void RunaheadCapture(void *frame_counter, int grab) {
  if (grab == 0) {
    // The real frame is not shown, but what drawing does to the picture
    // unit's state happens as on a plain frame.
    if (g_ppu) PpuBeginDrawing(g_ppu, nullptr, 0, 0);
    if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    return;
  }
  const uint32_t counter = frame_counter ? *static_cast<uint32_t *>(frame_counter) : 0;
  CaptureSimulationFrame(counter + 1);
}

void snes_host_speculative_set_grab(void (*fn)(void *user)) { s_spec_grab = fn; }

// Returns 1 only when the picture was copied and the rollback succeeded. If stop_fn does not fire
// within max_frames, the machine is still rolled back and the result is 0.
int snes_host_speculative_capture(SnesSpeculativeInputFn input_fn, SnesSpeculativeStopFn stop_fn, void *user,
                                  int max_frames, int flags, uint32_t *dst, int dst_capacity, int *out_w,
                                  int *out_h) {
  if (!input_fn || !stop_fn || !dst || !g_snes || HostGetenv("DEBUG_PORT")) return 0;
  const uint64_t bound = RtlRollbackSnapshotBound();
  if (bound == 0 || !spec_grow(bound)) return 0;
  SpecBuffer &b = Spec();
  const size_t size = RtlRollbackSaveToMemory(b.blob, b.cap);
  if (size == 0) return 0;

  const auto start = std::chrono::steady_clock::now();
  const uint32_t frame_counter = snes_frame_counter;
  const uint32_t cursor = RtlAudioProducerCursor();
  RtlSetSpeculativeFrame(true);
  int result = 0;
  int fired = max_frames > 0 ? max_frames + 1 : 1;
  for (int i = 0; i < max_frames; i++) {
    RtlRunFrame(input_fn(i, user));
    if (!stop_fn(i, user)) continue;
    fired = i + 1;
    // The picture comes from one frame after the stop: when stop_fn fires at i = 4, inputs 0 to 4
    // have run and input 5 drives the frame that is captured.
    RtlRunFrame(input_fn(i + 1, user));
    // Flag bit 0 forces full brightness with blanking off, so a faded screen can still be
    // photographed.
    if ((flags & 1) && g_ppu) g_ppu->r.inidisp = 0x0F;
    CaptureSimulationFrame(snes_frame_counter);
    if (s_spec_grab) s_spec_grab(user);
    const int w = g_raster_width, h = g_raster_height;
    const uint32_t *src = HostFramePixels();
    // dst_capacity counts pixels, not bytes: 256 by 224 needs 57344. The product is taken in 64
    // bits so it cannot overflow, and when the picture does not fit, dst and the sizes stay
    // untouched.
    if (src && w > 0 && h > 0 && int64_t(w) * h <= dst_capacity) {
      for (int y = 0; y < h; y++) std::memcpy(dst + size_t(y) * w, src + size_t(y) * w, size_t(w) * 4);
      if (out_w) *out_w = w;
      if (out_h) *out_h = h;
      result = 1;
    }
    break;
  }
  // Dropped even when no picture was drawn, so it cannot fire in a later capture.
  s_spec_grab = nullptr;
  RtlSetSpeculativeFrame(false);
  RtlAudioRewindProducer(cursor);
  if (!RtlRollbackLoadFromMemory(b.blob, size)) {
    std::fprintf(stderr, "[capture] rollback load FAILED\n");
    // dst may already hold the picture here, but the caller is told of a failure.
    result = 0;
  }
  snes_frame_counter = frame_counter;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "[capture] %s: %d frames in %.1f ms\n", result ? "ok" : "failed", fired, ms);
  return result;
}
