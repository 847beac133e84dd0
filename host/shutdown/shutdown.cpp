/*
 * Ends a run in a fixed order: stop the clocks and the loop, write the reports, save the state,
 * configuration and battery memory, then take the session down. Saving has to come before
 * HostBringDown, and a restart after it, so the old session is down before the new process starts.
 * The exit status is chosen last from the failure flags.
 */
#include "host/shutdown/shutdown.h"

#include <string>
#include <vector>

#include "host/bringup/bringup.h"
#include "host/capture/headless_capture.h"
#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/crash/host_report.h"
#include "host/loop/deadline_wait.h"
#include "host/loop/desktop_loop.h"
#include "host/loop/main_loop.h"
#include "host/loop/snes_ra.h"
#include "host/services/process/host_process.h"
#include "host/script/test_script.h"
#include "host/selftest/pad_selftest.h"
#include "host/shutdown/relaunch.h"
#include "host/states/savestate.h"
#include "host/shutdown/shutdown_report.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/savefile/savefile.h"

int HostShutdown(const GameHostDescriptor *desc, HostSession *session, MainLoopRun *run, const ShutdownPaths &paths) {
  // Both clocks are read before any other work, so the totals leave out the time shutdown takes.
  const double end = MonotonicSeconds();
  const double cpu_end = ProcessCpuSeconds();
  DeadlineWaitClose();
  DesktopLoopFinish();
  if (!run->timing_rows.empty()) {
    const char *path = HostGetenv("FRAME_TIMING");
    if (!WriteFrameTimingFile(path, run->timing_rows.data(), run->timing_count,
                              g_profile || run->profile_start != 0 ? run->profile_start : 0))
      host_report_breadcrumb("could not write frame timing file: %s", path ? path : "");
    // clear alone keeps the capacity; shrink_to_fit asks for the memory back.
    run->timing_rows.clear();
    run->timing_rows.shrink_to_fit();
  }
  HeadlessCapture_Finish();
  const RunTotals totals = {run->exit_reason, run->frames, run->presentations, run->run_start, end,
                            run->cpu_start,   cpu_end};
  for (const std::string &line : RunTotalLines(totals)) host_report_breadcrumb("%s", line.c_str());
  if (g_profile) {
    for (const std::string &line : ProfileLines(g_timings, run->profile_first, run->frames, end - run->profile_start))
      host_report_breadcrumb("%s", line.c_str());
  }
  if (g_config.autosave == 1) snes_savestate_menu_write_slot(0);
  if (g_config_dirty) WriteConfigFile(paths.active_config);
  RtlWriteSram();
  SnesRa_Shutdown();
  if (desc && desc->game_shutdown) desc->game_shutdown();
  HostBringDown(session);

  if (g_relaunch.wanted) {
    const std::vector<std::string> args = RelaunchArguments(g_relaunch, paths.given_config);
    // The pointers refer to the strings in args, which must stay alive and unchanged until the
    // call returns. No closing null is needed, as the count is passed.
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    if (kestrune_host_relaunch(int(argv.size()), argv.data())) {
      host_report_breadcrumb("in-game launcher: restarted");
    } else {
      host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
      return 1;
    }
  }
  // Reached after a successful restart too. A failed script or capture gives 3 and hides a failed
  // pad self-test, which gives 4.
  if (g_script_failed || HeadlessCapture_Failed()) return 3;
  return g_selftest_pad_failed ? 4 : 0;
}
