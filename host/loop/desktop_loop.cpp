#include "host/loop/desktop_loop.h"

#include <algorithm>
#include <cstdlib>

#include "host/audio/audio_device.h"
#include "host/audio/sdl_audio.h"
#include "host/bringup/bringup.h"
#include "host/input/input_devices.h"
#include "host/input/sdl_input.h"
#include "host/capture/headless_capture.h"
#include "host/config/config.h"
#include "host/entry/startup.h"
#include "host/ingame/sdl_ingame.h"
#include "host/input/host_commands.h"
#include "host/loop/deadline_wait.h"
#include "host/loop/frame_picture.h"
#include "host/loop/sdl_loop.h"
#include "host/loop/state_trace.h"
#include "host/script/test_script.h"
#include "host/selftest/pad_selftest.h"
#include "host/services/ovl/osd.h"
#include "video/hdpack/hd_pack.h"
#include "host/modal/loop_services.h"
#include "host/modal/overlay_screen.h"
#include "host/modal/sdl_modal.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "host/video/sdl_platform.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"

namespace {

// What the hooks need of the run; the hooks are plain functions.
struct LoopContext {
  HostSession *session = nullptr;
  bool capture = false;
  SramAutoFlushState sram;
  StateTrace trace;
  HostEventFn other_event = nullptr;
  bool ran_ahead = false;  // run-ahead drew this frame's picture
  const MainLoopRun *run = nullptr;
  // The loop's test switches: frame counter values, -1 off.
  long volume_demo = -1, volume_done = -1;
  long settings_open_at = -1, lumerai_open_at = -1;
};
LoopContext &Ctx() {
  static LoopContext c;
  return c;
}

// Events: devices, keys and commands (window events to the control
// functions), then the frozen-game loops they asked for; true once the user
// asked to quit.
bool PumpEvents() {
  bool running = !HostPumpEvents(Ctx().other_event, nullptr);
  // The pad probe reports the commands its presses produce; serving them
  // (a frozen menu waiting for a person) would stop the probe's schedule.
  if (running && !g_pad_probe) LoopServicesPass(&running);
  return !running;
}

void PauseAudio(bool paused) { SetAudioPaused(paused); }

// Capture runs take their input from the capture's script; a run in a window
// takes the keyboard and the seated pads.
uint32_t InputWord(uint32_t frame) {
  if (Ctx().capture) {
    LoopServicesSelftestLoadAt(frame - 1);
    return HeadlessCapture_InputWord(frame) | ScriptFrameWord();
  }
  // The load self-test runs between reading the controls and filtering
  // them, so the browser's guard sees the press it made.
  const uint32_t controls = HostInputWord(HostKeyboardState());
  LoopServicesSelftestLoadAt(frame - 1);
  return LoopGuestWord(controls) | ScriptFrameWord();
}

const char *StopReason() {
  if (!g_script_quit) return nullptr;
  return g_script_failed ? "script until timed out" : "script quit";
}

void BeforeFrame() {
  // Players 3-8 reach the machine here; players 1 and 2 ride the frame's word.
  PushExtraSeats(Ctx().run ? Ctx().run->frames + 1 : 1);
  if (g_game && g_game->before_frame) g_game->before_frame();
}

void RunFrame(uint32_t word, bool) { Ctx().ran_ahead = LoopRunFrame(word); }

void CaptureFrame(uint32_t frame) {
  if (!Ctx().ran_ahead) CaptureSimulationFrame(frame);
  LoopNoteFrame(true);
}

bool RedrawFrame(uint32_t frame) { return RedrawFramePicture(frame); }
bool OverlayPending() { return snes_osd_needs_present(); }

void SkipFrame(uint32_t frame) {
  if (!Ctx().ran_ahead) SkipSimulationFrame(frame);
  LoopNoteFrame(false);
}

void AfterFrame(uint32_t frame, double run_start, double frame_start) {
  if (g_script_count) ApplyScriptForcePokes();
  snes_osd_note_frame();
  if (Ctx().capture && g_hc.wav) {
    static int16_t buffer[4096 * 2];
    const int frames = std::min(HeadlessCapture_AudioFramesFor(frame), 4096);
    RtlRenderAudio(buffer, frames, 2);
    HeadlessCapture_Audio(buffer, frames, frame);
  }
  if (g_game && g_game->after_frame) {
    const double stamp = ProfileStart();
    const double now = MonotonicSeconds();
    HostFrameReport report = {frame, now - run_start, now - frame_start, Ctx().session->audio_rate};
    g_game->after_frame(&report);
    ProfileEnd(kStageGameHook, stamp);
  }
}

void Present(uint32_t frame) {
  PresentFramePicture(Ctx().capture, frame);
  // A template dump the tile look-up asked for is written between frames.
  HdPack_FlushIfRequested();
}

void ConsoleReset() { RtlReset(1); }
void AudioProducer(bool active) { g_audio_producer_active = active; }
void TraceFrame(uint32_t frame) { StateTraceFrame(&Ctx().trace, frame); }
// The chores of every pass after the event pump: the battery save and the
// pad self-test's step.
void PassChores() {
  LoopContext &ctx = Ctx();
  const long frames = ctx.run ? long(ctx.run->frames) : 0;
  LiveLumeraiStick();
  SramAutoFlush(&ctx.sram);
  OverlaySelftestPadMainTick(uint32_t(frames));
  if (ctx.volume_demo >= 0 && frames == ctx.volume_demo && ctx.volume_done != frames) {
    ctx.volume_done = frames;
    HandleVolumeAdjustment(-1);
  }
}

// The overlay screen and the in-game launcher, with the test switches that
// ask for them. The pad probe's presses must not open a loop that waits for
// a person.
bool ServeFrozen(bool *running, const char **exit_reason) {
  LoopContext &ctx = Ctx();
  if (g_pad_probe) return false;
  const long frames = ctx.run ? long(ctx.run->frames) : 0;
  if (ctx.settings_open_at >= 0 && frames == ctx.settings_open_at) {
    ctx.settings_open_at = -1;
    g_settings_menu_hotkey = true;
  }
  bool overlay = false;
  if (ctx.lumerai_open_at >= 0 && frames >= ctx.lumerai_open_at) {
    ctx.lumerai_open_at = -1;
    overlay = true;
  }
  if (LoopServicesOverlay(running, overlay)) return true;
  return LoopServicesLauncher(running, exit_reason);
}

bool GuestOverlay(uint32_t word, bool *running) {
  if (g_game && g_game->lumerai_input && g_game->lumerai_input(word) && LoopServicesOverlay(running, true)) return true;
  LoopServicesSelftest(Ctx().run ? Ctx().run->frames : 0);
  return false;
}

// A jump of emulated time: the sound timeline and the HD line capture start
// afresh.
void TimelineReset() {
  ResetAudioTimeline();
  FrameDrawHdCaptureReset();
}
bool CaptureFailed() { return HeadlessCapture_Failed(); }
double DesiredHz(double display) { return g_game && g_game->desired_hz ? g_game->desired_hz(display) : 0; }
bool KeepSchedule() { return g_game && g_game->keep_frame_schedule && g_game->keep_frame_schedule() != 0; }
double DisplayRefresh() { return LoopDisplayRefresh(static_cast<SDL_Window *>(Ctx().session->window)); }

MainLoopHooks Hooks() {
  MainLoopHooks h{};
  h.now = MonotonicSeconds;
  h.pump_events = PumpEvents;
  h.pause_audio = PauseAudio;
  h.sleep_ms = LoopSleepMs;
  h.wait_until = WaitUntil;
  h.input_word = InputWord;
  h.stop_reason = StopReason;
  h.guest_overlay = GuestOverlay;
  h.before_frame = BeforeFrame;
  h.run_frame = RunFrame;
  h.frame_periods = RtlLastFramePeriods;
  h.after_frame = AfterFrame;
  h.capture_frame = CaptureFrame;
  h.skip_frame = SkipFrame;
  h.present = Present;
  if (Ctx().trace.file) h.state_trace = TraceFrame;
  h.console_reset = ConsoleReset;
  h.sram_flush = PassChores;
  h.capture_failed = CaptureFailed;
  if (g_game && g_game->desired_hz) h.desired_hz = DesiredHz;
  h.display_refresh = DisplayRefresh;
  h.keep_schedule = KeepSchedule;
  h.state_generation = RtlStateGeneration;
  h.timeline_reset = TimelineReset;
  h.serve_frozen = ServeFrozen;
  h.audio_producer = AudioProducer;
  h.redraw_frame = RedrawFrame;
  h.overlay_pending = OverlayPending;
  return h;
}

long Decimal(const char *text, long fallback) { return text ? std::strtol(text, nullptr, 10) : fallback; }
// A frame switch's value with its base prefix; absent is -1 (off).
long FrameSwitch(const char *text) { return text ? std::strtol(text, nullptr, 0) : -1; }

bool ReadStateMenuPad(StatePadReading *out) { return HostReadPlayerOneController(&out->buttons, out->axes); }

const char *RomPath() { return g_rom_path ? g_rom_path : ""; }
const char *ModStatePath() { return g_mod_state_path; }

}  // namespace

