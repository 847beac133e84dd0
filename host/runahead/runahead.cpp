/*
 * Runs one real frame, saves the machine, runs the configured number of extra frames, presents the
 * last picture and loads the saved state back. One rollback buffer is kept between frames and
 * grows when a larger snapshot is needed. The capture callback has to be set before the first
 * frame, since without it run-ahead turns itself off. When the machine cannot be saved, the real
 * frame is presented instead.
 */
#include "host/runahead/runahead.h"
#include "host/runahead/runahead_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/crash/host_report.h"
#include "host/services/ovl/osd.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/machine/snes.h"

namespace {

SnesRunaheadCaptureFn s_capture;
void *s_capture_ctx;
uint8_t *s_blob;
size_t s_cap;
bool s_warned;
int s_unrewindable;

constexpr int kUnrewindableLimit = 120;

void capture(int grab) {
  if (s_capture) s_capture(s_capture_ctx, grab);
}

// Grows the rollback buffer to `bound`; false when it cannot.
bool grow(uint64_t bound) {
  if (bound <= s_cap) return true;
  if (bound > SIZE_MAX) return false;
  // The result goes to a separate pointer first, so a failed realloc leaves the old buffer and its
  // size valid.
  uint8_t *bigger = static_cast<uint8_t *>(std::realloc(s_blob, size_t(bound)));
  if (!bigger) return false;
  s_blob = bigger;
  s_cap = size_t(bound);
  std::fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", s_cap);
  return true;
}

// The machine stays ahead of the true timeline: the player has to know why
// the game jumped, and the run log has to carry it as an error.
void rollback_failed(int count) {
  std::fprintf(stderr, "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
               count);
  host_report_breadcrumb("error: run-ahead rollback failed (%s); run-ahead is off", RtlSnapshotLastError());
  snes_osd_push("RUN-AHEAD FAILED AND WAS TURNED OFF", 5000);
}

}  // namespace

void snes_runahead_set_capture(SnesRunaheadCaptureFn fn, void *context) {
  s_capture = fn;
  s_capture_ctx = context;
}

void snes_runahead_shutdown() {
  std::free(s_blob);
  s_blob = nullptr;
  s_cap = 0;
}

int snes_runahead_run_frame(uint32_t input) {
  const int count = snes_runahead_frames();
  if (count == 0 || !g_snes) return 0;
  if (!s_capture) {
    if (!s_warned) std::fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    s_warned = true;
    runahead_turn_off();
    return 0;
  }
  // From here on each path returns 1, because a 0 would make the caller run the same input again.
  RtlRunFrame(input);

  const GameInfo *game = g_rtl_game_info;
  if (game && game->rollback_extra_bound) {
    if (game->rollback_extra_bound() == 0) {
      // Counts frames in a row; a single rewindable frame resets it, so brief spells do not turn
      // run-ahead off.
      if (++s_unrewindable == kUnrewindableLimit) {
        std::fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
        runahead_turn_off();
      }
      capture(1);
      return 1;
    }
    s_unrewindable = 0;
  }

  const uint64_t bound = RtlRollbackSnapshotBound();
  if (bound == 0 || !grow(bound)) {
    if (!s_warned) std::fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    s_warned = true;
    capture(1);
    return 1;
  }
  // Done before the save, so the changes drawing makes to the picture unit belong to the moment
  // returned to.
  capture(0);
  const size_t size = RtlRollbackSaveToMemory(s_blob, s_cap);
  if (size == 0) {
    capture(1);
    return 1;
  }

  const uint32_t frame_counter = snes_frame_counter;
  const uint32_t cursor = RtlAudioProducerCursor();
  RtlSetSpeculativeFrame(true);
  // Only the last speculative frame's picture is drawn, by the capture below.
  for (int i = 1; i <= count; i++) RtlRunFrame(input);
  // Has to precede the load, which puts the machine back. With count 2 after real frame N, this
  // shows N + 2 and the next call continues with N + 1.
  capture(1);
  RtlAudioRewindProducer(cursor);
  if (!RtlRollbackLoadFromMemory(s_blob, size)) {
    rollback_failed(count);
    runahead_turn_off();
  }
  snes_frame_counter = frame_counter;
  RtlSetSpeculativeFrame(false);
  return 1;
}
