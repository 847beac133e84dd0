// The desktop host's entry point: start-up, main loop and shutdown for a
// game's descriptor; returns the process exit code.
#pragma once

struct GameHostDescriptor;

int kestrune_desktop_main(const GameHostDescriptor *desc, int argc, char **argv);
