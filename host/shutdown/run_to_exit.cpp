/*
 * Takes a run from parsed arguments to its exit status. Capture and script are checked first, so a
 * bad one returns 3 before bring-up fills the session. The states named on the command line are
 * then loaded into the started game, the main loop runs on the session, and HostShutdown supplies
 * the final status.
 */
#include "host/shutdown/run_to_exit.h"

#include <cstdio>

#include "host/bringup/bringup.h"
#include "host/capture/headless_capture.h"
#include "host/cli/host_args.h"
#include "host/control/host_control.h"
#include "host/crash/host_report.h"
#include "host/diag/frame_dump.h"
#include "host/script/test_script.h"
#include "host/selftest/pad_selftest.h"
#include "host/loop/desktop_loop.h"
#include "host/shutdown/relaunch.h"
#include "host/shutdown/shutdown.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/snapshot/snapshot.h"

int HostRunToExit(const GameHostDescriptor *desc, const HostArgs &args, const char *program, const char *rom_path,
                  const char *window_title) {
  const bool capture = HeadlessCapture_Configure(&args);
  if (HeadlessCapture_Failed()) {
    HeadlessCapture_Finish();
    return 3;
  }
  // A script is read before anything starts: a refused one ends the run
  // with the line that refused it, before a window opens.
  if (args.script) LoadScript(args.script);
  // The flag is tested even without a script argument; a capture already configured is finished
  // before leaving.
  if (g_script_failed) {
    if (capture) HeadlessCapture_Finish();
    return 3;
  }
  HostSession session;
  session.program = program;
  HostBringUp(desc, rom_path, window_title, capture, &session);
  if (args.framedump && !FrameDump_Init(args.framedump)) {
    if (capture) HeadlessCapture_Finish();
    return 3;
  }
  HostControlAttach(static_cast<SDL_Window *>(session.window), program);
  if (desc->reset_view) desc->reset_view();
  HostViewSync();
  // The result is ignored: a resume state that fails to load leaves the run going, unlike the load
  // state below, whose failure ends it with 3. With both given, the load state comes second.
  if (args.resume_state) HostLoadResumeState(args.resume_state, RtlLoadSnapshot, GameReset);
  if (args.load_state) {
    const bool loaded = RtlLoadSnapshot(args.load_state) != 0;
    // GameReset follows a successful load only, the same order HostLoadResumeState keeps for its
    // after_load callback.
    if (loaded) GameReset();
    host_report_breadcrumb("load state %s: %s", loaded ? "loaded" : "FAILED to load", args.load_state);
    // Asked for a state, a run from power-on is not the run that was meant.
    if (!loaded) {
      // The snapshot code may have no message, null or empty; the path is printed then.
      const char *why = RtlSnapshotLastError();
      std::fprintf(stderr, "--load-state: refusing to start: %s\n", why && *why ? why : args.load_state);
      if (capture) HeadlessCapture_Finish();
      return 3;
    }
  }

  OverlaySelftestPadAttach();

  MainLoopRun run;
  MainLoopConfig config;
  DesktopLoopOptions options;
  options.capture = capture;
  options.exit_frame = HeadlessCapture_ExitFrame();
  options.other_event = HostControlWindowEvent;
  DesktopLoopPrepare(desc, &session, options, &run, &config);
  DesktopLoopRun(&run, config);
  std::printf("%s: ran %u frames of %s\n", desc->display_name, run.frames, rom_path);
  // Both names are passed because a changed configuration is written to the active file, while a
  // restart repeats the one given at start.
  const ShutdownPaths paths = {g_active_config_file, args.config};
  return HostShutdown(desc, &session, &run, paths);
}
