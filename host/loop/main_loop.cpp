/*
 * Runs the program one pass at a time through the hooks, with progress kept in MainLoopRun. A pass
 * handles events and requests first, then either idles in pause, waits for a deadline, or
 * simulates one frame and possibly presents it. MainLoopStart must arm the clock before the first
 * pass, and MainLoopPass is repeated until it returns false. Other code steers the loop through
 * the global request flags, which are looked at only at fixed points of a pass.
 */
#include "host/loop/main_loop.h"

#include "host/crash/host_report.h"
#include "host/loop/snes_ra.h"
#include "host/services/ovl/osd.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_blend.h"
#include "host/video/present.h"
#include "host/video/sdl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"

bool g_reset_request;
bool g_reset_clock;
bool g_quit_requested;

void GameReset() {
  if (g_game && g_game->reset_view) g_game->reset_view();
  if (g_blend) zazuro_frame_blend_reset(g_blend);
  g_blend_frame = 0;
  // Only asks for the re-arm; the next unpaused pass that reaches the clock check carries it out.
  g_reset_clock = true;
}

namespace {

constexpr double kPausedOverlayPeriod = 0.1;

double own_rate(const MainLoopHooks &h, double display) {
  // Zero means the game sets no rate of its own, and callers then fall back to the simulation
  // rate.
  if (!h.desired_hz) return 0;
  const double hz = h.desired_hz(display);
  return hz > 0 ? hz : 0;
}

void present(MainLoopRun *run, const MainLoopHooks &h, const MainLoopConfig &c, bool own_presentation) {
  // Taken before the drawing, so the time the presentation takes does not shift the schedule or
  // the timing row.
  const double now = h.now();
  // Blending between frames makes sense only when pictures and frames run at different rates;
  // otherwise the finished frame is shown in full.
  g_present_alpha = own_presentation && run->presentation_hz != c.simulation_hz
                        ? float(snes_host_clock_alpha(&run->clock, now))
                        : 1.0f;
  // A pause made by PauseDimmed shows its picture darkened, whatever the
  // renderer; menus and running frames are never dimmed.
  g_present_dim = g_paused && g_pause_dimmed ? kPresentDimAlpha : 0;
  h.present(run->frames);
  run->dim_shown = g_present_dim != 0;
  g_present_dim = 0;
  run->presentations++;
  run->jump_unseen = false;
  snes_host_clock_presentation_done(&run->clock, now);
  MainLoopNoteTiming(run, run->frames, now);
}

}  // namespace

void MainLoopNoteTiming(MainLoopRun *run, uint32_t frame, double now) {
  // Rows are filled up to the size set at the start and never grow; later presentations are not
  // recorded.
  if (run->timing_count >= run->timing_rows.size()) return;
  FrameTimingRow &row = run->timing_rows[run->timing_count++];
  row.frame = frame;
  row.present_seconds = now;
  row.guest_periods = run->last_frame_periods;
  for (int i = 0; i < kHostStages; i++) {
    // The totals only grow, so the difference from the last row is the time spent since the
    // previous recorded presentation, including frames that were not presented.
    row.stage_seconds[i] = g_timings[i].total - run->timing_totals[i];
    run->timing_totals[i] = g_timings[i].total;
  }
}

void MainLoopStart(MainLoopRun *run, const MainLoopHooks &h, const MainLoopConfig &c, double now) {
  const double hz = own_rate(h, h.display_refresh ? h.display_refresh() : 60);
  run->presentation_hz = hz > 0 ? hz : c.simulation_hz;
  // Stored here so that the first pass does not take the starting state for a jump.
  if (h.state_generation) run->state_generation = h.state_generation();
  snes_host_clock_reset(&run->clock, now, c.simulation_hz, run->presentation_hz);
}

