// The game program's body, called by main() with its arguments; returns
// the process's exit status.
#pragma once

int QelMain(int argc, char **argv);
