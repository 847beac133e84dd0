/*
 * Ends the run by queueing an SDL quit event, and logs when the queue refuses it.
 */
#include "host/shutdown/sdl_exit.h"

#include <SDL.h>

#include "host/crash/host_report.h"
#include "runtime/rtl/rtl.h"

void kestrune_request_exit() {
  if (RtlSpeculativeFrame()) return;
  SDL_Event e{};
  e.type = SDL_QUIT;
  if (SDL_PushEvent(&e) < 0) host_report_breadcrumb("host exit request could not be queued: %s", SDL_GetError());
}
