// The main loop: per pass it pumps events, serves the requests, simulates a
// guest frame when the simulation deadline is due, presents when the
// presentation deadline is due, and otherwise waits for the nearer deadline.
// Everything that touches SDL, the machine or the files goes through
// MainLoopHooks, so a test can run the pacing decisions on its own clock.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/loop/host_clock.h"
#include "host/loop/host_profile.h"
#include "host/loop/sram_flush.h"

// Requests set elsewhere and served by the loop.
extern bool g_reset_request;   // console reset at the next pass
extern bool g_reset_clock;     // re-arm the pacing clock at the next pass
extern bool g_quit_requested;  // quit chosen in the settings menu
extern bool g_paused;
extern bool g_turbo;

struct MainLoopHooks {
  double (*now)();
  // Handles every pending event; true when a quit event was among them.
  bool (*pump_events)();
  void (*pause_audio)(bool paused);
  void (*sleep_ms)(int ms);
  void (*wait_until)(double deadline);
  // The guest word of keyboard, pads and scripts for frame `frame`.
  uint32_t (*input_word)(uint32_t frame);
  // Asked right after the frame's input word: the exit reason when the run
  // must end before that frame (a test script quit), else null.
  const char *(*stop_reason)();
  // The game's own call for its overlay screen, seen in the frame's input
  // word; true when the screen ran (the pass ends without the frame).
  bool (*guest_overlay)(uint32_t word, bool *running);
  void (*before_frame)();
  // Runs one guest frame; `picture_skip` tells the machine not to draw it.
  void (*run_frame)(uint32_t word, bool picture_skip);
  double (*frame_periods)();  // the last frame's length in frame periods
  // After the frame counter moved to `frame`: per-frame audio and hooks.
  void (*after_frame)(uint32_t frame, double run_start, double frame_start);
  // Draws the simulated frame into the host frame buffer (picture not skipped).
  void (*capture_frame)(uint32_t frame);
  // Draws the picture skipped frames still need for the machine's state.
  void (*skip_frame)(uint32_t frame);
  void (*present)(uint32_t frame);
  void (*state_trace)(uint32_t frame);  // null: no trace
  void (*console_reset)();
  void (*sram_flush)();
  // The frozen-game loops asked for outside the event pump (the overlay
  // screen, the in-game launcher); true when one ran and the pass ends. A
  // loop may clear *running and write *exit_reason.
  bool (*serve_frozen)(bool *running, const char **exit_reason);
  bool (*capture_failed)();
  // The game's presentation rate for a display refresh; null: none.
  double (*desired_hz)(double display_hz);
  double (*display_refresh)();
  bool (*keep_schedule)();  // null: 0
  // The machine's state generation, and what a jump of emulated time (a
  // state load, a reset) restarts: the sound timeline and the like.
  uint64_t (*state_generation)();
  void (*timeline_reset)();
  // Marks the frame about to run as the audio producer's (paced frames with
  // an open device only), and clears the mark after it.
  void (*audio_producer)(bool active);
  // While paused: draws the picture of the machine as it now stands without
  // moving it on (false when it cannot), and whether the on-screen display
  // has something new to show or to clear. Null: the still picture stays.
  bool (*redraw_frame)(uint32_t frame);
  bool (*overlay_pending)();
};

struct MainLoopConfig {
  bool capture = false;              // capture mode runs free
  bool disable_frame_delay = false;  // [General] DisableFrameDelay
  bool frame_skip = false;           // [General] FrameSkip
  bool audio_open = false;           // an audio device plays
  long run_limit = 0;                // frames before the run ends, 0 none
  double simulation_hz = kDefaultSimulationHz;
};

struct MainLoopRun {
  bool running = true;
  const char *exit_reason = "loop ended";
  uint32_t frames = 0;
  uint64_t presentations = 0;
  bool prev_paused = true;  // the first pass resumes the audio stream
  double next_refresh_check = 0;
  double presentation_hz = 0;
  SnesHostClock clock{};
  FrameSkipState frame_skip;
  double last_frame_periods = 1;
  uint64_t state_generation = 0;
  bool jump_unseen = false;  // emulated time jumped since the last presentation
  bool dim_shown = false;    // the last presentation was a dimmed pause
  double overlay_shown = 0;  // when a paused pass last presented the display's overlay
  // Profile and FRAME_TIMING.
  bool profile_on = false;
  uint32_t profile_first = 1;
  double profile_start = 0;
  double run_start = 0;
  double cpu_start = -1;
  std::vector<FrameTimingRow> timing_rows;  // capacity fixed at start, empty: off
  size_t timing_count = 0;
  double timing_totals[kHostStages] = {};
};

// Re-arms the clock at `now` (start of the run and after every jump).
void MainLoopStart(MainLoopRun *run, const MainLoopHooks &hooks, const MainLoopConfig &config, double now);
// One pass; false once the loop has ended.
bool MainLoopPass(MainLoopRun *run, const MainLoopHooks &hooks, const MainLoopConfig &config);
// Records the FRAME_TIMING row of a presentation of `frame` at `now`.
void MainLoopNoteTiming(MainLoopRun *run, uint32_t frame, double now);

// The steps after every jump of emulated time: the game's view reset, the
// frame blender reset, and a re-armed clock.
void GameReset();
