/*
 * Passes the process arguments to QelMain and returns its result as the exit status.
 */
#include "game/entry/game_main.h"

int main(int argc, char **argv) { return QelMain(argc, argv); }
