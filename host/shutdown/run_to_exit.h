// Everything after the resolved ROM and the read configuration: headless
// capture, bring-up, the states named on the command line, the main loop and
// shutdown. Returns the process exit status.
#pragma once

struct GameHostDescriptor;
struct HostArgs;

int HostRunToExit(const GameHostDescriptor *desc, const HostArgs &args, const char *program, const char *rom_path,
                  const char *window_title);
