// Starting the program again after the in-game launcher asked for it, and
// the resume state such a restart hands over.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RelaunchRequest {
  uint8_t wanted;
  uint8_t resume;
  uint8_t reopen_launcher;
  char rom[1024];
  char resume_state[1024];
};
extern RelaunchRequest g_relaunch;

// The new process's arguments (without the program itself): the launcher
// choice, the configuration file given at start (null: none), the resume
// state when wanted, and the ROM.
std::vector<std::string> RelaunchArguments(const RelaunchRequest &request, const char *config_path);

// Starts `program` with `argv` (argc entries, no program name) as its own
// arguments, passed as a vector: nothing is quoted or split. 1 when the
// process was created.
int HostSpawnProgram(const char *program, int argc, const char *const *argv);
// The same for this executable.
int kestrune_host_relaunch(int argc, const char *const *argv);

// The resume file the in-game launcher writes, relative to the working
// directory.
constexpr const char *kLauncherResumeState = "saves/resume.sav";
// Whether `path` names the launcher's own resume file: only that file is
// removed after loading, never another state named on the command line.
bool ResumeStateIsLaunchers(const char *path);
// Loads a --resume-state file through `load` (non-zero: loaded); on success
// runs `after_load`, logs it and removes the launcher's file; a failed load
// keeps every file. True when loaded.
bool HostLoadResumeState(const char *path, int (*load)(const char *path), void (*after_load)());
