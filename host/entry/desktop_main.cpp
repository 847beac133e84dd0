// The desktop host's entry point. The menus and the launcher are not part of
// this build yet: after the descriptor check and the command line it finds
// the ROM, reads the settings, brings up SDL, the machine, the window and
// the audio device, and runs presented frames.
#include "host/entry/desktop_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/bringup/bringup.h"
#include "host/cli/host_args.h"
#include "host/config/config.h"
#include "host/crash/crash_handlers.h"
#include "host/crash/host_report.h"
#include "host/crash/post_mortem.h"
#include "host/entry/config_anchor.h"
#include "host/log/host_logs.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/process/host_process.h"
#include "host/services/report/breadcrumbs.h"
#include "host/services/state/host_state.h"
#include "platform/posix/platform.h"
#include "platform/posix/platform_paths.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"

namespace {
bool read_whole_file(const std::string &path, std::vector<uint8_t> *out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok && !out->empty();
}

}  // namespace

int kestrune_desktop_main(const GameHostDescriptor *desc, int argc, char **argv) {
  if (!desc || !desc->display_name || !desc->game_info) {
    std::fprintf(stderr, "kestrune_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_game = desc;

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

  std::string rom_arg = args.rom ? args.rom : "";
  // Without an exit frame the run lasts until the window is closed.
  long frames = args.exit_at_frame >= 0 ? args.exit_at_frame : -1;

  std::vector<std::string> candidates;
  if (!rom_arg.empty()) {
    candidates.push_back(rom_arg);
  } else if (desc->default_rom_name) {
    char beside[4096];
    if (kestrune_exe_dir_path(desc->default_rom_name, beside, sizeof beside)) candidates.push_back(beside);
    candidates.push_back(desc->default_rom_name);
  }
  std::vector<uint8_t> rom;
  std::string used;
  for (const std::string &c : candidates) {
    if (read_whole_file(c, &rom)) {
      used = c;
      break;
    }
  }
  if (used.empty()) {
    kestrune_host_args_usage(program, nullptr);
    std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", desc->display_name);
    return 1;
  }
  host_report_breadcrumb("rom resolved: %s", used.c_str());
  // Settings: the chosen file (never generated here), then the local overlay.
  ParseConfigFile(args.config);
  if (platform_file_exists("config.local.ini")) ParseConfigOverlay("config.local.ini");

  char title[128];
  if (desc->window_title && *desc->window_title)
    std::snprintf(title, sizeof title, "%s", desc->window_title);
  else
    std::snprintf(title, sizeof title, "%s (Zazuroiled)", desc->display_name);
  HostSession session;
  HostBringUp(desc, used.c_str(), title, false, &session);
  // The command line's exit frame wins over the RUN_FRAMES switch.
  if (frames < 0 && session.run_frames > 0) frames = session.run_frames;
  if (desc->reset_view) desc->reset_view();
  uint64_t t0 = platform_monotonic_ns();
  long ran = 0;
  for (; frames < 0 || ran < frames; ran++) {
    host_report_crash_test_tick();
    if (HostRunPresented(&session, 1) == 0) break;
  }
  double secs = double(platform_monotonic_ns() - t0) / 1e9;
  std::printf("%s: ran %ld frames of %s in %.3f s\n", desc->display_name, ran, used.c_str(), secs);
  HostBringDown(&session);
  if (desc->game_shutdown) desc->game_shutdown();
  return 0;
}
