// The main loop as the desktop program runs it: the loop state taken from
// the host switches and the command line, the real hooks, and the run.
#pragma once
#include <cstdint>

#include "host/loop/main_loop.h"

struct GameHostDescriptor;
struct HostSession;

struct DesktopLoopOptions {
  bool capture = false;
  long exit_frame = 0;  // the capture exit frame (0: none); wins over RUN_FRAMES
  // Events the input pump does not handle itself; null drops them.
  void (*other_event)(const union SDL_Event *event, void *user) = nullptr;
};

// Loop start values (run limit, FRAME_TIMING rows, profile, start time and
// CPU seconds, presentation rate and clock), as start-up sets them just
// before "entering main loop".
void DesktopLoopPrepare(const GameHostDescriptor *desc, HostSession *session, const DesktopLoopOptions &options,
                        MainLoopRun *run, MainLoopConfig *config);
// Runs passes until the loop ends.
void DesktopLoopRun(MainLoopRun *run, const MainLoopConfig &config);
// Closes what the run kept open (the state trace).
void DesktopLoopFinish();
