// The desktop host's entry point: the descriptor check, crash handlers and
// run log, the command line, the configuration directory, the settings and
// the ROM (through the launcher when one opens); then the run: bring-up, the
// main loop and shutdown.
#include "host/entry/desktop_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/host_args.h"
#include "host/config/config.h"
#include "host/crash/crash_handlers.h"
#include "host/crash/host_report.h"
#include "host/crash/post_mortem.h"
#include "host/entry/config_anchor.h"
#include "host/entry/startup.h"
#include "host/log/host_logs.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/process/host_process.h"
#include "host/services/report/breadcrumbs.h"
#include "host/services/state/host_state.h"
#include "host/shutdown/run_to_exit.h"
#include "platform/posix/platform.h"
#include "platform/posix/platform_paths.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"

int kestrune_desktop_main(const GameHostDescriptor *desc, int argc, char **argv) {
  if (!desc || !desc->display_name || !desc->game_info) {
    std::fprintf(stderr, "kestrune_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_game = desc;
  HostApplyDescriptor();

  // Crash handlers first, then the run log (it redirects both streams, so
  // they get their full buffers back afterwards), then the crash report.
  host_crash_install();
  const char *version = desc->build_version ? desc->build_version : "dev";
  HostLogs_Init(desc->display_name, version);
  host_post_mortem_install();
  static char out_buffer[4096], err_buffer[4096];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
  host_report_init(desc->display_name, version);

  const char *program = argc >= 1 ? argv[0] : nullptr;
  g_program_path = program;

  HostArgs args;
  if (!kestrune_host_args_parse(&argc, &argv, &args)) return 2;
  if (args.help) {
    kestrune_host_args_usage(program, nullptr);
    return 0;
  }
  if (!kestrune_host_args_reject_unknown(argc, argv, program, nullptr)) return 2;

  // Config and saves live beside the executable when it may write there;
  // an explicit --config keeps the working directory the user chose.
  if (!args.config) {
    const int anchored = kestrune_anchor_to_exe_dir();
    if (!anchored) SwitchDirectory();
    EnsureConfigIniNextToExe(program);
    char cwd[4096];
    host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)",
                           platform_current_dir(cwd, sizeof cwd) ? cwd : "(unknown)", anchored ? "ok" : "declined");
  }

  HostReadConfiguration(args);
  // Headless capture settles its own presentation; the launcher never opens
  // around it.
  const bool capture = args.capture_out || args.capture_wav;
  static char rom_path[1024];
  const int chosen = HostChooseRom(args, capture, rom_path, sizeof rom_path);
  if (chosen >= 0) return chosen;
  // Everything later reads the ROM from the first entry of a vector that
  // holds only it.
  static char *rom_argv[2] = {rom_path, nullptr};
  argv = rom_argv;
  argc = 1;

  HostInstallCommandHooks();
  return HostRunToExit(desc, args, program, rom_path, g_window_title);
}
