// The configuration file a first run finds beside it: the built-in default
// text and its generation in the anchored working directory.
#pragma once
#include <string>

struct GameHostDescriptor;

// The built-in text written as "config.ini" when none exists is the
// configuration writer's kDefaultConfigIniContent.

// The text a new "config.ini" gets for this game: the descriptor's own text,
// else the built-in one (with the state-menu key defaults when the
// descriptor asks for them).
std::string DefaultConfigText(const GameHostDescriptor *game);

// When the working directory has no "config.ini", writes the default text
// there, else beside argv[0] (and moves there).
void EnsureConfigIniNextToExe(const char *argv0);
