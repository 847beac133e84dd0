// Shared by the save-file sources only.
#pragma once
#include <string>

// The folder part of a path ("." when it has none).
std::string savefile_parent_dir(const char *path);
// The battery save's file name, whatever the root's length.
std::string savefile_sram_path();
