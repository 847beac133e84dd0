// Shutdown after the main loop: reports, then what must survive the run
// (changed configuration, battery save), then every subsystem stopped, SDL
// shut down, and the relaunch the in-game launcher asked for.
#pragma once

struct GameHostDescriptor;
struct HostSession;
struct MainLoopRun;

struct ShutdownPaths {
  const char *active_config;  // the file a changed configuration is written to (null: config.ini)
  const char *given_config;   // --config as given at start (absolute), null when none
};

// Runs every step in order whatever the earlier ones reported; returns the
// process exit status.
int HostShutdown(const GameHostDescriptor *desc, HostSession *session, MainLoopRun *run, const ShutdownPaths &paths);
