#pragma once
#include <cstddef>

// Writes the executable's directory (with its separator) followed by `name`;
// non-zero on success, 0 when the directory is unknown or ".", an argument is
// null or the result does not fit.
int kestrune_exe_dir_path(const char *name, char *buffer, size_t size);