void DesktopLoopPrepare(const GameHostDescriptor *, HostSession *session, const DesktopLoopOptions &options,
                        MainLoopRun *run, MainLoopConfig *config) {
  LoopContext &ctx = Ctx();
  ctx.session = session;
  ctx.capture = options.capture;
  ctx.other_event = options.other_event;
  RtlEnableExtendedFrameTiming();
  config->capture = options.capture;
  config->disable_frame_delay = g_config.disable_frame_delay != 0;
  config->frame_skip = g_config.frame_skip != 0;
  config->audio_open = session->audio_device != 0;
  config->simulation_hz = g_simulation_hz;
  StateTraceOpen(&ctx.trace);
  config->run_limit = Decimal(HostGetenv("RUN_FRAMES"), 0);
  if (options.exit_frame > 0) config->run_limit = options.exit_frame;
  if (HostGetenv("FRAME_TIMING")) {
    run->timing_rows.assign(36000, FrameTimingRow{});
    run->profile_on = true;
  } else if (const char *v = HostGetenv("HOST_PROFILE")) {
    run->profile_on = std::strtol(v, nullptr, 0) != 0;
  }
  const long first = Decimal(HostGetenv("HOST_PROFILE_START_FRAME"), 1);
  run->profile_first = first <= 0 ? 1 : uint32_t(first);
  run->run_start = MonotonicSeconds();
  run->cpu_start = ProcessCpuSeconds();
  ctx.volume_demo = FrameSwitch(HostGetenv("VOLUME_DEMO"));
  ctx.settings_open_at = FrameSwitch(HostGetenv("SETTINGS_OPEN_AT"));
  ctx.lumerai_open_at = FrameSwitch(HostGetenv("LUMERAI_OPEN_AT"));
  ModalInstallSdlHost(static_cast<SDL_Window *>(session->window), options.capture);
  InGameLauncherInstallSdl(static_cast<SDL_Window *>(session->window), RomPath, ModStatePath);
  LoopServicesStart(g_game, &run->frames);
  StateMenuPadSetReader(ReadStateMenuPad);
  MainLoopStart(run, Hooks(), *config, MonotonicSeconds());
}

void DesktopLoopRun(MainLoopRun *run, const MainLoopConfig &config) {
  Ctx().run = run;
  const MainLoopHooks hooks = Hooks();
  while (MainLoopPass(run, hooks, config)) {
  }
  LoopServicesStop();
}

void DesktopLoopFinish() { StateTraceClose(&Ctx().trace); }
