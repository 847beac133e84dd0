// Where the mods root lies for a run. The host starts the mod runtime on it
// and the world renderer reads the persisted selection in it before the
// host has parsed its command line, so both ask this one place.
#pragma once
#include <cstddef>

// The value of "--config" on a raw command line (argv[0] first, `argc`
// entries), read as the host's parser reads it: the option's path is the
// next argument, and an option that takes a value swallows its next one.
// Null when the command line gives no configuration file.
const char *kestrune_args_config_path(int argc, char *const *argv);

// The mods root: "mods/preloaded" below the working directory when a
// configuration file was named, else "mods/preloaded" beside the
// executable. Returns 0 and leaves the buffer empty when the executable's
// folder is unknown or the root does not fit.
int kestrune_mods_root(const char *config, char *buffer, size_t size);