bool MainLoopPass(MainLoopRun *run, const MainLoopHooks &h, const MainLoopConfig &c) {
  if (!run->running) return false;
  if (h.capture_failed && h.capture_failed()) {
    run->running = false;
    return false;
  }
  // Stages are charged to the frame about to run. Recording is switched on before the pass takes
  // its first stamp, so no stage is measured from a zero stamp.
  g_profile_frame = run->frames + 1;
  if (run->profile_on && !g_profile && g_profile_frame >= run->profile_first) {
    g_profile = true;
    run->profile_start = h.now();
  }
  if (h.state_generation && h.state_generation() != run->state_generation) {
    // The line capture must not carry lines of the old timeline into the
    // next frame, nor the sound its queued samples.
    if (h.timeline_reset) h.timeline_reset();
    // Read again after the reset hook, so a change made during it does not count as a second jump.
    run->state_generation = h.state_generation();
    run->jump_unseen = true;
  }
  host_report_crash_test_tick();

  double stamp = ProfileStart();
  const bool quit = h.pump_events();
  if (quit) run->exit_reason = "SDL_QUIT event";
  // Comes before the quit check, so the pass that quits still flushes.
  if (h.sram_flush) h.sram_flush();
  ProfileEnd(kStageEventPump, stamp);
  if (quit) {
    run->running = false;
    return false;
  }

  if (g_paused != run->prev_paused) {
    if (c.audio_open && h.pause_audio) h.pause_audio(g_paused);
    run->prev_paused = g_paused;
  }
  // The on-screen marker follows the turbo key while it is held.
  if (g_turbo != snes_osd_turbo()) snes_osd_set_turbo(g_turbo);
  if (g_quit_requested) {
    run->exit_reason = "quit from the settings menu";
    run->running = false;
    return false;
  }
  if (h.serve_frozen && h.serve_frozen(&run->running, &run->exit_reason)) return run->running;
  // Served ahead of the pause branch, so a reset asked for while paused takes effect without
  // resuming.
  if (g_reset_request) {
    g_reset_request = false;
    h.console_reset();
    GameReset();
  }
  if (g_paused) {
    SnesRa_Idle();
    // A paused game is shown again only when what it shows changed: a state
    // loaded (or a reset) while paused, drawn from the machine without
    // running it, and the on-screen display, whose toasts and bars come and
    // go (ten times a second is enough for them; a frame counter left on
    // would otherwise keep a paused game presenting at the full rate).
    const double now = h.now();
    bool show = run->jump_unseen && h.redraw_frame && h.redraw_frame(run->frames);
    // Cleared even when the redraw failed, so one jump gets one attempt.
    run->jump_unseen = false;
    if (!show && h.overlay_pending && now - run->overlay_shown >= kPausedOverlayPeriod) show = h.overlay_pending();
    if (g_pause_dimmed && !run->dim_shown) show = true;
    if (show) {
      present(run, h, c, false);
      run->overlay_shown = now;
    }
    // Re-arming in each paused pass keeps both deadlines at the present, so resuming does not meet
    // a backlog of the paused time.
    snes_host_clock_reset(&run->clock, h.now(), c.simulation_hz, run->presentation_hz);
    h.sleep_ms(16);
    return true;
  }

  // A host that stalled (a dragged window, a debugger) restarts the clock
  // instead of running a burst of frames to catch up.
  const double t1 = h.now(), t2 = h.now();
  if (t2 - t1 > 0.05) g_reset_clock = true;

  const bool free_running = g_turbo || c.capture || c.disable_frame_delay;
  const bool paced = !free_running;
  const bool own_presentation = paced && own_rate(h, 0) > 0;

  double now = h.now();
  // The display rate is looked up at most four times a second. A change moves only the
  // presentation deadline, and the simulation schedule stays as it was.
  if (now >= run->next_refresh_check) {
    double hz = h.desired_hz && h.display_refresh ? own_rate(h, h.display_refresh()) : 0;
    if (hz == 0) hz = c.simulation_hz;
    if (hz != run->presentation_hz) {
      run->presentation_hz = hz;
      run->clock.presentation_hz = hz;
      run->clock.next_presentation = now;
    }
    run->next_refresh_check = now + 0.25;
  }
  if (g_reset_clock) {
    snes_host_clock_reset(&run->clock, now, c.simulation_hz, run->presentation_hz);
    g_reset_clock = false;
  }

  if (!free_running && !snes_host_clock_simulation_due(&run->clock, h.now())) {
    if (own_presentation && snes_host_clock_presentation_due(&run->clock, h.now())) present(run, h, c, true);
    // Without a separate presentation rate, pictures follow simulated frames directly, so only the
    // simulation deadline matters.
    h.wait_until(own_presentation ? snes_host_clock_next_deadline(&run->clock) : run->clock.next_simulation);
    return true;
  }

  // The counter moves only after the frame has run, so the coming frame is number frames + 1.
  const uint32_t word = h.input_word ? h.input_word(run->frames + 1) : 0;
  if (const char *reason = h.stop_reason ? h.stop_reason() : nullptr) {
    run->exit_reason = reason;
    run->running = false;
    return false;
  }
  if (h.guest_overlay && h.guest_overlay(word, &run->running)) return run->running;
  stamp = ProfileStart();
  const double frame_start = h.now();
  if (h.before_frame) h.before_frame();
  // With turbo on and the counter at 15, the picture of frame 16 is drawn; counters 0 to 14 skip
  // theirs.
  const bool skip = g_turbo ? TurboSkipsPicture(run->frames) : FrameSkipNext(&run->frame_skip, c.frame_skip, paced, frame_start);
  const bool producer = paced && c.audio_open && h.audio_producer;
  // The mark stays set through the after-frame hook and the drawing, and is cleared once the
  // picture is drawn or skipped.
  if (producer) h.audio_producer(true);
  h.run_frame(word, skip);
  ProfileEnd(kStageGuest, stamp);
  run->frames++;
  run->last_frame_periods = h.frame_periods ? h.frame_periods() : 1;
  if (h.after_frame) h.after_frame(run->frames, run->run_start, frame_start);
  SnesRa_Frame();
  if (run->frames == 1) host_report_breadcrumb("first frame simulated");
  if (run->frames % 3600 == 0) host_report_breadcrumb("heartbeat: frame=%u", run->frames);

  stamp = ProfileStart();
  if (!skip)
    h.capture_frame(run->frames);
  else if (h.skip_frame)
    h.skip_frame(run->frames);
  if (producer) h.audio_producer(false);
  ProfileEnd(kStageRasterCapture, stamp);
  stamp = ProfileStart();
  if (h.state_trace) h.state_trace(run->frames);
  ProfileEnd(kStageStateTrace, stamp);

  const bool limit_reached = c.run_limit > 0 && run->frames >= uint32_t(c.run_limit);
  if (free_running) {
    // Deadlines follow the present while running free, so returning to paced running starts
    // without old lag.
    snes_host_clock_reset(&run->clock, h.now(), c.simulation_hz, run->presentation_hz);
  } else {
    const bool keep = h.keep_schedule && h.keep_schedule();
    // Counted from the frame's start, so the time spent simulating and drawing is part of the
    // period. A frame two periods long moves the deadline by two.
    snes_host_clock_simulation_done_from_start(&run->clock, frame_start, h.now(), keep, run->last_frame_periods);
  }
  // Reaching the run limit presents the last frame even when no presentation is due, unless its
  // picture was skipped.
  if (!skip && (!own_presentation || snes_host_clock_presentation_due(&run->clock, h.now()) || limit_reached))
    present(run, h, c, own_presentation);
  if (limit_reached) {
    run->running = false;
    run->exit_reason = "RUN_FRAMES reached";
    return false;
  }
  return true;
}
