/*
 * Builds the command line for a restarted program, spawns it, and loads the state such a command
 * line names. RelaunchArguments turns a request into options, and kestrune_host_relaunch passes
 * them with this executable's path to HostSpawnProgram. HostLoadResumeState serves the receiving
 * side and uses ResumeStateIsLaunchers to decide whether the file is used up.
 */
#include "host/shutdown/relaunch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crash/host_report.h"
#include "host/services/paths/exe_paths.h"
#include "platform/posix/platform_spawn.h"

// Static storage starts zeroed, so no restart is wanted until something sets it.
RelaunchRequest g_relaunch;

std::vector<std::string> RelaunchArguments(const RelaunchRequest &r, const char *config_path) {
  std::vector<std::string> args;
  args.push_back(r.reopen_launcher ? "--launcher" : "--no-launcher");
  if (config_path && *config_path) {
    args.push_back("--config");
    args.push_back(config_path);
  }
  if (r.resume) {
    args.push_back("--resume-state");
    // strnlen stops at the array's size, so a field filled to its last byte without a terminator
    // is still read within bounds.
    args.push_back(std::string(r.resume_state, strnlen(r.resume_state, sizeof r.resume_state)));
  }
  args.push_back("--rom");
  args.push_back(std::string(r.rom, strnlen(r.rom, sizeof r.rom)));
  return args;
}

int HostSpawnProgram(const char *program, int argc, const char *const *argv) {
  std::vector<std::string> args;
  args.push_back(program ? program : "");
  for (int i = 0; i < argc; i++) args.push_back(argv[i] ? argv[i] : "");
  PlatformSpawnOptions options;
  options.search_path = false;
  options.wait = false;
  PlatformSpawnResult result;
  if (!platform_spawn(args, options, &result)) {
    std::fprintf(stderr, "[relaunch] posix_spawn failed (%d): %s: %s\n", result.error, std::strerror(result.error),
                 args[0].c_str());
    return 0;
  }
  return 1;
}

int kestrune_host_relaunch(int argc, const char *const *argv) {
  char exe[1024];
  if (!kestrune_exe_path(exe, sizeof exe)) {
    std::fputs("[relaunch] cannot determine this executable's path\n", stderr);
    return 0;
  }
  return HostSpawnProgram(exe, argc, argv);
}

bool ResumeStateIsLaunchers(const char *path) {
  if (!path || !*path) return false;
  // realpath resolves links and relative parts, so different spellings of one file compare equal.
  // It returns null for a missing file, which counts as no match, and allocates its result, hence
  // the frees.
  char *mine = realpath(kLauncherResumeState, nullptr);
  char *given = realpath(path, nullptr);
  const bool same = mine && given && std::strcmp(mine, given) == 0;
  std::free(mine);
  std::free(given);
  return same;
}

bool HostLoadResumeState(const char *path, int (*load)(const char *path), void (*after_load)()) {
  if (!path || !*path) return false;
  if (!load(path)) {
    host_report_breadcrumb("resume state %s: %s", "FAILED to load (kept)", path);
    return false;
  }
  if (after_load) after_load();
  host_report_breadcrumb("resume state %s: %s", "loaded", path);
  // The comparison needs the file to exist still, so it comes before the removal.
  if (ResumeStateIsLaunchers(path)) std::remove(path);
  return true;
}
